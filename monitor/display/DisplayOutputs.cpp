/*
 * Passes alarm events on to the outputs behind it and folds them into a DisplayState for the
 * display's thread to read. Each event override calls its ForwardingOutputs counterpart first,
 * then changes mState through Update, which holds mMutex for the change and runs the callback
 * afterwards. Snapshot, AlarmView and RecordingPath take the same mutex, because DisplayState does
 * no locking of its own.
 */
#include "monitor/display/DisplayOutputs.h"

#include "common/FaultReport.h"

namespace pagora {

// An empty clock falls back to the system clock, so mClock can be called without a check.
DisplayOutputs::DisplayOutputs(std::shared_ptr<AlarmOutputs> inner, DisplayState state, Clock clock)
    : ForwardingOutputs(std::move(inner)),
      mClock(clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); }),
      mState(std::move(state)) {}

void DisplayOutputs::SetChanged(std::function<void()> changed) {
    std::lock_guard lock(mMutex);
    mChanged = std::move(changed);
}

template <typename Change>
void DisplayOutputs::Update(Change&& change) {
    // Copied under the lock, called after it: a callback that reads Snapshot would otherwise lock
    // the non-recursive mutex twice. A copy already taken can still run after SetChanged has
    // replaced the callback, so whatever it captures must outlive that.
    std::function<void()> changed;
    {
        std::lock_guard lock(mMutex);
        change(mState);
        changed = mChanged;
    }
    if (changed) changed();
}

nlohmann::json DisplayOutputs::Snapshot() const {
    const auto now = mClock();
    std::lock_guard lock(mMutex);
    return mState.Snapshot(now);
}

DisplayOutputs::ViewState DisplayOutputs::AlarmView() const {
    const auto now = mClock();
    std::lock_guard lock(mMutex);
    // Both values come from one locked read, so flag and count describe the same state.
    return {mState.AlarmViewActive(now), mState.AlarmViewsStarted()};
}

std::string DisplayOutputs::RecordingPath(int number) const {
    std::lock_guard lock(mMutex);
    return mState.RecordingPath(number);
}

void DisplayOutputs::AlarmRaised(int ticket, const std::string& loop,
                                 std::chrono::system_clock::time_point when) {
    ForwardingOutputs::AlarmRaised(ticket, loop, when);
    // The ticket is not kept; the display state matches alarms by loop and time.
    Update([&](DisplayState& state) { state.AlarmRaised(loop, when); });
}

void DisplayOutputs::CaptureState(bool listening) {
    ForwardingOutputs::CaptureState(listening);
    Update([&](DisplayState& state) { state.CaptureState(listening); });
}

void DisplayOutputs::Fault(const std::string& kind, const std::string& subject,
                           const std::string& sentence) {
    ForwardingOutputs::Fault(kind, subject, sentence);
    // Only dates a fault that is not open yet; one already open keeps its first time.
    const auto now = mClock();
    Update([&](DisplayState& state) {
        // The fault command's channel also carries the all-clear sentences.
        if (IsAllClearSentence(sentence)) {
            state.FaultCleared(kind, subject);
        } else {
            state.Fault(kind, subject, sentence, now);
        }
    });
}

void DisplayOutputs::FaultCleared(const std::string& kind, const std::string& subject,
                                  const std::string& sentence) {
    ForwardingOutputs::FaultCleared(kind, subject, sentence);
    Update([&](DisplayState& state) { state.FaultCleared(kind, subject); });
}

void DisplayOutputs::ModemState(const std::vector<ModemStatus>& modems) {
    ForwardingOutputs::ModemState(modems);
    Update([&](DisplayState& state) { state.ModemState(modems); });
}

void DisplayOutputs::InputLevel(const InputLevelStatus& level) {
    ForwardingOutputs::InputLevel(level);
    Update([&](DisplayState& state) { state.InputLevel(level); });
}

void DisplayOutputs::TestAlarm(const TestAlarmOutcome& outcome) {
    ForwardingOutputs::TestAlarm(outcome);
    Update([&](DisplayState& state) { state.TestAlarm(outcome); });
}

void DisplayOutputs::Recording(const RecordingOutcome& recording) {
    ForwardingOutputs::Recording(recording);
    // The number returned by the state is dropped here; the page learns it from the snapshot.
    Update([&](DisplayState& state) { state.Recording(recording); });
}

void DisplayOutputs::IncidentChanged(const IncidentStatus& incident) {
    ForwardingOutputs::IncidentChanged(incident);
    const auto now = mClock();
    Update([&](DisplayState& state) { state.IncidentChanged(incident, now); });
}

}  // namespace pagora
