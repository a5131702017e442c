/*
 * Opens one broker connection and returns only once the broker has accepted it. OpenMqttSession
 * creates the handle, sets will, login and TLS, connects, and then drives the network loop itself
 * until the answer arrives, the time runs out or the caller wants to stop. The caller owns the
 * returned handle, has to destroy it and must keep calling mosquitto_loop.
 */
#include "outputs/MqttSession.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "common/FileText.h"
#include "common/SecretFile.h"

namespace pagora {

namespace {

constexpr int kLoopMs = 50;
// Counts from the established connection; the time mosquitto_connect itself takes is not included.
constexpr auto kConnackLimit = std::chrono::seconds(10);

struct Connack {
    bool seen = false;
    int code = -1;
};

// Login and TLS as the settings ask; false with failure set.
bool Prepare(mosquitto* mosq, const MqttSettings& settings, std::string& failure) {
    // Like login and TLS below, this has to be set before connecting.
    if (settings.mqtt5) mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (!settings.user.empty()) {
        std::string password;
        // Without a user the password file is not read at all; with a user but no file the name
        // goes out without a password.
        if (!settings.passwordFile.empty()) {
            std::string error;
            const auto secret = ReadSecretFile(settings.passwordFile, error);
            if (!secret) {
                failure = "Passwort fehlt: " + error;
                return false;
            }
            password = *secret;
        }
        mosquitto_username_pw_set(mosq, settings.user.c_str(),
                                  settings.passwordFile.empty() ? nullptr : password.c_str());
    }
    if (settings.tls) {
        const int rc = settings.caFile.empty()
                           ? mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                           : mosquitto_tls_set(mosq, settings.caFile.c_str(), nullptr, nullptr,
                                               nullptr, nullptr);
        // A failed TLS setup ends the attempt instead of going on with an unencrypted connection.
        if (rc != MOSQ_ERR_SUCCESS) {
            failure = "TLS nicht einrichtbar: " + MosquittoReason(rc);
            return false;
        }
    }
    return true;
}

}  // namespace

// Call it directly after the failing call: for MOSQ_ERR_ERRNO the reason is in errno, which any
// later system call may overwrite.
std::string MosquittoReason(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return ErrnoReason(errno);
    return mosquitto_strerror(rc);
}

void InitMosquittoOnce() {
    // Several sessions may start on different threads, while the library's initialisation is not
    // thread-safe.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string BrokerAddress(const MqttSettings& settings) {
    return settings.host + ":" + std::to_string(settings.port);
}

mosquitto* OpenMqttSession(const MqttSettings& settings, const std::string& clientId,
                           const std::optional<MqttWill>& will,
                           const std::function<bool()>& stopping, std::string& failure) {
    InitMosquittoOnce();
    Connack connack;
    // A clean session: the broker keeps neither subscriptions nor messages from an earlier
    // connection. The connect callback finds its answer slot through the user data.
    mosquitto* mosq = mosquitto_new(clientId.c_str(), true, &connack);
    if (mosq == nullptr) {
        failure = std::string("keine Verbindung möglich: ") + ErrnoReason(errno);
        return nullptr;
    }
    // Takes the text by value because one caller passes `failure` itself. The reason is built
    // before the handle is destroyed, so errno still belongs to the failed call.
    const auto fail = [&](std::string why) -> mosquitto* {
        failure = std::move(why);
        mosquitto_destroy(mosq);
        return nullptr;
    };
    mosquitto_connect_callback_set(mosq, [](mosquitto*, void* self, int code) {
        auto* answer = static_cast<Connack*>(self);
        answer->seen = true;
        answer->code = code;
    });
    if (will) {
        // The will travels in the CONNECT packet, so it has to be set before mosquitto_connect.
        mosquitto_will_set(mosq, will->topic.c_str(), static_cast<int>(will->payload.size()),
                           will->payload.data(), 1, true);
    }
    if (!Prepare(mosq, settings, failure)) return fail(failure);
    // Blocks until the network connection stands or fails; `stopping` is not asked during this
    // call, only in the loop below.
    const int rc =
        mosquitto_connect(mosq, settings.host.c_str(), settings.port, settings.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) return fail("nicht erreichbar: " + MosquittoReason(rc));
    const auto deadline = std::chrono::steady_clock::now() + kConnackLimit;
    while (!connack.seen && std::chrono::steady_clock::now() < deadline &&
           !(stopping && stopping())) {
        const int loop = mosquitto_loop(mosq, kLoopMs, 1);
        // A refused login arrives as a CONNACK and ends the loop at once; that is told below.
        if (loop != MOSQ_ERR_SUCCESS && !connack.seen) {
            return fail("hat die Verbindung beendet: " + MosquittoReason(loop));
        }
    }
    // A standing connection is not yet an accepted login: only code 0 is. A timeout and a stop
    // both leave `seen` false and end as "keine Antwort".
    if (!connack.seen || connack.code != 0) {
        return fail(std::string("hat die Anmeldung abgelehnt: ") +
                    (connack.seen ? mosquitto_connack_string(connack.code) : "keine Antwort"));
    }
    // The answer's slot lives on this stack: nothing may write to it from now on.
    mosquitto_connect_callback_set(mosq, nullptr);
    mosquitto_user_data_set(mosq, nullptr);
    return mosq;
}

}  // namespace pagora
