/*
 * Runs one thread that holds the broker connection while other threads hand it work. Enqueue turns
 * an event into topic and payload and appends it to a bounded queue; Drain moves queued messages
 * into flight, where they stay until the broker acknowledges them, and Requeue puts the
 * unacknowledged ones back when a connection ends. The health status bypasses the queue: SetStatus
 * overwrites one slot and raises a version, and Session publishes when that version is new to it.
 * Queue, status and stop flag share one mutex, callbacks have another, and the in-flight map
 * belongs to the thread.
 */
#include "outputs/MqttPublisher.h"

#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "outputs/EventSignature.h"
#include "outputs/MqttSession.h"
#include "outputs/RecordingEvent.h"

namespace pagora {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Upper bound of one wait inside mosquitto_loop. A newly queued message or a stop request does not
// interrupt that wait, so this is also roughly how late Session notices either.
constexpr int kLoopMs = 50;
// Messages beyond this many unacknowledged ones stay in the queue, where the limit from the
// settings still applies to them.
constexpr std::size_t kMaxInFlight = 20;
// Has to stay below the three seconds the destructor waits, or a slow goodbye ends with a detached
// thread.
constexpr auto kGoodbyeLimit = std::chrono::milliseconds(1500);

struct Outgoing {
    std::string topic;
    std::string payload;
    bool retain = false;
};

// Compact, on one line. Invalid UTF-8 is replaced instead of raising the library's exception,
// which on the publisher's thread would end the program.
std::string Dump(const nlohmann::json& body) {
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string DefaultTopicPrefix() { return "pagora/" + HostName(); }

std::string TopicPrefix(const MqttSettings& settings) {
    // Topic() adds the slash itself, so "wache//" has to become "wache" here, or the topics would
    // contain an empty level. The size check leaves a lone "/" as it is.
    std::string prefix = settings.topicPrefix.empty() ? DefaultTopicPrefix() : settings.topicPrefix;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    return prefix;
}

// The process id keeps two programs on one host apart: a broker closes the older connection when a
// second one arrives with the same client id.
std::string DefaultClientId() {
    return "pagora-" + HostName() + "-" + std::to_string(static_cast<long>(getpid()));
}

// Shared by the publisher and its thread, so that a detached thread still has valid memory.
// Settings, callbacks, prefix and client id are written before the thread starts and not changed
// afterwards, which is why they are read without a lock.
struct MqttPublisher::State {
    MqttSettings settings;
    MqttCallbacks callbacks;
    std::string prefix;
    std::string clientId;
    std::string host = HostName();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Outgoing> queue;
    // Drops since the last report; ReportDrops sets it back to zero, while droppedTotal keeps
    // growing.
    std::size_t droppedUnreported = 0;
    StatusEvent status;
    // Starts at 1 while Session starts its published version at 0, so a first status publish that
    // fails is tried again in the loop.
    std::uint64_t statusVersion = 1;
    bool stopping = false;

    std::atomic<bool> connected{false};
    std::atomic<std::size_t> droppedTotal{0};

    // Owned by the thread alone.
    std::map<int, Outgoing> inFlight;

    std::string Topic(const std::string& leaf) const { return prefix + "/" + leaf; }
    std::string Where() const { return BrokerAddress(settings); }

    // Held while a callback runs; a publisher that gave up waiting for its thread clears
    // `abandoned` under it, so no callback reaches an owner that is gone.
    mutable std::mutex callbackMutex;
    bool abandoned = false;

    template <typename Callback, typename... Args>
    void Call(const Callback& callback, Args&&... args) const {
        // The mutex is held for as long as the callback runs, so a callback must not lead to
        // another Call. The publisher's destructor also waits here for a running callback before
        // it can abandon the thread.
        std::lock_guard lock(callbackMutex);
        if (!abandoned && callback) callback(std::forward<Args>(args)...);
    }

    void Journal(const std::string& sentence) const { Call(callbacks.journal, sentence); }

    bool Stopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Waits until stopped, a drop is to be reported, or the time has passed.
    void Pause(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, time, [&] { return stopping || droppedUnreported > 0; });
    }

    void ReportDrops() {
        std::size_t dropped = 0;
        {
            std::lock_guard lock(mutex);
            // Taken and zeroed in one step under the lock, so no drop is reported twice. The
            // callback runs after the lock is released, which lets it publish in turn without
            // blocking on the same mutex.
            std::swap(dropped, droppedUnreported);
        }
        if (dropped > 0) Call(callbacks.dropped, dropped, droppedTotal.load());
    }

    mosquitto* Connect(std::string& failure);
    void Session(mosquitto* mosq);
    bool PublishStatus(mosquitto* mosq, std::uint64_t& publishedVersion);
    void Drain(mosquitto* mosq);
    void Requeue();
    void Goodbye(mosquitto* mosq);
    void Run();
};

mosquitto* MqttPublisher::State::Connect(std::string& failure) {
    std::string why;
    // The last will is the offline status on the status topic; the broker publishes it when the
    // connection breaks without a proper disconnect.
    mosquitto* mosq = OpenMqttSession(
        settings, clientId, MqttWill{Topic("status"), Dump(OfflineStatus(host))},
        [this] { return Stopping(); }, why);
    if (mosq == nullptr) {
        failure = "MQTT: Broker " + Where() + ": " + why;
        return nullptr;
    }
    // The session comes back without user data or callbacks. The raw pointer holds because Run
    // destroys the handle before the thread lets go of its share of the state.
    mosquitto_user_data_set(mosq, this);
    // Runs inside mosquitto_loop on the publisher's thread, so the map needs no lock.
    // Acknowledgements of status messages arrive here too; their ids are not in the map and
    // erasing them does nothing.
    mosquitto_publish_callback_set(mosq, [](mosquitto*, void* self, int mid) {
        static_cast<State*>(self)->inFlight.erase(mid);
    });
    mosquitto_message_callback_set(
        mosq, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto* state = static_cast<State*>(self);
            if (message->topic != nullptr) {
                state->Call(state->callbacks.message, std::string(message->topic),
                            std::string(static_cast<const char*>(message->payload),
                                        static_cast<std::size_t>(std::max(message->payloadlen, 0))),
                            message->retain);
            }
        });
    return mosq;
}

