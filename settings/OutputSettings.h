#pragma once
// Where the monitor reports alarms, sender runs, faults and its health besides the SMS: an MQTT
// broker ([system.mqtt]) and webhooks ([[system.webhook]]). Plain values; the outputs library
// does the talking. Without the tables nothing is sent and nothing connects.

#include <string>
#include <utility>
#include <vector>

namespace pagora {

struct MqttOutputSettings {
    bool enabled = false;  // the table is there
    std::string host = "localhost";
    int port = 1883;
    bool tls = false;
    std::string caFile;
    std::string user;
    std::string passwordFile;      // the password itself never stands in a settings file
    std::string topicPrefix;       // empty: pagora/<host name>
    std::string clientId;          // empty: pagora-<host name>-<process id>
    std::string role = "primary";  // or "standby"
    std::string primaryPrefix;     // a standby's primary: its topic prefix
    // The key both receivers share: the primary signs its events with it, a standby believes
    // only events signed with it. Empty: no signatures.
    std::string hmacKeyFile;
    friend bool operator==(const MqttOutputSettings&, const MqttOutputSettings&) = default;
};

struct WebhookOutputSettings {
    std::string url;
    std::vector<std::string> events = {"alarm", "run", "fault"};
    std::vector<std::pair<std::string, std::string>> headers;  // "{token}" marks the token
    std::string tokenFile;
    std::string caFile;
    bool attachRecording = false;  // a recording's event with its file (multipart)
    friend bool operator==(const WebhookOutputSettings&, const WebhookOutputSettings&) = default;
};

struct OutputSettings {
    MqttOutputSettings mqtt;
    std::vector<WebhookOutputSettings> webhooks;
    friend bool operator==(const OutputSettings&, const OutputSettings&) = default;
};

}  // namespace pagora
