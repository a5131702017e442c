#pragma once
// One connection to the operator's broker as both the monitor's publisher and pagora-admin
// check open it: TLS with the CA file or the system's certificates, the login with the
// password file, an optional last will, and the wait for the broker's answer.

#include <functional>
#include <optional>
#include <string>

#include "settings/OutputSettings.h"

struct mosquitto;

namespace pagora {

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
