#pragma once
// Whether the receiver's sound still reaches us as sound: digital silence or one stuck value for
// minutes means a loose cable, a muted input or a dead card; clipping for a minute means a level
// set too high, which bends the tones. Fed with the figures the capture worker gathered since
// the last call; knows nothing of timers or threads.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "monitor/engine/InputLevel.h"

namespace pagora {

class InputWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes kDefaultSilenceLimit{10};
    static constexpr std::chrono::minutes kClippingLimit{1};
    static constexpr double kClippingShare = 0.01;  // more than this share of samples
    static constexpr int kRecentMinutes = 5;        // the level the status shows

    // What one call asks for: lines for the journal, then at most one fault (kind "capture",
    // the device as subject) for the journal, the fault command and the outputs.
    struct Report {
        std::vector<std::string> journal;
        std::optional<std::string> fault;
        // The fault reported before is over; the sentence is the journal's line.
        std::optional<std::string> cleared;
    };

    enum class State { NoSound, Ok, Silent, Stuck, Clipping };

    // The level of the last kRecentMinutes minutes.
    struct Figures {
        State state = State::NoSound;  // of the figures last added
        std::optional<double> levelDbfs;
        std::optional<double> peakDbfs;
        double clippedPercent = 0.0;
    };

    void SetDevice(const std::string& device) { mDevice = device; }
    const std::string& Device() const { return mDevice; }
    // Zero switches the watch for silence and stuck values off (clipping is still watched).
    void SetSilenceLimit(std::chrono::minutes limit) { mSilenceLimit = limit; }

    // The figures of the sound captured since the last call, taken at `now`. Figures without
    // samples (capture stopped or down: the outage tracker's business) start every count over.
    Report Add(const LevelTotals& totals, Clock::time_point now);

    Figures Recent() const;

    // The word for a state in the status message (none, ok, silent, stuck, clipping).
    static const char* StateName(State state);

private:
    enum class Condition { None, Flat, Clipping };
    std::string FaultSentence(Condition condition, const LevelTotals& totals) const;

    std::string mDevice;
    std::chrono::minutes mSilenceLimit = kDefaultSilenceLimit;
    std::optional<Clock::time_point> mLast;  // the previous call
    std::optional<Clock::time_point> mFlatSince;
    std::optional<Clock::time_point> mClippingSince;
    Condition mReported = Condition::None;
    State mState = State::NoSound;
    // One bucket per minute of the steady clock, the newest at mBucketMinute.
    std::array<LevelTotals, kRecentMinutes> mBuckets{};
    long long mBucketMinute = 0;
};

}  // namespace pagora
