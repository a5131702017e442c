/*
 * Counts samples from the recording's start and decides where it stops. Take measures the mean
 * square of successive windows after the alarm, and a long enough run of quiet ones ends the cut;
 * mLast bounds the length, and EndAt can only bring it nearer. The first end reached stays.
 */
#include "monitor/recording/RecordingCut.h"

#include <algorithm>
#include <cmath>

namespace pagora {

RecordingCut::RecordingCut(const CutRules& rules, std::uint64_t start, std::uint64_t alarmAt)
    : mRules(rules),
      mStart(start),
      mAlarmAt(std::max(alarmAt, start)),
      mNext(start),
      mLast(start + static_cast<std::uint64_t>(std::max(0.0, rules.maxSeconds) * rules.sampleRate)),
      mWindow(std::max<std::uint64_t>(
          1, static_cast<std::uint64_t>(kWindowSeconds * rules.sampleRate))),
      mThreshold(std::pow(10.0, rules.levelDbfs / 10.0)),
      mHang(static_cast<std::uint64_t>(std::max(0.0, rules.hangSeconds) * rules.sampleRate)) {}

void RecordingCut::EndAt(std::uint64_t index) {
    if (index < mLast) {
        mLast = std::max(index, mNext);
        mNextAlarm = true;
        if (mLast == mNext && mEnd == End::Open) mEnd = End::NextAlarm;
    }
}

std::size_t RecordingCut::Take(const float* samples, std::size_t count) {
    std::size_t taken = 0;
    while (mEnd == End::Open && taken < count) {
        if (mNext >= mLast) break;
        const double v = samples[taken];
        mPeak = std::max(mPeak, std::fabs(v));
        ++taken;
        ++mNext;
        if (mNext <= mAlarmAt) continue;
        mSum += v * v;
        if (++mInWindow < mWindow) continue;
        const bool quiet = mSum / static_cast<double>(mInWindow) < mThreshold;
        // One loud window sets the run back to zero. At 44100 a window is 882 samples, so a hang
        // of 5 s, 220500 samples, takes 250 quiet windows in a row.
        mQuiet = quiet ? mQuiet + mInWindow : 0;
        mSum = 0.0;
        mInWindow = 0;
        if (quiet && mQuiet >= mHang) mEnd = End::Quiet;
    }
    if (mEnd == End::Open && mNext >= mLast) {
        // The length was cut short by a next alarm, or reached the longest allowed.
        mEnd = mNextAlarm ? End::NextAlarm : End::Longest;
    }
    return taken;
}

}  // namespace pagora
