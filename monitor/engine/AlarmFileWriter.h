#pragma once
// The thread that writes for the alarms: the line in PagoraLog.txt, the alarm queue's lines and
// the journal lines of an alarm, each synced, in the order they were handed over. The capture
// worker only hands over (it never waits for a disk, the journal or a process), and a launcher
// waits for its alarm's line before its sender starts.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace pagora {

class ProgressPart;

// Set once a job is through; a launcher waits for it, boundedly.
class JobDone {
public:
    void Set();
    bool WaitFor(std::chrono::milliseconds limit);

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mDone = false;
};

class AlarmFileWriter {
public:
    // part: the writer's step for the service watchdog (null: none).
    explicit AlarmFileWriter(std::shared_ptr<ProgressPart> part = nullptr);
    // Runs what was handed over first, waiting at most 2 s; a writer stuck in a disk is left
    // to end with the process.
    ~AlarmFileWriter();
    AlarmFileWriter(const AlarmFileWriter&) = delete;
    AlarmFileWriter& operator=(const AlarmFileWriter&) = delete;

    // Any thread; never waits for the job. A job that throws is dropped.
    void Post(std::function<void()> job);

    struct State;

private:
    std::shared_ptr<State> mState;
};

}  // namespace pagora
