/*
 * Turns each spectrum into a short list of strong frequencies, follows every configured loop's
 * tone sequence through them and raises an alarm when a sequence completes. AnalyzeBlock is the
 * per-block entry: it picks and sorts candidates, expires old progress and hold-offs, matches the
 * peaks against the loops and moves the two-pixel plotting column on. Progress lives in the hit
 * flags and time stamps inside the loops, so it carries over from block to block. For a loop with
 * a siren setup, the alarm is held back as a pending wait until the double-tone detector reports a
 * result, a further siren call arrives or the setup no longer covers that loop.
 */
#include "detector/ToneAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "detector/SpectrumTransform.h"

namespace pagora {

namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kMatchColour{0, 0, 255};

// Hits fill from index 0 and the first tone comes first, so this single flag tells whether the
// loop has any progress.
bool IsStarted(const LoopEntry& loop) { return loop.tones[0].hits[0]; }

bool IsToneComplete(const ToneEntry& tone, int hitsPerTone) {
    for (int h = 0; h < hitsPerTone; ++h) {
        if (!tone.hits[h]) return false;
    }
    return true;
}

// Position of the first tone that is not complete; ToneCount when all are.
int CurrentTone(const LoopEntry& loop, int hitsPerTone) {
    // Tones count strictly in order: with tones 0 and 1 complete and tone 2 partly hit, the result
    // is 2.
    int k = 0;
    while (k < loop.toneCount && IsToneComplete(loop.tones[k], hitsPerTone)) ++k;
    return k;
}

// The next of the tone's hit flags.
void AddHit(ToneEntry& tone, int hitsPerTone, const Timestamp& now) {
    for (int h = 0; h < hitsPerTone; ++h) {
        if (!tone.hits[h]) {
            tone.hits[h] = true;
            break;
        }
    }
    // The stamp moves on even when all flags are already set, which happens when more peaks of one
    // block match than hits are missing.
    tone.lastHit = now;
}

void ResetProgress(LoopEntry& loop) {
    for (int t = 0; t < loop.toneCount; ++t) {
        loop.tones[t].hits = {};
        loop.tones[t].lastHit = Timestamp::MakeNull();
    }
}

// Each tone has only kHitFlags hit flags.
DetectorSettings NormalizedSettings(DetectorSettings settings) {
    // The lower bound matters as much as the upper one: with 0 hits required, IsToneComplete would
    // hold for every tone and a loop would complete without any sound.
    settings.hitsPerTone = std::clamp(settings.hitsPerTone, 1, kHitFlags);
    return settings;
}

// Keeps the first kMaxLoops entries and drops the rest. The tone count is clamped because it
// bounds the indexing of tones everywhere else.
std::vector<LoopEntry> NormalizedLoops(const std::vector<LoopEntry>& loops) {
    std::vector<LoopEntry> kept(loops.begin(),
                                loops.begin() + std::min<std::size_t>(loops.size(), kMaxLoops));
    for (LoopEntry& loop : kept) loop.toneCount = std::clamp(loop.toneCount, 0, kMaxTonesPerLoop);
    return kept;
}

// Both bounds are exclusive: centre 1000 with tolerance 10 accepts 991 to 1009, and tolerance 0
// accepts nothing. The 64-bit sums cannot overflow for extreme settings.
bool Within(int f, int centre, int tolerance) {
    const long long low = static_cast<long long>(centre) - tolerance;
    const long long high = static_cast<long long>(centre) + tolerance;
    return low < f && f < high;
}

bool Matches(const ToneEntry& tone, int f, int tolerance) {
    return Within(f, tone.frequency, tolerance) ||
           (tone.hasAlt && Within(f, tone.altFrequency, tolerance));
}

// Time since `since` beyond `limitMs`. A time difference that is not Valid never exceeds.
bool Exceeds(const Timestamp& now, const Timestamp& since, int limitMs) {
    const Timestamp elapsed = Difference(now, since);
    // Milliseconds are truncated first, so with a limit of 5000 an elapsed 5000.9 ms does not
    // exceed yet, while 5001 ms does.
    return elapsed.IsValid() && TotalMilliseconds(elapsed) > limitMs;
}

}  // namespace