// Status and version are copied under one lock: a SetStatus during the publish raises the version
// past the copied one, and the next round sends again. The message is not tracked in flight,
// because each new session publishes the current status anyway.
bool MqttPublisher::State::PublishStatus(mosquitto* mosq, std::uint64_t& publishedVersion) {
    StatusEvent current;
    std::uint64_t version = 0;
    {
        std::lock_guard lock(mutex);
        current = status;
        version = statusVersion;
    }
    const std::string payload = Dump(ToJson(current));
    const int rc = mosquitto_publish(mosq, nullptr, Topic("status").c_str(),
                                     static_cast<int>(payload.size()), payload.data(), 1, true);
    if (rc != MOSQ_ERR_SUCCESS) return false;
    publishedVersion = version;
    return true;
}

// Sends from the front of the queue until it is empty or the in-flight limit is reached. The lock
// is held only to take or return a message, not while publishing, so callers of Enqueue do not
// wait for the network.
void MqttPublisher::State::Drain(mosquitto* mosq) {
    while (inFlight.size() < kMaxInFlight) {
        Outgoing next;
        {
            std::lock_guard lock(mutex);
            if (queue.empty()) return;
            next = std::move(queue.front());
            queue.pop_front();
        }
        int mid = 0;
        const int rc =
            mosquitto_publish(mosq, &mid, next.topic.c_str(), static_cast<int>(next.payload.size()),
                              next.payload.data(), 1, next.retain);
        // The message returns to the front, so the order holds for the next attempt; a broken
        // connection shows in the mosquitto_loop call that follows.
        if (rc != MOSQ_ERR_SUCCESS) {
            std::lock_guard lock(mutex);
            queue.push_front(std::move(next));
            return;
        }
        // Acknowledgements are handled inside mosquitto_loop, so the entry is there in time.
        inFlight.emplace(mid, std::move(next));
    }
}

void MqttPublisher::State::Requeue() {
    // Messages the broker never acknowledged go out again on the next connection, ahead of
    // newer ones and in their order; a duplicate is possible, a loss is not.
    std::lock_guard lock(mutex);
    // Walking backwards while pushing to the front keeps ascending ids: 5, 6, 7 in flight and 8
    // queued give 5, 6, 7, 8.
    for (auto it = inFlight.rbegin(); it != inFlight.rend(); ++it) {
        queue.push_front(std::move(it->second));
    }
    inFlight.clear();
    // The returned messages can push the queue over its limit. With a limit of 10, 8 queued and 5
    // returned make 13, and the 3 oldest are dropped and counted.
    while (queue.size() > settings.queueLimit) {
        queue.pop_front();
        ++droppedUnreported;
        droppedTotal.fetch_add(1);
    }
}

