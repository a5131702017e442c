#pragma once
// The monitor on an MQTT broker: alarms, sender runs (started under /progress, ended under
// /run), faults and test alarms under <prefix>/alarm, /progress, /run, /fault and /test (QoS 1,
// not retained), an incident's tally under <prefix>/incident (retained) and each reply under
// <prefix>/reply, its health under <prefix>/status (retained; the broker's last will turns it
// "offline" when the monitor dies or loses the network).
//
// Everything talks to the broker from one thread of its own, which connects, reconnects with a
// growing pause and drains a bounded queue. Publishing is an enqueue under a short lock: a slow,
// absent or hostile broker can never hold up detection, the alarm log or the sender launch.
// While the broker is away the queue keeps the newest messages; the oldest go first, and every
// one dropped is counted and reported.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outputs/MqttSession.h"
#include "outputs/OutputEvents.h"

struct mosquitto;
struct mosquitto_message;

namespace pagora {

struct MqttCallbacks {
    // One German sentence (UTF-8) about the connection: made, refused, lost. Never holds the
    // password. Called on the publisher's thread.
    std::function<void(const std::string& sentence)> journal;
    // Messages dropped from the full queue since the last report, and in all.
    std::function<void(std::size_t dropped, std::size_t total)> dropped;
    std::function<void(bool connected)> connection;
    // retained: the broker kept the message and hands it to a new subscription.
    std::function<void(const std::string& topic, const std::string& payload, bool retained)>
        message;
};

class MqttPublisher {
public:
    MqttPublisher(MqttSettings settings, MqttCallbacks callbacks = {});
    // Publishes "offline" on the status topic, sends what it can within about a second and
    // disconnects. A thread stuck in a connection attempt is left behind, not waited for.
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    void PublishAlarm(const AlarmEvent& event);
    void PublishRun(const RunEvent& event);
    void PublishRunStart(const RunStartEvent& event);       // under <prefix>/progress
    void PublishConfirmed(const SmsConfirmedEvent& event);  // under <prefix>/progress
    void PublishFault(const FaultEvent& event);
    // Under <prefix>/fault too: an open fault's cause went away.
    void PublishCleared(const ClearedEvent& event);
    // Under <prefix>/test.
    void PublishTestAlarm(const TestAlarmOutcome& outcome, const std::string& host);
    // Under <prefix>/recording: the announcement after an alarm, complete on disk.
    void PublishRecording(const RecordingOutcome& recording, const std::string& host);
    // Under <prefix>/incident, retained: the latest tally of the latest incident changed.
    void PublishIncident(const IncidentStatus& incident, const std::string& host);
    // Under <prefix>/reply: one reply as it was counted.
    void PublishReply(const ReplyStatus& reply, const std::string& host);
    // The retained status: published now (or as soon as connected) and refreshed periodically.
    void SetStatus(const StatusEvent& status);

    bool Connected() const;
    std::size_t DroppedTotal() const;
    std::string Topic(const std::string& leaf) const;  // <prefix>/<leaf>
    const std::string& Prefix() const;

    struct State;  // shared with the thread; opaque outside MqttPublisher.cpp

private:
    void Enqueue(const std::string& leaf, const nlohmann::json& body, bool retain = false);

    std::shared_ptr<State> mState;
    std::thread mThread;
    std::future<void> mThreadDone;
};

// Default topic prefix and client id of this machine.
std::string DefaultTopicPrefix();
std::string DefaultClientId();
// The prefix the settings give (or the default), without a trailing slash.
std::string TopicPrefix(const MqttSettings& settings);

}  // namespace pagora