ToneAnalyzer::ToneAnalyzer(const Configuration& configuration, DetectorClock& clock,
                           SpectrogramPainter& painter, AlarmSink& alarms,
                           std::atomic<bool>& restartRequested)
    : mClock(clock),
      mPainter(painter),
      mAlarms(alarms),
      mRestartRequested(restartRequested),
      mSettings(NormalizedSettings(configuration.settings)),
      mLoops(NormalizedLoops(configuration.loops)) {
    // The flag belongs to the caller and may still be set; clearing it keeps an old request from
    // restarting the capture after the first block.
    mRestartRequested.store(false);
}

// Loops are matched to their predecessors by name, so an unchanged loop keeps its hold-off and
// does not alarm again just because settings were replaced. Tone progress is carried over only if
// SameTones accepts the pair; a renamed loop starts afresh.
void ToneAnalyzer::ReplaceConfiguration(const Configuration& configuration) {
    std::vector<LoopEntry> loops = NormalizedLoops(configuration.loops);
    for (LoopEntry& loop : loops) {
        const auto old = std::find_if(mLoops.begin(), mLoops.end(),
                                      [&loop](const LoopEntry& o) { return o.name == loop.name; });
        if (old == mLoops.end()) continue;
        loop.lastAlarm = old->lastAlarm;
        loop.inHoldOff = old->inHoldOff;
        if (SameTones(*old, loop)) loop.tones = old->tones;
    }
    mLoops = std::move(loops);
    mSettings = NormalizedSettings(configuration.settings);
}

// The tests run upwards, so each one only needs its upper limit: 100 fails at 64 and passes at
// 128, giving yellow.
Rgb ToneAnalyzer::MagnitudeColour(int magnitude) {
    if (magnitude < 16) return {0, 0, 128};
    if (magnitude < 32) return {0, 0, 255};
    if (magnitude < 64) return {0, 255, 0};
    if (magnitude < 128) return {255, 255, 0};
    if (magnitude < 256) return {255, 128, 0};
    return {255, 0, 0};
}

void ToneAnalyzer::AnalyzeBlock(const SpectrumTransform& transform) {
    if (mFirstBlock) {
        mFirstBlock = false;
        if (mWatchdogStarter) mWatchdogStarter();
    }

    const int width = mPainter.Width();
    const int height = mPainter.Height();
    mPainter.VerticalLine(mColumn, kBlack);
    mPainter.VerticalLine(mColumn + 1, kBlack);

    // The order is fixed: Match expects candidates sorted by ascending magnitude, and Age must run
    // before it so that expired progress or an expired hold-off does not affect this block.
    PickCandidates(transform, height);
    SortCandidates();

    const Timestamp now = mClock.Now();
    Age(now);
    Match(now, height);
    // Runs after Match, so a wait opened by a call completing in this block is already seen here.
    if (mDoubleTone && mDoubleTone->IsOpen()) FollowDoubleTone(transform, now);

    mColumn += 2;
    // Wraps to the left edge; with width 5 the columns are 0, 2, 4 and then 0 again. The white
    // line marks where the next block will paint, and that block blackens it first.
    if (mColumn >= width) mColumn = 0;
    mPainter.VerticalLine(mColumn, kWhite);

    // The exchange comes first in the condition, so a request is consumed exactly once, and also
    // when no controller is set.
    if (mRestartRequested.exchange(false) && mController != nullptr) mController->RestartCapture();
}

void ToneAnalyzer::PickCandidates(const SpectrumTransform& transform, int height) {
    const int n = transform.Size();
    const std::int64_t rate = transform.SampleRate();
    const double scale = transform.Scale();
    const std::complex<double>* spectrum = transform.Spectrum();
    // Bins at or above the view's height are never examined; the canvas bounds the band.
    const int bins = std::min(n / 2, height);
    mSize = n;
    mSampleRate = transform.SampleRate();

    mCandidateCount = 0;
    // Bins are taken from low to high, so once kMaxCandidates is reached the higher bins are left
    // out, however strong they are.
    for (int i = 0; i < bins && mCandidateCount < kMaxCandidates; ++i) {
        const double re = spectrum[i].real();
        const double im = spectrum[i].imag();
        const double magnitude = std::sqrt(re * re + im * im) / scale / 256.0;
        // Converting a double beyond the int range is undefined, so large values saturate; a NaN
        // fails the comparison and ends up at the maximum too.
        const int m = magnitude < 2147483647.0 ? static_cast<int>(magnitude) : 2147483647;
        // The bin's frequency, rounded down: bin 46 at 22050 Hz with 1024 points gives 990. The
        // product is formed in 64 bits.
        const int f = static_cast<int>(i * rate / n);
        if (m > mSettings.magnitudeThreshold && f > mSettings.minimumFrequency) {
            mAgnitudes[mCandidateCount] = m;
            mFrequencies[mCandidateCount] = f;
            mBins[mCandidateCount] = i;
            ++mCandidateCount;
        }
    }
}