void MqttPublisher::State::Goodbye(mosquitto* mosq) {
    // A clean end does not trigger the last will, so we say "offline" ourselves, after what is
    // still queued.
    const std::string offline = Dump(OfflineStatus(host));
    // Negative until the offline status is accepted for sending, so it is published once and a
    // failed attempt is repeated in the next round.
    int offlineMid = -1;
    const auto deadline = SteadyClock::now() + kGoodbyeLimit;
    while (SteadyClock::now() < deadline) {
        Drain(mosq);
        bool queueEmpty = false;
        {
            std::lock_guard lock(mutex);
            queueEmpty = queue.empty();
        }
        if (queueEmpty && offlineMid < 0) {
            int mid = 0;
            if (mosquitto_publish(mosq, &mid, Topic("status").c_str(),
                                  static_cast<int>(offline.size()), offline.data(), 1,
                                  true) == MOSQ_ERR_SUCCESS) {
                offlineMid = mid;
                inFlight.emplace(mid, Outgoing{Topic("status"), offline, true});
            }
        }
        // Leaves early only when the offline status and everything else in flight is acknowledged;
        // otherwise the deadline or a connection error ends the wait.
        if (offlineMid >= 0 && inFlight.empty()) break;
        if (mosquitto_loop(mosq, kLoopMs, 1) != MOSQ_ERR_SUCCESS) break;
    }
    mosquitto_disconnect(mosq);
    // One more round gives the DISCONNECT packet a chance to leave before Run destroys the handle.
    mosquitto_loop(mosq, kLoopMs, 1);
}

// Serves one accepted connection until a stop or a connection error. Each round reports drops,
// checks for a stop, refreshes the status if needed, sends from the queue and lets the library do
// its network work. The stop check comes before the status publish, so no online status follows
// the offline one from Goodbye.
void MqttPublisher::State::Session(mosquitto* mosq) {
    connected.store(true);
    Journal("MQTT: Verbunden mit dem Broker " + Where() + ", Themen unter " + prefix);
    Call(callbacks.connection, true);
    // Needed on every connection: sessions are opened clean, so the broker remembers no earlier
    // subscription.
    for (const std::string& filter : settings.subscriptions) {
        mosquitto_subscribe(mosq, nullptr, filter.c_str(), 1);
    }
    std::uint64_t publishedVersion = 0;
    auto lastStatus = SteadyClock::now();
    PublishStatus(mosq, publishedVersion);
    const auto refresh = std::chrono::milliseconds(settings.statusRefreshMs);
    while (true) {
        ReportDrops();
        std::uint64_t version = 0;
        bool stop = false;
        {
            std::lock_guard lock(mutex);
            version = statusVersion;
            stop = stopping;
        }
        if (stop) {
            Goodbye(mosq);
            break;
        }
        if (version != publishedVersion || SteadyClock::now() - lastStatus >= refresh) {
            // The time moves on only after a successful publish, so a failed refresh is tried
            // again in the next round.
            if (PublishStatus(mosq, publishedVersion)) lastStatus = SteadyClock::now();
        }
        Drain(mosq);
        const int rc = mosquitto_loop(mosq, kLoopMs, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            Journal("MQTT: Verbindung zum Broker " + Where() + " verloren: " + MosquittoReason(rc));
            break;
        }
    }
    connected.store(false);
    Call(callbacks.connection, false);
}

void MqttPublisher::State::Run() {
    auto pause = std::chrono::milliseconds(settings.reconnectMinMs);
    std::string lastFailure;
    while (!Stopping()) {
        ReportDrops();
        // A broker that stays away is reported once per outage, not at every attempt.
        std::string failure;
        mosquitto* mosq = Connect(failure);
        if (mosq == nullptr) {
            if (failure != lastFailure) Journal(failure);
            lastFailure = failure;
            // Pause also returns when a drop is waiting, so the loop goes on until the full time
            // has passed. ReportDrops has to follow each Pause: it clears the counter, without
            // which the next Pause would return at once.
            const auto until = SteadyClock::now() + pause;
            while (!Stopping() && SteadyClock::now() < until) {
                Pause(std::chrono::duration_cast<std::chrono::milliseconds>(until -
                                                                            SteadyClock::now()));
                ReportDrops();
            }
            // With a minimum of 1000 ms and a maximum of 5000 ms the pauses are 1000, 2000, 4000,
            // 5000 and then stay there.
            pause = std::min(pause * 2, std::chrono::milliseconds(settings.reconnectMaxMs));
            continue;
        }
        // Forgetting the last failure lets the same sentence appear again in the next outage.
        lastFailure.clear();
        pause = std::chrono::milliseconds(settings.reconnectMinMs);
        Session(mosq);
        Requeue();
        mosquitto_destroy(mosq);
    }
    // The last Requeue may have dropped messages that no earlier report covered.
    ReportDrops();
}

