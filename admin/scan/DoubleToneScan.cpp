#include "admin/scan/DoubleToneScan.h"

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

DoubleToneScan::DoubleToneScan(DoubleToneOptions options,
                               std::function<void(const ScanDoubleTone&)> onTone)
    : mDetector([&options] {
          options.fullScale = 32768.0;  // 16-bit samples
          return std::move(options);
      }()),
      mTransform(kPoints, kRate),
      mOnTone(std::move(onTone)) {}

std::int64_t DoubleToneScan::NowMs() const { return mSamples * 1000 / kRate; }

void DoubleToneScan::Feed(const std::int16_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        mPending.push_back(samples[i]);
        if (mPending.size() == static_cast<std::size_t>(kHop)) Block();
    }
}

void DoubleToneScan::Block() {
    // Little-endian 16-bit bytes, as the transform reads them from the sound card.
    std::vector<unsigned char> bytes(2 * mPending.size());
    for (std::size_t i = 0; i < mPending.size(); ++i) {
        const auto value = static_cast<std::uint16_t>(mPending[i]);
        bytes[2 * i] = static_cast<unsigned char>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    SampleCursor cursor{bytes.data(), ReadSample16, 0, kHop};
    mTransform.Feed(cursor);
    mTransform.Compute();
    mSamples += kHop;
    mPending.clear();
    const DoubleToneEvent event =
        mDetector.AnalyzeBlock(mTransform, Timestamp::FromTicks(NowMs() * kTicksPerMillisecond));
    if (event == DoubleToneEvent::Found) {
        mFollowing = true;
        mStartMs = NowMs() - mDetector.Result().lengthMs;
    } else if (event == DoubleToneEvent::Ended) {
        mFollowing = false;
        mOnTone({mStartMs, true, mDetector.Result()});
    } else if (event == DoubleToneEvent::NoneFound && mTellNone) {
        mOnTone({NowMs(), false, {}});
    }
}

void DoubleToneScan::CallHeard(bool tellNone) {
    mTellNone = tellNone;
    // A double tone still sounding when the next call comes is told as far as it went.
    if (mFollowing) mOnTone({mStartMs, true, mDetector.Result()});
    mFollowing = false;
    mDetector.Open(Timestamp::FromTicks(NowMs() * kTicksPerMillisecond));
}

void DoubleToneScan::Finish() {
    if (mFollowing) mOnTone({mStartMs, true, mDetector.Result()});
    mFollowing = false;
}

}  // namespace pagora
