#pragma once
// The tone-sequence detector. Once per captured block it picks the tone candidates out of the
// spectrum, advances every loop tone by tone, raises an alarm when a loop's whole sequence has
// been heard, paints one column pair of the spectrogram and carries out a pending capture
// restart. Runs only on the capture worker thread, under the capture lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "monitor/core/Configuration.h"
#include "monitor/core/DetectorPorts.h"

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
    void SetController(CaptureRestarter* controller) { controller_ = controller; }
    // Called once, on this analyzer's first AnalyzeBlock. The monitor keeps one analyzer for
    // the life of the process, so its watchdogs start once per process.
    void SetWatchdogStarter(std::function<void()> starter) {
        watchdogStarter_ = std::move(starter);
    }

    // One captured block, after transform.Compute().
    void AnalyzeBlock(const SpectrumTransform& transform);

    // A reloaded configuration, between two blocks (same thread or capture lock as
    // AnalyzeBlock). A loop whose name and tones are unchanged keeps its progress and its
    // hold-off, so a sequence being heard right now still alarms; a loop that changed starts
    // afresh but keeps its hold-off, so a reload never repeats an alarm just raised.
    void ReplaceConfiguration(const Configuration& configuration);

    const DetectorSettings& Settings() const { return settings_; }
    const std::vector<LoopEntry>& Loops() const { return loops_; }
    int LoopCount() const { return static_cast<int>(loops_.size()); }
    int Column() const { return column_; }
    // Candidates of the last block, weakest first.
    int CandidateCount() const { return candidateCount_; }
    int CandidateMagnitude(int i) const { return magnitudes_[i]; }
    int CandidateFrequency(int i) const { return frequencies_[i]; }
    int CandidateBin(int i) const { return bins_[i]; }

    // Colour of a candidate of magnitude m in the spectrogram.
    static Rgb MagnitudeColour(int magnitude);

private:
    void PickCandidates(const SpectrumTransform& transform, int height);
    void SortCandidates();
    void Age(const Timestamp& now);
    void Match(const Timestamp& now, int height);
    void Plot(int bin, Rgb colour, int height);

    DetectorClock& clock_;
    SpectrogramPainter& painter_;
    AlarmSink& alarms_;
    std::atomic<bool>& restartRequested_;
    CaptureRestarter* controller_ = nullptr;
    std::function<void()> watchdogStarter_;
    bool firstBlock_ = true;

    DetectorSettings settings_;
    std::vector<LoopEntry> loops_;
    int column_ = 0;

    int candidateCount_ = 0;
    std::array<int, kMaxCandidates> magnitudes_{};
    std::array<int, kMaxCandidates> frequencies_{};
    std::array<int, kMaxCandidates> bins_{};
    std::array<std::uint64_t, kMaxCandidates> keys_{};
    int size_ = 0;        // transform size of the last block
    int sampleRate_ = 0;  // and its sample rate
    bool candidatePlotted_ = false;
    bool matchPlotted_ = false;
};

}  // namespace pagora
