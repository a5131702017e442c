#pragma once
// What pagora-admin check asks of the broker, without disturbing a monitor that runs
// meanwhile: its own client id, no last will, nothing on the retained status topic. The
// webhooks' probes are WebhookSender's.

#include <chrono>
#include <optional>
#include <string>

#include "outputs/MqttPublisher.h"

namespace pagora {

struct BrokerProbe {
    bool connected = false;
    std::string failure;    // why not connected (German, to follow "Broker <host:port>: ")
    std::string topic;      // <prefix>/check, where the test message went
    bool accepted = false;  // the broker acknowledged the test message (QoS 1)
    bool echoed = false;    // and delivered it to our own subscription of that topic
};

// Connects as the settings say with the client id "<client id>-check", subscribes to
// <prefix>/check, publishes one test message there (QoS 1, not retained) and waits at most
// `limit` for it to come back.
BrokerProbe ProbeBroker(const MqttSettings& settings,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));

struct ForeignWriteProbe {
    bool connected = false;
    std::string failure;    // why not connected (German, to follow "Broker <host:port>: ")
    std::string topic;      // <foreign prefix>/check, where the test message went
    bool answered = false;  // the broker acknowledged the message (PUBACK)
    bool refused = false;   // with a reason saying no (v5 reason code 0x80 or above)
};

// Whether the login of `settings` may publish under another receiver's prefix: connects with
// MQTT v5 under "<client id>-check" and publishes one test message (QoS 1, not retained) to
// <foreignPrefix>/check; the broker's PUBACK reason tells (0x87: not authorised). Nobody
// subscribes there, so a message that gets through disturbs no monitor.
ForeignWriteProbe ProbeForeignWrite(const MqttSettings& settings, const std::string& foreignPrefix,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5));

// The message the broker keeps retained under `topic` (a receiver's status), read under
// "<client id>-check" without a word on any topic; nothing when there is none or the broker
// cannot be reached within `limit`.
std::optional<std::string> ReadRetained(const MqttSettings& settings, const std::string& topic,
                                        std::chrono::milliseconds limit = std::chrono::seconds(3));

}  // namespace pagora
