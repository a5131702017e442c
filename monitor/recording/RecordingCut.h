#pragma once
// Where one recording ends: the channel quiet (below a level) for the hang time after the
// alarm's tones, the longest length, or the next alarm's start. Fed with the samples in order;
// knows nothing of files or threads.

#include <cstddef>
#include <cstdint>

namespace pagora {

struct CutRules {
    int sampleRate = 44100;
    double levelDbfs = -45.0;
    double hangSeconds = 5.0;
    double maxSeconds = 60.0;
};

class RecordingCut {
public:
    enum class End { Open, Quiet, Longest, NextAlarm };

    // The recording starts at sample `start`; quiet counts only from `alarmAt` (the moment the
    // tones were recognised), so the second before the tones never ends it.
    RecordingCut(const CutRules& rules, std::uint64_t start, std::uint64_t alarmAt);

    // The next alarm begins its own recording at `index`: this one ends there at the latest.
    void EndAt(std::uint64_t index);

    // Of `count` samples following those taken so far, how many belong to the recording. Once it
    // returns fewer than `count` (or the end was already known), End() is not Open.
    std::size_t Take(const float* samples, std::size_t count);

    End Ended() const { return mEnd; }
    std::uint64_t Start() const { return mStart; }
    std::uint64_t Next() const { return mNext; }  // index of the next sample to take
    std::uint64_t Samples() const { return mNext - mStart; }
    double Peak() const { return mPeak; }  // of full scale

    // The windows in which the level is measured.
    static constexpr double kWindowSeconds = 0.02;

private:
    CutRules mRules;
    std::uint64_t mStart;
    std::uint64_t mAlarmAt;
    std::uint64_t mNext;
    std::uint64_t mLast;  // one past the last sample the length allows
    std::uint64_t mWindow;
    double mThreshold;  // mean square of full scale
    std::uint64_t mHang;
    // The window being measured, and the quiet so far.
    double mSum = 0.0;
    std::uint64_t mInWindow = 0;
    std::uint64_t mQuiet = 0;
    double mPeak = 0.0;
    bool mNextAlarm = false;
    End mEnd = End::Open;
};

}  // namespace pagora
