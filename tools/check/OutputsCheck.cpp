// The broker and webhook points of pagora-admin check. A monitor may be running meanwhile: the
// check connects under a client id of its own, sets no last will and leaves the retained status
// alone; its test message goes to <prefix>/check.

#include "common/OutputSettings.h"
#include "common/SystemSettings.h"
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

// A standby whose login may write the primary's topics can be made to stay silent by anyone
// holding that login; the broker's access list is the fix.
void CheckForeignWrite(const MqttOutputSettings& mqtt, Checklist& list) {
    if (mqtt.role != "standby" || mqtt.primaryPrefix.empty()) return;
    const ForeignWriteProbe probe = ProbeForeignWrite(ToMqttSettings(mqtt), mqtt.primaryPrefix);
    const std::string point = "MQTT-Schreibrecht unter " + mqtt.primaryPrefix + "/";
    if (!probe.connected) return;  // the broker point above says why
    if (probe.refused) {
        list.Ok(point, "dem Zweitempfänger verwehrt, wie es sein soll");
    } else if (probe.answered) {
        list.Warning(point,
                     "der Zweitempfänger darf unter dem Präfix des Hauptempfängers "
                     "veröffentlichen; wer seine Anmeldung kennt, kann Meldungen des "
                     "Hauptempfängers vortäuschen: bitte in der ACL des Brokers jedem Empfänger "
                     "einen eigenen Benutzer geben, der nur unter seinem eigenen Präfix schreiben "
                     "darf (Betriebshandbuch, Kapitel 9.1)");
    } else {
        list.Warning(point, "der Broker hat die Testnachricht nicht beantwortet");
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
    const MqttOutputSettings& mqtt = options.outputs.mqtt;
    if (mqtt.enabled) {
        if (const std::string plain = PlainMqttWarning(mqtt); !plain.empty()) {
            list.Warning("MQTT-Broker " + mqtt.host, plain);
        }
        CheckBroker(mqtt, list);
        CheckForeignWrite(mqtt, list);
    }
    for (const WebhookOutputSettings& hook : options.outputs.webhooks) {
        CheckWebhook(hook, options.sendTest, list);
    }
}

}  // namespace pagora
