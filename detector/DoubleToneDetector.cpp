#include "detector/DoubleToneDetector.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "detector/SpectrumTransform.h"

namespace pagora {

namespace {

// A tone quieter than this is not heard: well below a siren receiver's weakest input, yet
// above the 8-bit capture's rounding noise in one bin.
constexpr double kFloorDbfs = -50.0;
// A tone must hold at least this share of the block's power. Two tones of a double tone hold
// about half each even with a strong tilt and noise; a bin of noise holds a tiny share, and
// the harmonics of a voice wander off the tone long before the pair's minimum time.
constexpr double kLeastShare = 0.05;
// Blocks without both tones that a run survives: a short fade of the radio path.
constexpr int kMissesAllowed = 2;

// The Hann-windowed bin k, from three bins of the rectangular spectrum: the window in the
// time domain is this convolution in the frequency domain. Its side lobes fall fast, so the
// other tone of the pair, 7 bins away at the closest pair, does not pull the estimate.
std::complex<double> HannBin(const std::complex<double>* spectrum, int k) {
    return 0.5 * spectrum[k] - 0.25 * (spectrum[k - 1] + spectrum[k + 1]);
}

// The power of the window around its mean (the capture's silence need not be 0).
double BlockPower(const SpectrumTransform& transform) {
    const int n = transform.Size();
    const double* window = transform.Window();
    double sum = 0.0, squares = 0.0;
    for (int m = 0; m < n; ++m) {
        sum += window[m];
        squares += window[m] * window[m];
    }
    return squares - sum * sum / n;
}

}  // namespace

std::vector<DoubleToneSignal> DefaultDoubleToneSignals() {
    return {
        {"Feueralarm", 675, 1240},        {"Warnung der Bevölkerung", 675, 825},
        {"Katastrophenalarm", 825, 1240}, {"Entwarnung", 825, 1860},
        {"ABC-Alarm", 1240, 1860},        {"Probealarm", 675, 1860},
    };
}

int DefaultDoubleToneToleranceHz(int hz) {
    switch (hz) {
        case 675:
        case 825:
            return 6;
        case 1240:
            return 10;
        case 1860:
            return 15;
        default:
            return std::max(6, static_cast<int>(std::lround(0.008 * hz)));
    }
}

std::vector<DoubleToneSignal> WithDoubleToneSignal(std::vector<DoubleToneSignal> table,
                                                   const DoubleToneSignal& signal) {
    const auto same = std::find_if(table.begin(), table.end(),
                                   [&signal](const auto& s) { return s.name == signal.name; });
    if (same != table.end()) {
        *same = signal;
    } else {
        table.push_back(signal);
    }
    return table;
}

DoubleToneOptions MakeDoubleToneOptions(const std::vector<DoubleToneSignal>& changes,
                                        int toleranceHz) {
    DoubleToneOptions options;
    for (const DoubleToneSignal& change : changes) {
        options.table = WithDoubleToneSignal(std::move(options.table), change);
    }
    options.toleranceHz = toleranceHz;
    return options;
}

DoubleToneDetector::DoubleToneDetector(DoubleToneOptions options) : mOptions(std::move(options)) {
    const auto watch = [this](int hz) {
        for (std::size_t i = 0; i < mWatched.size(); ++i) {
            if (mWatched[i].hz == hz) return i;
        }
        mWatched.push_back({hz, ToleranceHz(hz), {}});
        return mWatched.size() - 1;
    };
    for (const DoubleToneSignal& signal : mOptions.table) {
        const std::size_t first = watch(signal.firstHz);
        const std::size_t second = watch(signal.secondHz);
        mPairs.push_back({first, second, {}});
    }
}

int DoubleToneDetector::ToleranceHz(int hz) const {
    return mOptions.toleranceHz > 0 ? mOptions.toleranceHz : DefaultDoubleToneToleranceHz(hz);
}

void DoubleToneDetector::Open(const Timestamp& callEnd) {
    mOpen = true;
    mFollowing = false;
    mOpenedTicks = callEnd.ticks;
    mResult = {};
    for (Pair& pair : mPairs) pair.run = {};
}

DoubleToneDetector::ToneReading DoubleToneDetector::Read(const SpectrumTransform& transform,
                                                         int hz) const {
    return ReadTone(transform, hz, ToleranceHz(hz), BlockPower(transform));
}

DoubleToneDetector::ToneReading DoubleToneDetector::ReadTone(const SpectrumTransform& transform,
                                                             int hz, int toleranceHz,
                                                             double blockPower) const {
    const int n = transform.Size();
    const double binHz = static_cast<double>(transform.SampleRate()) / n;
    const std::complex<double>* spectrum = transform.Spectrum();
    const int centre = static_cast<int>(std::lround(hz / binHz));
    ToneReading reading;
    if (centre - 3 < 0 || centre + 3 >= n / 2 || blockPower <= 0.0) return reading;

    // Hann bins centre-2 .. centre+2; the peak is sought among the middle three.
    double magnitude[5];
    for (int i = 0; i < 5; ++i) magnitude[i] = std::abs(HannBin(spectrum, centre - 2 + i));
    int peak = 1;
    for (int i = 2; i <= 3; ++i) {
        if (magnitude[i] > magnitude[peak]) peak = i;
    }
    if (magnitude[peak] <= 0.0 || magnitude[peak] < magnitude[peak - 1] ||
        magnitude[peak] < magnitude[peak + 1]) {
        return reading;
    }
    // For a Hann window the ratio of the larger neighbour to the peak, a, gives the offset
    // from the peak bin exactly for a lone sine: (2a - 1) / (a + 1) bins toward that neighbour.
    const int side = magnitude[peak + 1] >= magnitude[peak - 1] ? 1 : -1;
    const double ratio = magnitude[peak + side] / magnitude[peak];
    const double offset = side * std::clamp((2.0 * ratio - 1.0) / (ratio + 1.0), 0.0, 1.0);
    reading.hz = (centre - 2 + peak + offset) * binHz;
    // The Hann peak of a sine of amplitude A is A n / 4 on a bin, less by the window's
    // response sinc(d) / (1 - d^2) off it.
    const double x = std::numbers::pi * offset;
    const double response = (x == 0.0 ? 1.0 : std::sin(x) / x) / (1.0 - offset * offset);
    const double amplitude = magnitude[peak] * 4.0 / n / response;
    reading.dbfs = 20.0 * std::log10(std::max(amplitude, 1e-12) / mOptions.fullScale);
    const double share = amplitude * amplitude * n / 2.0 / blockPower;
    reading.present = std::abs(reading.hz - hz) <= toleranceHz && reading.dbfs >= kFloorDbfs &&
                      share >= kLeastShare;
    return reading;
}

DoubleToneEvent DoubleToneDetector::AnalyzeOpen(const SpectrumTransform& transform,
                                                const Timestamp& now) {
    const double blockPower = BlockPower(transform);
    for (std::size_t i = 0; i < mWatched.size(); ++i) {
        // While following, only the found pair's two tones matter.
        const bool needed = !mFollowing || i == mPairs[mFound].first || i == mPairs[mFound].second;
        Watched& tone = mWatched[i];
        tone.reading =
            needed ? ReadTone(transform, tone.hz, tone.toleranceHz, blockPower) : ToneReading{};
    }

    const std::int64_t ticks = now.ticks;
    const std::size_t from = mFollowing ? mFound : 0;
    const std::size_t to = mFollowing ? mFound + 1 : mPairs.size();
    for (std::size_t p = from; p < to; ++p) {
        Pair& pair = mPairs[p];
        const ToneReading& first = mWatched[pair.first].reading;
        const ToneReading& second = mWatched[pair.second].reading;
        Run& run = pair.run;
        if (first.present && second.present) {
            if (!run.active) run = {true, ticks, ticks, 0, 0, 0.0, 0.0, 0.0, 0.0};
            run.lastTicks = ticks;
            run.missed = 0;
            ++run.blocks;
            run.sumFirstHz += first.hz;
            run.sumSecondHz += second.hz;
            run.sumFirstDbfs += first.dbfs;
            run.sumSecondDbfs += second.dbfs;
        } else if (run.active && ++run.missed > kMissesAllowed) {
            run.active = false;
        }
    }

    const auto fill = [this](const Pair& pair) {
        const Run& run = pair.run;
        mResult.found = true;
        mResult.signal = mOptions.table[static_cast<std::size_t>(&pair - mPairs.data())].name;
        mResult.firstHz = run.sumFirstHz / run.blocks;
        mResult.secondHz = run.sumSecondHz / run.blocks;
        mResult.firstDbfs = run.sumFirstDbfs / run.blocks;
        mResult.secondDbfs = run.sumSecondDbfs / run.blocks;
        mResult.lengthMs = (run.lastTicks - run.firstTicks) / kTicksPerMillisecond;
    };

    if (mFollowing) {
        const Pair& pair = mPairs[mFound];
        fill(pair);
        if (!pair.run.active || mResult.lengthMs >= kLongestMs) {
            mOpen = false;
            mFollowing = false;
            return DoubleToneEvent::Ended;
        }
        return DoubleToneEvent::Nothing;
    }

    // Of the pairs heard long enough (three tones at once make up to three), the one whose
    // weaker tone is the loudest.
    const Pair* best = nullptr;
    double bestWeaker = -1e9;
    for (const Pair& pair : mPairs) {
        const Run& run = pair.run;
        if (!run.active || run.missed != 0 ||
            run.lastTicks - run.firstTicks < kMinimumMs * kTicksPerMillisecond) {
            continue;
        }
        const double weaker = std::min(run.sumFirstDbfs, run.sumSecondDbfs) / run.blocks;
        if (weaker > bestWeaker) {
            bestWeaker = weaker;
            best = &pair;
        }
    }
    if (best != nullptr) {
        fill(*best);
        mFollowing = true;
        mFound = static_cast<std::size_t>(best - mPairs.data());
        return DoubleToneEvent::Found;
    }
    if (ticks - mOpenedTicks >= kWaitMs * kTicksPerMillisecond) {
        mOpen = false;
        mResult = {};
        return DoubleToneEvent::NoneFound;
    }
    return DoubleToneEvent::Nothing;
}

}  // namespace pagora
