#pragma once
// The station display's place in the monitor's outputs: every call goes on to the outputs
// behind it unchanged, and what the page shows is kept on the way. Each call only takes a short
// lock and wakes the display's thread; the page is built there, never on the caller's thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "common/AlarmOutputs.h"
#include "monitor/display/DisplayState.h"

namespace pagora {

class DisplayOutputs : public ForwardingOutputs {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    DisplayOutputs(std::shared_ptr<AlarmOutputs> inner, DisplayState state, Clock clock = {});

    // Called after every change, outside the lock, on the caller's thread. Must not wait.
    void SetChanged(std::function<void()> changed);

    nlohmann::json Snapshot() const;
    struct ViewState {
        bool active = false;
        int started = 0;  // alarm views begun so far
    };
    ViewState AlarmView() const;
    std::string RecordingPath(int number) const;

    void AlarmRaised(int ticket, const std::string& loop,
                     std::chrono::system_clock::time_point when) override;
    void CaptureState(bool listening) override;
    void Fault(const std::string& kind, const std::string& subject,
               const std::string& sentence) override;
    void FaultCleared(const std::string& kind, const std::string& subject,
                      const std::string& sentence) override;
    void ModemState(const std::vector<ModemStatus>& modems) override;
    void InputLevel(const InputLevelStatus& level) override;
    void TestAlarm(const TestAlarmOutcome& outcome) override;
    void Recording(const RecordingOutcome& recording) override;
    void IncidentChanged(const IncidentStatus& incident) override;

private:
    template <typename Change>
    void Update(Change&& change);

    const Clock mClock;
    mutable std::mutex mMutex;
    DisplayState mState;
    std::function<void()> mChanged;
};

}  // namespace pagora
