#pragma once
// One connection to the operator's broker as both the monitor's publisher and pagora-admin
// check open it: TLS with the CA file or the system's certificates, the login with the
// password file, an optional last will, and the wait for the broker's answer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;

namespace pagora {

struct MqttSettings {
    std::string host = "localhost";
    int port = 1883;
    bool tls = false;
    std::string caFile;  // empty with TLS: the system's certificates
    std::string user;    // empty: no login
    std::string passwordFile;
    std::string topicPrefix;  // empty: pagora/<host name>
    std::string clientId;     // empty: pagora-<host name>-<process id>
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
};

struct MqttWill {
    std::string topic;
    std::string payload;  // published retained with QoS 1
};

void InitMosquittoOnce();

// host:port as the journal and the check name the broker.
std::string BrokerAddress(const MqttSettings& settings);

// A libmosquitto result as the journal shows it (errno in the programs' own words).
std::string MosquittoReason(int rc);

// The connection, accepted by the broker, with no callbacks set and no user data; nullptr
// with `failure` saying why (German, never the password), to follow "Broker <host:port>: ".
// Gives up early when `stopping` says so.
mosquitto* OpenMqttSession(const MqttSettings& settings, const std::string& clientId,
                           const std::optional<MqttWill>& will,
                           const std::function<bool()>& stopping, std::string& failure);

}  // namespace pagora
