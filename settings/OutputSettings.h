#pragma once
// Where the monitor reports alarms, sender runs, faults and its health besides the SMS: an MQTT
// broker ([system.mqtt]) and webhooks ([[system.webhook]]). Plain values; the outputs library
// does the talking. Without the tables nothing is sent and nothing connects.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pagora {

// [system.mqtt], and how the programs talk to the broker: the monitor's publisher and
// pagora-admin check take the same struct.
struct MqttSettings {
    bool enabled = false;  // the table is there
    std::string host = "localhost";
    int port = 1883;
    bool tls = false;
    std::string caFile;            // empty with TLS: the system's certificates
    std::string user;              // empty: no login
    std::string passwordFile;      // the password itself never stands in a settings file
    std::string topicPrefix;       // empty: pagora/<host name>
    std::string clientId;          // empty: pagora-<host name>-<process id>
    std::string role = "primary";  // or "standby"
    std::string primaryPrefix;     // a standby's primary: its topic prefix
    // The key both receivers share: the primary signs its events with it, a standby believes
    // only events signed with it. Empty: no signatures.
    std::string hmacKeyFile;

    // Not in the file: the connection's pace (tests shorten it) and what the monitor adds.
    int keepAliveSeconds = 30;
    bool mqtt5 = false;  // MQTT v5: the broker's acknowledgements carry a reason
    std::size_t queueLimit = 500;
    std::uint32_t statusRefreshMs = 60000;
    std::uint32_t reconnectMinMs = 1000;
    std::uint32_t reconnectMaxMs = 30000;
    // Topic filters whose messages go to MqttCallbacks::message (the standby watches its
    // primary this way).
    std::vector<std::string> subscriptions;
    // The key of hmac_key_file (the secret itself, never logged): every event but the status is
    // signed with it (EventSignature). Empty: nothing is signed.
    std::string signingKey;
    friend bool operator==(const MqttSettings&, const MqttSettings&) = default;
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
    MqttSettings mqtt;
    std::vector<WebhookOutputSettings> webhooks;
    friend bool operator==(const OutputSettings&, const OutputSettings&) = default;
};

}  // namespace pagora
