#pragma once
// The monitor's outputs as the settings file asks for them: the broker, the webhooks and, for
// a standby receiver, the decision whether its own sender runs. Journal lines (German, UTF-8)
// go to the function given, one per connection change, dropped message and decision.

#include <functional>
#include <memory>
#include <string>

#include "common/AlarmOutputs.h"
#include "outputs/MqttPublisher.h"
#include "outputs/WebhookSender.h"
#include "settings/OutputSettings.h"

namespace pagora {

using JournalSink = std::function<void(const std::string&)>;

// A webhook table of the settings file as the webhook sender takes it.
WebhookTarget ToWebhookTarget(const WebhookOutputSettings& hook);

// A reply from the broker: the payload of a message on <prefix>/reply/set, on the MQTT thread.
using BrokerReplySink = std::function<void(const std::string& payload)>;

// Nothing when the settings switch no output on: then nothing is sent and nothing connects.
// With a broker and brokerReply the session subscribes to <prefix>/reply/set.
std::shared_ptr<AlarmOutputs> MakeMonitorOutputs(const OutputSettings& settings,
                                                 JournalSink journal,
                                                 BrokerReplySink brokerReply = {});

}  // namespace pagora