void ToneAnalyzer::SortCandidates() {
    // Ascending by magnitude, equal magnitudes in ascending bin order: the order of a stable
    // exchange sort of the list as picked (ascending bins). Bins are unique, so sorting the
    // pairs (magnitude, bin) gives exactly that order, in n log n even when a noisy block makes
    // every bin a candidate, and without allocating.
    for (int i = 0; i < mCandidateCount; ++i) {
        mKeys[i] = (static_cast<std::uint64_t>(mAgnitudes[i]) << 32) |
                   static_cast<std::uint32_t>(mBins[i]);
    }
    std::sort(mKeys.begin(), mKeys.begin() + mCandidateCount);
    for (int i = 0; i < mCandidateCount; ++i) {
        const int bin = static_cast<int>(mKeys[i] & 0xFFFFFFFFu);
        mAgnitudes[i] = static_cast<int>(mKeys[i] >> 32);
        // The same formula as in PickCandidates, so frequencies need not travel through the sort;
        // mSize and mSampleRate were stored there for this.
        mFrequencies[i] = static_cast<int>(static_cast<std::int64_t>(bin) * mSampleRate / mSize);
        mBins[i] = bin;
    }
}

void ToneAnalyzer::Age(const Timestamp& now) {
    for (LoopEntry& loop : mLoops) {
        // This is the latest hit of the first tone, so the sequence time-out runs from the end of
        // that tone's counting, not from its beginning.
        const Timestamp& firstHit = loop.tones[0].lastHit;
        if (IsStarted(loop) && !firstHit.IsNull() &&
            Exceeds(now, firstHit, mSettings.sequenceTimeoutMs)) {
            ResetProgress(loop);
        }
        if (loop.inHoldOff && !loop.lastAlarm.IsNull() &&
            Exceeds(now, loop.lastAlarm, mSettings.holdOffMs)) {
            loop.inHoldOff = false;
            loop.lastAlarm = Timestamp::MakeNull();
        }
    }
}

void ToneAnalyzer::Plot(int bin, Rgb colour, int height) {
    // Bin 0 lies on the bottom row: with height 256 it maps to y 255, and bin 255 to y 0.
    const int y = height - bin - 1;
    mPainter.SetPixel(mColumn, y, colour);
    mPainter.SetPixel(mColumn + 1, y, colour);
}

void ToneAnalyzer::Match(const Timestamp& now, int height) {
    const int hitsPerTone = mSettings.hitsPerTone;
    const int tolerance = mSettings.frequencyTolerance;
    // The strongest candidates are at the end of the list: with 10 candidates and 3 peaks
    // examined, indices 9, 8 and 7 are visited. A negative setting examines none.
    const int lowest = std::max(0, mCandidateCount - std::max(mSettings.peaksExamined, 0));
    mCandidatePlotted = false;
    mAtchPlotted = false;

    for (LoopEntry& loop : mLoops) {
        // The current tone is fixed before the peaks are visited, so one block advances a loop by
        // at most one tone, though several matching peaks each add a hit.
        const int k = CurrentTone(loop, hitsPerTone);
        ToneEntry* current = k < loop.toneCount ? &loop.tones[k] : nullptr;
        const ToneEntry* previous = k > 0 ? &loop.tones[k - 1] : nullptr;
        bool keep = false;

        for (int c = mCandidateCount - 1; c >= lowest; --c) {
            const int f = mFrequencies[c];
            const bool matchesCurrent = current != nullptr && Matches(*current, f, tolerance);
            const bool matchesPrevious = previous != nullptr && Matches(*previous, f, tolerance);
            // The previous tone may go on sounding before the next one begins, so it preserves
            // progress without adding hits.
            if (matchesCurrent || matchesPrevious) keep = true;
            // Both plotted flags span all loops, so a block shows its strongest candidate once and
            // at most one match, which is painted over it if the bin is the same.
            if (!mCandidatePlotted) {
                Plot(mBins[c], MagnitudeColour(mAgnitudes[c]), height);
                mCandidatePlotted = true;
            }
            if (matchesCurrent) {
                if (!mAtchPlotted) {
                    Plot(mBins[c], kMatchColour, height);
                    mAtchPlotted = true;
                }
                AddHit(*current, hitsPerTone, now);
            }
        }

        // A single block whose examined peaks contain neither the current nor the previous tone
        // discards the whole sequence.
        if (!keep && IsStarted(loop)) ResetProgress(loop);

        // A loop without tones would be "complete" in every block and alarm its groups every
        // hold-off period for ever; it never alarms.
        if (loop.toneCount > 0 && CurrentTone(loop, hitsPerTone) == loop.toneCount &&
            !loop.inHoldOff) {
            // Progress is cleared and the hold-off begun before anything is raised. The hold-off
            // counts from the end of the call, also when the alarm itself waits for a double tone.
            ResetProgress(loop);
            loop.inHoldOff = true;
            loop.lastAlarm = now;
            if (mDoubleTone && SirenLoop(loop.name) != nullptr) {
                StartSirenWait(loop.name, now);
            } else {
                mAlarms.RaiseAlarm(loop.name);
            }
        }
    }
}

