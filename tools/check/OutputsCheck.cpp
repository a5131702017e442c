// The broker and webhook points of pagora-admin check. A monitor may be running meanwhile: the
// check connects under a client id of its own, sets no last will and leaves the retained status
// alone; its test message goes to <prefix>/check.

#include "common/OutputSettings.h"
#include "outputs/MonitorOutputs.h"
#include "outputs/MqttSession.h"
#include "outputs/OutputProbes.h"
#include "tools/check/Checklist.h"

namespace pagora {

namespace {

void CheckBroker(const MqttOutputSettings& mqtt, Checklist& list) {
    const MqttSettings settings = ToMqttSettings(mqtt);
    const std::string point = "MQTT-Broker " + BrokerAddress(settings);
    const BrokerProbe probe = ProbeBroker(settings);
    if (!probe.connected) {
        list.Fault(point, probe.failure);
        return;
    }
    list.Ok(point,
            std::string("verbunden") + (settings.tls ? " über TLS" : "") +
                (settings.user.empty() ? ", ohne Anmeldung" : ", angemeldet als " + settings.user));
    const std::string message = "MQTT-Testnachricht an " + probe.topic;
    if (!probe.accepted) {
        list.Fault(message, "vom Broker nicht bestätigt");
    } else if (probe.echoed) {
        list.Ok(message, "vom Broker angenommen und zugestellt");
    } else {
        // A broker may acknowledge a message its access rules then drop without a word.
        list.Warning(message,
                     "vom Broker angenommen, aber nicht zurückerhalten: darf der "
                     "Benutzer unter " +
                         TopicPrefix(settings) + "/ veröffentlichen und lesen?");
    }
}

void CheckWebhook(const WebhookOutputSettings& hook, bool sendTest, Checklist& list) {
    const WebhookTarget target = ToWebhookTarget(hook);
    const std::string point = "Webhook " + ShownWebhookUrl(target.url);
    const WebhookResult reach = ProbeWebhook(target);
    if (!reach.delivered) {
        list.Fault(point, reach.detail);
        return;
    }
    if (!sendTest) {
        list.Ok(point, "erreichbar (ein Testereignis schickt check --send-test)");
        return;
    }
    const WebhookResult sent = SendWebhookTest(target);
    if (sent.delivered) {
        list.Ok(point, "Testereignis zugestellt (" + sent.detail + ")");
    } else {
        list.Fault(point, "Testereignis nicht zugestellt (" + sent.detail + ")");
    }
}

}  // namespace

void CheckOutputs(const CheckOptions& options, Checklist& list) {
    if (options.outputs.mqtt.enabled) CheckBroker(options.outputs.mqtt, list);
    for (const WebhookOutputSettings& hook : options.outputs.webhooks) {
        CheckWebhook(hook, options.sendTest, list);
    }
}

}  // namespace pagora
