#pragma once
// Capture outages for the journal and the fault command: when an outage begins and ends, and
// whether it lasted long enough for the fault command to hear of it (once per outage). Knows
// nothing of timers; whoever runs it calls TimeReached when FaultDue has come.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pagora {

class CaptureOutageTracker {
public:
    using Clock = std::chrono::steady_clock;
    // An outage this long calls the fault command.
    static constexpr std::chrono::seconds kFaultAfter{60};
    // PAGORA_CAPTURE_FAULT_SECONDS shortens it, for the tests that take the sound server away.
    static constexpr const char* kFaultAfterVariable = "PAGORA_CAPTURE_FAULT_SECONDS";

    // kFaultAfter, or a positive whole number of seconds in kFaultAfterVariable.
    static std::chrono::seconds FaultAfterFromEnvironment();
    void SetFaultAfter(std::chrono::seconds after) { mFaultAfter = after; }

    // What one event asks for, in this order: lines for the journal, then at most one fault
    // (kind "capture", the device as subject) for the journal, the fault command and the outputs.
    struct Report {
        std::vector<std::string> journal;
        std::optional<std::string> fault;
    };

    // The device named in later reports ("default" when the settings name none).
    void SetDevice(const std::string& device) { mDevice = device; }
    const std::string& Device() const { return mDevice; }

    // The capture came up (running) or went down at `now`.
    Report CaptureState(bool running, Clock::time_point now);
    // The outage has lasted long enough when `now` is at or past FaultDue.
    Report TimeReached(Clock::time_point now);
    // When the running outage is due for the fault command; nothing while none waits.
    std::optional<Clock::time_point> FaultDue() const;

private:
    std::string mDevice;
    std::chrono::seconds mFaultAfter = kFaultAfter;
    bool mDown = false;
    bool mReported = false;
    Clock::time_point mDownSince{};
};

}  // namespace pagora