const DoubleToneSetup::Loop* ToneAnalyzer::SirenLoop(const std::string& name) const {
    for (const DoubleToneSetup::Loop& loop : mSirenLoops) {
        if (loop.name == name) return &loop;
    }
    return nullptr;
}

void ToneAnalyzer::SetDoubleTone(const DoubleToneSetup& setup) {
    mSirenLoops = setup.loops;
    if (mSirenLoops.empty()) {
        mDoubleTone.reset();
    } else {
        mDoubleTone = std::make_unique<DoubleToneDetector>(setup.options);
    }
    // The detector was replaced above, so a pending wait is reopened on the new one with its
    // original call end. If its loop no longer has a siren setup, the alarm goes out at once
    // without a signal instead of being lost.
    if (!mSirenWait) return;
    if (mDoubleTone && SirenLoop(mSirenWait->loop) != nullptr) {
        mDoubleTone->Open(mSirenWait->callEnd);
    } else {
        RaiseSiren(std::nullopt, mClock.Now());
    }
}

void ToneAnalyzer::StartSirenWait(const std::string& loopName, const Timestamp& now) {
    // A second call means the first one's double tone is not coming: its alarm goes out now.
    if (mSirenWait) RaiseSiren(std::nullopt, now);
    // Must follow the raise above, which empties mSirenWait. The caller ensures that mDoubleTone
    // exists.
    mSirenWait = SirenWait{loopName, now};
    mDoubleTone->Open(now);
}

void ToneAnalyzer::FollowDoubleTone(const SpectrumTransform& transform, const Timestamp& now) {
    const DoubleToneEvent event = mDoubleTone->AnalyzeBlock(transform, now);
    if (!mSirenWait) return;  // following a pair already raised to its end
    if (event == DoubleToneEvent::Found) {
        const DoubleToneResult& found = mDoubleTone->Result();
        SirenSignal signal{.name = found.signal,
                           .firstHz = found.firstHz,
                           .secondHz = found.secondHz,
                           .firstDbfs = found.firstDbfs,
                           .secondDbfs = found.secondDbfs,
                           .lengthMs = found.lengthMs};
        if (const DoubleToneSetup::Loop* loop = SirenLoop(mSirenWait->loop)) {
            signal.silent = std::find(loop->silentSignals.begin(), loop->silentSignals.end(),
                                      signal.name) != loop->silentSignals.end();
        }
        // Any event other than Found or NoneFound leaves the wait pending for the next block.
        RaiseSiren(signal, now);
    } else if (event == DoubleToneEvent::NoneFound) {
        RaiseSiren(std::nullopt, now);
    }
}

void ToneAnalyzer::RaiseSiren(const std::optional<SirenSignal>& signal, const Timestamp& now) {
    // Needs a pending wait. It is moved out and cleared before the sink is called, so each wait
    // raises one alarm.
    const SirenWait wait = std::move(*mSirenWait);
    mSirenWait.reset();
    const Timestamp since = Difference(now, wait.callEnd);
    // A difference that is not Valid is reported as 0 ms.
    const std::int64_t sinceCallMs = since.IsValid() ? TotalMilliseconds(since) : 0;
    mAlarms.RaiseSirenAlarm(wait.loop, signal, sinceCallMs);
}

}  // namespace pagora
