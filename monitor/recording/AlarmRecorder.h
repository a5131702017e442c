#pragma once
// The announcement after an alarm's tones, kept as a file. The capture worker copies each block
// into a bounded ring (Push) and names each alarm (AlarmStarted); both return at once and never
// wait for the disk. A thread of its own cuts, resamples, encodes and writes the recording,
// then applies the retention. A failing disk or encoder costs only the recording: the failure
// is handed to a callback, never thrown at the capture.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/recording/RecordingCut.h"
#include "monitor/recording/RecordingFile.h"
#include "monitor/recording/RecordingRing.h"
#include "settings/RecordingSettings.h"

namespace pagora {

struct RecordingDone {
    std::string loop;  // Windows-1252, as the detector named it
    std::chrono::system_clock::time_point alarmTime;
    std::string path;
    std::string fileName;
    double seconds = 0.0;
    double peakDbfs = 0.0;  // of the whole recording; -120 for digital silence
};

struct RecordingFailure {
    std::string loop;
    std::chrono::system_clock::time_point alarmTime;
    std::string sentence;  // German, UTF-8, for the journal and the fault `recording`
};

struct AlarmRecorderOptions {
    std::string folder;  // made when missing (0750)
    RecordingSettings settings{};
    double preRollSeconds = 1.0;  // kept before the alarm's first tone
    // The most an alarm may look back (its second before the tones and the tones themselves).
    // The writer stays this far behind the capture, so that a next alarm can end a recording
    // exactly where its own begins.
    double lookBackSeconds = 3.0;
    // Room for the writer to fall behind (a slow disk) before the recording is lost.
    double slackSeconds = 8.0;
    int highestRate = 48000;  // the ring is sized for it
    std::chrono::milliseconds pollPeriod{100};
    std::chrono::milliseconds prunePeriod{std::chrono::hours(1)};  // retention while idle
    std::function<void(const RecordingDone&)> done;
    std::function<void(const RecordingFailure&)> failed;
};

class AlarmRecorder {
public:
    explicit AlarmRecorder(AlarmRecorderOptions options);
    // Finishes the recording under way with the sound that has arrived, then ends the thread.
    ~AlarmRecorder();
    AlarmRecorder(const AlarmRecorder&) = delete;
    AlarmRecorder& operator=(const AlarmRecorder&) = delete;

    // Capture thread: one block of values of the capture (full scale `fullScale`) at `rate`.
    void Push(const double* values, int count, double fullScale, int rate);
    void Push(const float* samples, int count, int rate);

    // Capture thread, between two pushes: an alarm was recognised now; its tones took about
    // `toneSeconds` before this moment. Ends a recording under way where this one begins.
    void AlarmStarted(const std::string& loop, std::chrono::system_clock::time_point alarmTime,
                      double toneSeconds);

    // Settings from a reload: level, hang, length and retention for recordings started later.
    void SetSettings(const RecordingSettings& settings);

    // Recordings finished or lost so far (done and failed callbacks returned).
    std::uint64_t Completed() const;
    // Samples the writer thread has still to take (0 while it records nothing): how far it is
    // behind the capture, its look-back included.
    std::uint64_t Backlog() const;
    // For a capture read from a file, far faster than the writer: waits until the writer is at
    // most `samples` behind. The monitor's capture never calls it.
    void WaitUntilBehindAtMost(std::uint64_t samples);

private:
    struct Start {
        std::string loop;
        std::chrono::system_clock::time_point alarmTime;
        std::uint64_t from = 0;
        std::uint64_t alarmAt = 0;
        int rate = 0;
        std::uint64_t dropped = 0;  // the ring's count when it began
        RecordingSettings settings{};
    };
    class Session {
    public:
        Session(const Start& begun, const CutRules& rules)
            : start(begun), cut(rules, begun.from, begun.alarmAt) {}
        Start start;
        RecordingCut cut;
        RecordingFile file;
        std::string path;
    };

    bool Wanted() const;
    void Prune(const RecordingSettings& rules) const;
    void Run();
    void Work(bool draining);
    std::string FileNameFor(const Start& start) const;

    AlarmRecorderOptions mOptions;
    RecordingRing mRing;
    int mRate = 0;                      // capture thread only
    std::atomic<bool> mEnabled{false};  // off: the capture's blocks are not even copied

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mProgress;  // the writer moved on
    std::deque<Start> mStarts;
    RecordingSettings mSettings;
    bool mStopping = false;
    bool mHeld = false;
    std::uint64_t mCompleted = 0;
    std::optional<Session> mSession;  // the writer thread's
    std::vector<float> mChunk = std::vector<float>(4096);
    std::thread mThread;
};

}  // namespace pagora
