#include <mosquitto.h>
#include <mqtt_protocol.h>

#include "outputs/MqttSession.h"
#include "outputs/OutputProbes.h"

namespace pagora {

namespace {

constexpr int kLoopMs = 50;
constexpr auto kRetainedAfterSuback = std::chrono::milliseconds(500);

// The message ids start at -1, which matches no request until the subscribe or publish call has
// filled them in.
struct ProbeState {
    std::string topic;
    std::string payload;
    int subscribeMid = -1;
    int publishMid = -1;
    bool subackSeen = false;
    bool subscribed = false;
    bool acknowledged = false;
    bool echoed = false;
};

}  // namespace

BrokerProbe ProbeBroker(const MqttSettings& settings, std::chrono::milliseconds limit) {
    BrokerProbe probe;
    probe.topic = TopicPrefix(settings) + "/check";
    // Never the monitor's own id: the broker would throw a running monitor off for it.
    const std::string clientId =
        (settings.clientId.empty() ? DefaultClientId() : settings.clientId) + "-check";
    mosquitto* mosq = OpenMqttSession(settings, clientId, std::nullopt, {}, probe.failure);
    if (mosq == nullptr) return probe;
    probe.connected = true;

    ProbeState state;
    state.topic = probe.topic;
    state.payload = TestEvent(HostName()).dump();
    mosquitto_user_data_set(mosq, &state);
    mosquitto_subscribe_callback_set(
        mosq, [](mosquitto*, void* self, int mid, int count, const int* granted) {
            auto* me = static_cast<ProbeState*>(self);
            // 0x80: the broker refused the subscription.
            if (mid != me->subscribeMid) return;
            me->subackSeen = true;
            me->subscribed = count > 0 && granted[0] != 0x80;
        });
    mosquitto_publish_callback_set(mosq, [](mosquitto*, void* self, int mid) {
        auto* me = static_cast<ProbeState*>(self);
        if (mid == me->publishMid) me->acknowledged = true;
    });
    mosquitto_message_callback_set(
        mosq, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto* me = static_cast<ProbeState*>(self);
            // The payload is compared too, since another client may publish on the same topic.
            if (message->topic != nullptr && me->topic == message->topic &&
                me->payload == std::string(static_cast<const char*>(message->payload),
                                           static_cast<std::size_t>(message->payloadlen))) {
                me->echoed = true;
            }
        });

    // The limit starts here, after the session is open, and is shared by both waits below.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto before = [&] { return std::chrono::steady_clock::now() < deadline; };
    bool healthy =
        mosquitto_subscribe(mosq, &state.subscribeMid, probe.topic.c_str(), 1) == MOSQ_ERR_SUCCESS;
    // Published once the subscription stands (or is refused), so the echo cannot be missed.
    while (healthy && before() && !state.subackSeen) {
        healthy = mosquitto_loop(mosq, kLoopMs, 1) == MOSQ_ERR_SUCCESS;
    }
    if (healthy) {
        healthy = mosquitto_publish(mosq, &state.publishMid, probe.topic.c_str(),
                                    static_cast<int>(state.payload.size()), state.payload.data(), 1,
                                    false) == MOSQ_ERR_SUCCESS;
    }
    // Where the subscription was refused the acknowledgement alone is enough, as no echo can come.
    while (healthy && before() && !(state.acknowledged && (state.echoed || !state.subscribed))) {
        healthy = mosquitto_loop(mosq, kLoopMs, 1) == MOSQ_ERR_SUCCESS;
    }
    probe.accepted = state.acknowledged;
    probe.echoed = state.echoed;
    mosquitto_disconnect(mosq);
    // One more pass gives a DISCONNECT still waiting to be written the chance to go out.
    mosquitto_loop(mosq, kLoopMs, 1);
    mosquitto_destroy(mosq);
    return probe;
}