MqttPublisher::MqttPublisher(MqttSettings settings, MqttCallbacks callbacks)
    : mState(std::make_shared<State>()) {
    InitMosquittoOnce();
    State& state = *mState;
    state.settings = std::move(settings);
    state.callbacks = std::move(callbacks);
    // With a limit of 0 Enqueue would drop each message right after adding it.
    state.settings.queueLimit = std::max<std::size_t>(state.settings.queueLimit, 1);
    state.prefix = TopicPrefix(state.settings);
    state.clientId = state.settings.clientId.empty() ? DefaultClientId() : state.settings.clientId;
    state.status.host = state.host;
    state.status.version = ProgramVersion();
    // A thread has no join with a time limit; the promise, fulfilled after Run returns, gives the
    // destructor something it can wait on for a bounded time.
    std::promise<void> done;
    mThreadDone = done.get_future();
    mThread = std::thread([shared = mState, done = std::move(done)]() mutable {
        shared->Run();
        done.set_value();
    });
}

MqttPublisher::~MqttPublisher() {
    {
        std::lock_guard lock(mState->mutex);
        mState->stopping = true;
    }
    mState->wake.notify_all();
    // A connection attempt to a silent host can take the kernel minutes to give up; the monitor
    // does not wait for that. The thread keeps its own share of the state.
    if (mThreadDone.wait_for(std::chrono::seconds(3)) == std::future_status::ready) {
        mThread.join();
    } else {
        {
            // Once this lock is obtained no callback is running, and Call refuses later ones, so
            // the owner may go away.
            std::lock_guard lock(mState->callbackMutex);
            mState->abandoned = true;
        }
        mThread.detach();
    }
}

void MqttPublisher::Enqueue(const std::string& leaf, const nlohmann::json& body, bool retain) {
    State& state = *mState;
    // Text and signature are made before the lock is taken. The time passed for signing is that of
    // queuing, not of sending, so a message that waits out an outage keeps it.
    Outgoing message{
        state.Topic(leaf),
        state.settings.signingKey.empty()
            ? Dump(body)
            : SignedEvent(state.settings.signingKey, leaf, body, UnixMs(WallClock::now())),
        retain};
    bool dropped = false;
    {
        std::lock_guard lock(state.mutex);
        state.queue.push_back(std::move(message));
        // With a limit of 3 and a, b, c queued, adding d removes a.
        if (state.queue.size() > state.settings.queueLimit) {
            state.queue.pop_front();
            ++state.droppedUnreported;
            state.droppedTotal.fetch_add(1);
            dropped = true;
        }
    }
    // Wakes a thread pausing between connection attempts so that it reports the drop; ordinary
    // messages need no wake-up.
    if (dropped) state.wake.notify_all();
}

void MqttPublisher::PublishAlarm(const AlarmEvent& event) { Enqueue("alarm", ToJson(event)); }

void MqttPublisher::PublishRun(const RunEvent& event) { Enqueue("run", ToJson(event)); }

void MqttPublisher::PublishRunStart(const RunStartEvent& event) {
    Enqueue("progress", ToJson(event));
}

// Shares its topic with the run start; the "phase" field tells the two apart.
void MqttPublisher::PublishConfirmed(const SmsConfirmedEvent& event) {
    Enqueue("progress", ToJson(event));
}

void MqttPublisher::PublishFault(const FaultEvent& event) { Enqueue("fault", ToJson(event)); }

void MqttPublisher::PublishCleared(const ClearedEvent& event) { Enqueue("fault", ToJson(event)); }

void MqttPublisher::PublishTestAlarm(const TestAlarmOutcome& outcome, const std::string& host) {
    Enqueue("test", ToJson(outcome, host));
}

void MqttPublisher::PublishRecording(const RecordingOutcome& recording, const std::string& host) {
    Enqueue("recording", ToJson(recording, host));
}

// Retained, so a new subscriber gets the latest tally at once.
void MqttPublisher::PublishIncident(const IncidentStatus& incident, const std::string& host) {
    Enqueue("incident", ToJson(incident, host), true);
}

void MqttPublisher::PublishReply(const ReplyStatus& reply, const std::string& host) {
    Enqueue("reply", ToJson(reply, host));
}

// Only the latest status counts: several calls while the broker is away lead to one publish. Empty
// host and version are filled in so that subscribers still see who is speaking.
void MqttPublisher::SetStatus(const StatusEvent& status) {
    std::lock_guard lock(mState->mutex);
    mState->status = status;
    if (mState->status.host.empty()) mState->status.host = mState->host;
    if (mState->status.version.empty()) mState->status.version = ProgramVersion();
    ++mState->statusVersion;
}

bool MqttPublisher::Connected() const { return mState->connected.load(); }

std::size_t MqttPublisher::DroppedTotal() const { return mState->droppedTotal.load(); }

std::string MqttPublisher::Topic(const std::string& leaf) const { return mState->Topic(leaf); }

const std::string& MqttPublisher::Prefix() const { return mState->prefix; }

}  // namespace pagora
