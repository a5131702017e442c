#pragma once
// The tone-sequence detector. Once per captured block it picks the tone candidates out of the
// spectrum, advances every loop tone by tone, raises an alarm when a loop's whole sequence has
// been heard, paints one column pair of the spectrogram and carries out a pending capture
// restart. Runs only on the capture worker thread, under the capture lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "detector/Configuration.h"
#include "detector/DetectorPorts.h"
#include "detector/DoubleToneDetector.h"

namespace pagora {

class SpectrumTransform;

inline constexpr int kMaxCandidates = 1000;

class ToneAnalyzer {
public:
    // restartRequested is set by the watchdogs and launchers and must outlive the analyzer.
    // HitsPerTone is clamped into 1..5 and loops beyond kMaxLoops are ignored.
    ToneAnalyzer(const Configuration& configuration, DetectorClock& clock,
                 SpectrogramPainter& painter, AlarmSink& alarms,
                 std::atomic<bool>& restartRequested);

    // Where a requested capture restart is carried out (may stay null: the request is then
    // consumed without effect).
    void SetController(CaptureRestarter* controller) { mController = controller; }
    // Called once, on this analyzer's first AnalyzeBlock. The monitor keeps one analyzer for
    // the life of the process, so its watchdogs start once per process.
    void SetWatchdogStarter(std::function<void()> starter) {
        mWatchdogStarter = std::move(starter);
    }

    // One captured block, after transform.Compute().
    void AnalyzeBlock(const SpectrumTransform& transform);

    // A reloaded configuration, between two blocks (same thread or capture lock as
    // AnalyzeBlock). A loop whose name and tones are unchanged keeps its progress and its
    // hold-off, so a sequence being heard right now still alarms; a loop that changed starts
    // afresh but keeps its hold-off, so a reload never repeats an alarm just raised.
    void ReplaceConfiguration(const Configuration& configuration);

    // The loops whose alarm waits for the siren's double tone after their call (same thread or
    // capture lock as AnalyzeBlock). Such an alarm goes to RaiseSirenAlarm once a pair was
    // heard or the wait ran out; the capture thread never waits for it. A wait in progress
    // goes on with the new table; a loop no longer listed raises its alarm at once.
    void SetDoubleTone(const DoubleToneSetup& setup);
    // Whether an alarm is being held back for the double tone.
    bool DoubleToneWaiting() const { return mSirenWait.has_value(); }

    const DetectorSettings& Settings() const { return mSettings; }
    const std::vector<LoopEntry>& Loops() const { return mLoops; }
    int LoopCount() const { return static_cast<int>(mLoops.size()); }
    int Column() const { return mColumn; }
    // Candidates of the last block, weakest first.
    int CandidateCount() const { return mCandidateCount; }
    int CandidateMagnitude(int i) const { return mAgnitudes[i]; }
    int CandidateFrequency(int i) const { return mFrequencies[i]; }
    int CandidateBin(int i) const { return mBins[i]; }

    // Colour of a candidate of magnitude m in the spectrogram.
    static Rgb MagnitudeColour(int magnitude);

private:
    void PickCandidates(const SpectrumTransform& transform, int height);
    void SortCandidates();
    void Age(const Timestamp& now);
    void Match(const Timestamp& now, int height);
    void Plot(int bin, Rgb colour, int height);
    const DoubleToneSetup::Loop* SirenLoop(const std::string& name) const;
    void StartSirenWait(const std::string& loopName, const Timestamp& now);
    void FollowDoubleTone(const SpectrumTransform& transform, const Timestamp& now);
    void RaiseSiren(const std::optional<SirenSignal>& signal, const Timestamp& now);

    DetectorClock& mClock;
    SpectrogramPainter& mPainter;
    AlarmSink& mAlarms;
    std::atomic<bool>& mRestartRequested;
    CaptureRestarter* mController = nullptr;
    std::function<void()> mWatchdogStarter;
    bool mFirstBlock = true;

    DetectorSettings mSettings;
    std::vector<LoopEntry> mLoops;
    int mColumn = 0;

    int mCandidateCount = 0;
    std::array<int, kMaxCandidates> mAgnitudes{};
    std::array<int, kMaxCandidates> mFrequencies{};
    std::array<int, kMaxCandidates> mBins{};
    std::array<std::uint64_t, kMaxCandidates> mKeys{};
    int mSize = 0;        // transform size of the last block
    int mSampleRate = 0;  // and its sample rate
    bool mCandidatePlotted = false;
    bool mAtchPlotted = false;

    // Only made when a loop waits for the double tone: other installations' blocks cost one
    // test more.
    std::unique_ptr<DoubleToneDetector> mDoubleTone;
    std::vector<DoubleToneSetup::Loop> mSirenLoops;
    struct SirenWait {
        std::string loop;
        Timestamp callEnd;
    };
    std::optional<SirenWait> mSirenWait;
};

}  // namespace pagora
