#include "outputs/StandbyRecordings.h"

namespace pagora {

namespace {

// A recording names its alarm by the time the recorder saw it, a moment before the dispatch.
constexpr auto kSameAlarm = std::chrono::seconds(2);
// Far more alarms than can be waiting for their decisions at once.
constexpr std::size_t kRemembered = 64;

}  // namespace

void StandbyRecordings::Alarm(int ticket, const std::string& loop, Clock::time_point when) {
    std::lock_guard lock(mMutex);
    mAlarms.push_back(Own{ticket, loop, when, std::nullopt, {}});
    // The oldest has long been decided; one still waiting keeps its recordings to itself.
    while (mAlarms.size() > kRemembered && mAlarms.front().held.empty()) mAlarms.pop_front();
}

StandbyRecordings::Released StandbyRecordings::Decided(int ticket, bool sent) {
    Released released;
    std::lock_guard lock(mMutex);
    for (Own& own : mAlarms) {
        if (own.ticket != ticket) continue;
        own.sent = sent;
        (sent ? released.forward : released.dropped) = std::move(own.held);
        own.held.clear();
    }
    return released;
}

StandbyRecordings::Released StandbyRecordings::Offer(const RecordingOutcome& recording) {
    Released released;
    std::lock_guard lock(mMutex);
    Own* match = nullptr;
    Clock::duration nearest = kSameAlarm;
    for (Own& own : mAlarms) {
        if (own.loop != recording.loop) continue;
        const auto apart = own.when > recording.alarmTime ? own.when - recording.alarmTime
                                                          : recording.alarmTime - own.when;
        if (apart > nearest) continue;
        nearest = apart;
        match = &own;
    }
    if (match == nullptr || match->sent == true) {
        released.forward.push_back(recording);
    } else if (match->sent == false) {
        released.dropped.push_back(recording);
    } else {
        match->held.push_back(recording);
    }
    return released;
}

}  // namespace pagora
