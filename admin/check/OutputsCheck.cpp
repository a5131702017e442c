// The broker and webhook points of pagora-admin check. A monitor may be running meanwhile: the
// check connects under a client id of its own, sets no last will and leaves the retained status
// alone; its test message goes to <prefix>/check.

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "admin/check/Checklist.h"
#include "common/SecretFile.h"
#include "outputs/MonitorOutputs.h"
#include "outputs/MqttSession.h"
#include "outputs/OutputProbes.h"
#include "outputs/StandbyDecision.h"
#include "outputs/WebhookSender.h"
#include "settings/OutputSettings.h"
#include "settings/SystemSettings.h"

namespace pagora {

namespace {

// Whether the broker took the connection.
bool CheckBroker(const MqttSettings& mqtt, Checklist& list) {
    const std::string point = "MQTT-Broker " + BrokerAddress(mqtt);
    const BrokerProbe probe = ProbeBroker(mqtt);
    if (!probe.connected) {
        list.Fault(point, probe.failure);
        return false;
    }
    list.Ok(point, std::string("verbunden") + (mqtt.tls ? " über TLS" : "") +
                       (mqtt.user.empty() ? ", ohne Anmeldung" : ", angemeldet als " + mqtt.user));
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
                         TopicPrefix(mqtt) + "/ veröffentlichen und lesen?");
    }
    return true;
}

// A standby whose login may write the primary's topics can be made to stay silent by anyone
// holding that login; the broker's access list is the fix.
void CheckForeignWrite(const MqttSettings& mqtt, Checklist& list) {
    if (mqtt.role != "standby" || mqtt.primaryPrefix.empty()) return;
    const ForeignWriteProbe probe = ProbeForeignWrite(mqtt, mqtt.primaryPrefix);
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

// The key both receivers sign and check their events with: readable under the rule for secrets.
void CheckHmacKey(const MqttSettings& mqtt, Checklist& list) {
    if (mqtt.hmacKeyFile.empty()) return;
    const std::string point = "MQTT-Schlüssel " + mqtt.hmacKeyFile;
    std::string problem;
    if (!ReadHmacKeyFile(mqtt.hmacKeyFile, problem)) {
        list.Fault(point, problem + (mqtt.role == "standby"
                                         ? " Bis dahin sendet der Zweitempfänger jede "
                                           "Alarmierung selbst."
                                         : " Bis dahin gehen die Meldungen unsigniert hinaus."));
        return;
    }
    list.Ok(point, mqtt.role == "standby"
                       ? "lesbar; nur signierte Meldungen des Hauptempfängers zählen"
                       : "lesbar; die Meldungen gehen signiert hinaus");
}

// What the standby's monitor learnt of its primary and left in its retained status: the two
// clocks' difference at the last alarm both heard; and the primary's host name, which must not
// be the standby's own (the standby never takes an event with its own name for the primary's).
void CheckStandbyPair(const MqttSettings& mqtt, Checklist& list) {
    if (mqtt.role != "standby" || mqtt.primaryPrefix.empty()) return;
    if (const auto primary = ReadRetained(mqtt, mqtt.primaryPrefix + "/status")) {
        const nlohmann::json body = nlohmann::json::parse(*primary, nullptr, false);
        if (body.is_object() && body.value("host", "") == HostName()) {
            list.Warning("Rechnername " + HostName(),
                         "Haupt- und Zweitempfänger heißen gleich; der Zweitempfänger hält dann "
                         "jede Meldung des Hauptempfängers für eine Kopie seiner eigenen und "
                         "sendet jede Alarmierung selbst: bitte einem der Rechner einen anderen "
                         "Namen geben (hostnamectl set-hostname)");
        }
    }
    const auto own = ReadRetained(mqtt, TopicPrefix(mqtt) + "/status");
    if (!own) return;
    const nlohmann::json body = nlohmann::json::parse(*own, nullptr, false);
    const nlohmann::json* difference = nullptr;
    if (body.is_object() && body.contains("standby") && body["standby"].is_object() &&
        body["standby"].contains("primary_clock_difference_ms") &&
        body["standby"]["primary_clock_difference_ms"].is_number_integer()) {
        difference = &body["standby"]["primary_clock_difference_ms"];
    }
    if (difference == nullptr) return;
    const std::int64_t ms = difference->get<std::int64_t>();
    const std::int64_t tenths = (std::llabs(ms) + 50) / 100;
    const std::string seconds =
        std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " s";
    const std::string point = "Uhrzeit von Haupt- und Zweitempfänger";
    if (std::llabs(ms) > kClockWarningMs) {
        list.Warning(point, "die Uhr des Hauptempfängers ging beim letzten gemeinsamen Alarm " +
                                seconds + (ms > 0 ? " vor" : " nach") +
                                "; über 10 s erkennt der Zweitempfänger die Alarme des "
                                "Hauptempfängers nicht mehr und sendet jeden selbst: bitte auf "
                                "beiden Rechnern die Zeit abgleichen lassen (timedatectl "
                                "set-ntp true)");
    } else {
        list.Ok(point, "beim letzten gemeinsamen Alarm " + seconds + " auseinander");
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
    const MqttSettings& mqtt = options.outputs.mqtt;
    if (mqtt.enabled) {
        if (const std::string plain = PlainMqttWarning(mqtt); !plain.empty()) {
            list.Warning("MQTT-Broker " + mqtt.host, plain);
        }
        const bool connected = CheckBroker(mqtt, list);
        CheckForeignWrite(mqtt, list);
        CheckHmacKey(mqtt, list);
        if (connected) CheckStandbyPair(mqtt, list);
    }
    for (const WebhookOutputSettings& hook : options.outputs.webhooks) {
        CheckWebhook(hook, options.sendTest, list);
    }
}

}  // namespace pagora
