/*
 * Follows the sound after a call and reports the double tone the detector finds there, or its
 * absence if the caller asked for that. CallHeard opens the wait at the end of the last block;
 * blocks then come either from Feed, which computes its own transform, or from Analyze with a
 * transform computed elsewhere. Found starts following a double tone, and Ended, the next call or
 * Finish reports it. Call Finish after the last samples so that a tone still sounding is not lost.
 */
#include "admin/scan/DoubleToneScan.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace pagora {

namespace {

constexpr int kRate = 44100;
constexpr int kHop = 1472;
constexpr int kPoints = 2048;

std::string Seconds(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

}  // namespace

std::string FormatScanDoubleTone(const ScanDoubleTone& tone) {
    const std::string time = Seconds(tone.atMs) + " DOPPELTON: ";
    if (!tone.found) {
        return time + "keiner in den " + std::to_string(DoubleToneDetector::kWaitMs / 1000) +
               " s nach dem Ruf";
    }
    const DoubleToneResult& r = tone.result;
    char text[160];
    std::snprintf(text, sizeof text, ", %.1f Hz + %.1f Hz, %.1f s, %.1f / %.1f dBFS", r.firstHz,
                  r.secondHz, static_cast<double>(r.lengthMs) / 1000.0, r.firstDbfs, r.secondDbfs);
    return time + r.signal + text;
}

DoubleToneOptions ScanDoubleToneOptions(const DoubleToneSettings& settings) {
    std::vector<DoubleToneSignal> changes;
    for (const DoubleTonePair& pair : settings.pairs) {
        changes.push_back({pair.name, pair.firstHz, pair.secondHz});
    }
    return MakeDoubleToneOptions(changes, settings.toleranceHz);
}

DoubleToneScan::DoubleToneScan(DoubleToneOptions options, double fullScale,
                               std::function<void(const ScanDoubleTone&)> onTone)
    : mDetector([&options, fullScale] {
          // The scale has to be set before the options are moved into the detector.
          options.fullScale = fullScale;
          return std::move(options);
      }()),
      mTransform(kPoints, kRate),
      mOnTone(std::move(onTone)) {}

void DoubleToneScan::Feed(const std::int16_t* samples, std::size_t count) {
    // The samples' own bytes, as the transform reads 16-bit sound from the sound card.
    static_assert(std::endian::native == std::endian::little);
    const auto* bytes = reinterpret_cast<const unsigned char*>(samples);
    std::size_t used = 0;
    while (used < count) {
        // Takes no more than the current hop still needs, so blocks fall at the same samples
        // however the caller splits the sound.
        const std::size_t take = std::min(count - used, static_cast<std::size_t>(kHop - mInHop));
        // Between calls nothing is waited for: the sound is only counted. A wait begins with
        // a window of older sound, which holds no pair and is gone within two blocks.
        if (mDetector.IsOpen()) {
            SampleCursor cursor{bytes, ReadSample16, static_cast<int>(used),
                                static_cast<int>(take)};
            mTransform.Feed(cursor);
        }
        used += take;
        mInHop += static_cast<int>(take);
        if (mInHop < kHop) continue;
        mInHop = 0;
        mSamples += kHop;
        // Derived from the running total so that rounding does not add up: three blocks end at 100
        // ms, not at 3 * 33 = 99.
        const std::int64_t endMs = mSamples * 1000 / kRate;
        if (mDetector.IsOpen()) {
            mTransform.Compute();
            Analyze(mTransform, endMs);
        }
        // Also moves on while the detector is closed, because CallHeard takes its opening time
        // from here.
        mNowMs = endMs;
    }
}

void DoubleToneScan::Analyze(const SpectrumTransform& transform, std::int64_t endMs) {
    mNowMs = endMs;
    const DoubleToneEvent event =
        mDetector.AnalyzeBlock(transform, Timestamp::FromTicks(endMs * kTicksPerMillisecond));
    if (event == DoubleToneEvent::Found) {
        mFollowing = true;
        // Kept from the moment of discovery: a tone found at 13345 ms with 1000 ms behind it
        // started at 12345.
        mStartMs = endMs - mDetector.Result().lengthMs;
    } else if (event == DoubleToneEvent::Ended) {
        mFollowing = false;
        mOnTone({mStartMs, true, mDetector.Result()});
    } else if (event == DoubleToneEvent::NoneFound && mTellNone) {
        // Without a tone the time is the block in which the wait ran out.
        mOnTone({endMs, false, {}});
    }
}

void DoubleToneScan::CallHeard(bool tellNone) {
    mTellNone = tellNone;
    // A double tone still sounding when the next call comes is told as far as it went.
    if (mFollowing) mOnTone({mStartMs, true, mDetector.Result()});
    // Cleared before the detector reopens, so the interrupted tone is not reported again by
    // Finish.
    mFollowing = false;
    mDetector.Open(Timestamp::FromTicks(mNowMs * kTicksPerMillisecond));
}

void DoubleToneScan::Finish() {
    if (mFollowing) mOnTone({mStartMs, true, mDetector.Result()});
    mFollowing = false;
}

}  // namespace pagora