ForeignWriteProbe ProbeForeignWrite(const MqttSettings& settings, const std::string& foreignPrefix,
                                    std::chrono::milliseconds limit) {
    ForeignWriteProbe probe;
    probe.topic = foreignPrefix + "/check";
    MqttSettings v5 = settings;
    // MQTT 5 whatever the settings say: its PUBACK carries a reason code, while the one of 3.1.1
    // cannot tell a refusal.
    v5.mqtt5 = true;
    const std::string clientId =
        (settings.clientId.empty() ? DefaultClientId() : settings.clientId) + "-check";
    mosquitto* mosq = OpenMqttSession(v5, clientId, std::nullopt, {}, probe.failure);
    if (mosq == nullptr) return probe;
    probe.connected = true;

    struct Answer {
        int mid = -1;
        bool seen = false;
        int reason = 0;
    } answer;
    mosquitto_user_data_set(mosq, &answer);
    mosquitto_publish_v5_callback_set(
        mosq, [](mosquitto*, void* self, int mid, int reason, const mosquitto_property*) {
            auto* me = static_cast<Answer*>(self);
            if (mid != me->mid) return;
            me->seen = true;
            me->reason = reason;
        });
    const std::string payload = TestEvent(HostName()).dump();
    bool healthy =
        mosquitto_publish(mosq, &answer.mid, probe.topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, false) == MOSQ_ERR_SUCCESS;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (healthy && !answer.seen && std::chrono::steady_clock::now() < deadline) {
        healthy = mosquitto_loop(mosq, kLoopMs, 1) == MOSQ_ERR_SUCCESS;
    }
    probe.answered = answer.seen;
    // Reason codes from 0x80 up are failures: 0x87 (not authorized) counts as refused, 0x10 (no
    // matching subscribers) does not. Without an answer in time `refused` stays false, so it means
    // something only together with `answered`.
    probe.refused = answer.seen && answer.reason >= MQTT_RC_UNSPECIFIED;
    mosquitto_disconnect(mosq);
    mosquitto_loop(mosq, kLoopMs, 1);
    mosquitto_destroy(mosq);
    return probe;
}

std::optional<std::string> ReadRetained(const MqttSettings& settings, const std::string& topic,
                                        std::chrono::milliseconds limit) {
    const std::string clientId =
        (settings.clientId.empty() ? DefaultClientId() : settings.clientId) + "-check";
    std::string failure;
    mosquitto* mosq = OpenMqttSession(settings, clientId, std::nullopt, {}, failure);
    if (mosq == nullptr) return std::nullopt;
    struct Retained {
        std::string topic;
        int subscribeMid = -1;
        bool subscribed = false;
        std::optional<std::string> payload;
    } state;
    state.topic = topic;
    mosquitto_user_data_set(mosq, &state);
    mosquitto_subscribe_callback_set(mosq, [](mosquitto*, void* self, int mid, int, const int*) {
        auto* me = static_cast<Retained*>(self);
        if (mid == me->subscribeMid) me->subscribed = true;
    });
    mosquitto_message_callback_set(
        mosq, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto* me = static_cast<Retained*>(self);
            if (message->retain && message->topic != nullptr && me->topic == message->topic) {
                me->payload = std::string(static_cast<const char*>(message->payload),
                                          static_cast<std::size_t>(message->payloadlen));
            }
        });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool healthy =
        mosquitto_subscribe(mosq, &state.subscribeMid, topic.c_str(), 1) == MOSQ_ERR_SUCCESS;
    // The broker sends what it keeps right behind its answer to the subscription.
    std::optional<std::chrono::steady_clock::time_point> answered;
    while (healthy && !state.payload && std::chrono::steady_clock::now() < deadline &&
           !(answered && std::chrono::steady_clock::now() - *answered > kRetainedAfterSuback)) {
        healthy = mosquitto_loop(mosq, kLoopMs, 1) == MOSQ_ERR_SUCCESS;
        if (state.subscribed && !answered) answered = std::chrono::steady_clock::now();
    }
    mosquitto_disconnect(mosq);
    mosquitto_loop(mosq, kLoopMs, 1);
    mosquitto_destroy(mosq);
    return state.payload;
}

}  // namespace pagora
