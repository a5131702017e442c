#pragma once
// The siren's double tone after each call, for pagora-admin scan and listen: its pair, the
// tones as measured, its length and level, or that none came within the wait. The monitor's
// detector on its own transform of the same 16-bit sound at 44100 Hz.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "detector/DoubleToneDetector.h"
#include "detector/SpectrumTransform.h"
#include "settings/DoubleToneSettings.h"

namespace pagora {

struct ScanDoubleTone {
    std::int64_t atMs = 0;  // the double tone's start; without one, the wait's end
    bool found = false;
    DoubleToneResult result;  // the whole double tone (as far as the sound went on)
};

// "12.345 DOPPELTON: Feueralarm, 675.2 Hz + 1240.1 Hz, 5.0 s, -16.0 / -17.5 dBFS" or
// "20.345 DOPPELTON: keiner in den 8 s nach dem Ruf" (UTF-8).
std::string FormatScanDoubleTone(const ScanDoubleTone& tone);

// The pair table of the settings file: the default pairs with the operator's.
DoubleToneOptions ScanDoubleToneOptions(const DoubleToneSettings& settings);

class DoubleToneScan {
public:
    // fullScale: of the samples the transform is fed (8192 for the monitor's 8-bit capture,
    // 32768 for 16-bit sound).
    DoubleToneScan(DoubleToneOptions options, double fullScale,
                   std::function<void(const ScanDoubleTone&)> onTone);
    // Any number of 16-bit samples (mono, 44100 Hz), in order, into a transform of its own.
    void Feed(const std::int16_t* samples, std::size_t count);
    // Or the blocks of a transform someone else computes (the scan's), each at its end.
    void Analyze(const SpectrumTransform& transform, std::int64_t endMs);
    // A call was heard up to the samples fed so far: the wait for its double tone opens. That
    // none came is told only for a call whose loop waits for one (tellNone).
    void CallHeard(bool tellNone = false);
    // The end of the sound: a double tone still sounding is told as far as it went.
    void Finish();

private:
    DoubleToneDetector mDetector;
    SpectrumTransform mTransform;
    std::function<void(const ScanDoubleTone&)> mOnTone;
    int mInHop = 0;  // samples of the current hop fed so far
    std::int64_t mSamples = 0;
    std::int64_t mNowMs = 0;  // end of the last block
    bool mFollowing = false;
    bool mTellNone = false;
    std::int64_t mStartMs = 0;
};

}  // namespace pagora
