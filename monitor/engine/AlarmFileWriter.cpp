/*
 * Runs posted jobs one at a time, in order, on a detached thread. The thread and the owner share
 * one State, whose queue and flags are guarded by its mutex. On destruction stop is set, the
 * thread drains the queue, and ended reports back to the waiting destructor.
 */
#include "monitor/engine/AlarmFileWriter.h"

#include <thread>

#include "monitor/engine/ProgressCheck.h"

namespace pagora {

void JobDone::Set() {
    {
        std::lock_guard lock(mMutex);
        mDone = true;
    }
    mChanged.notify_all();
}

bool JobDone::WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mMutex);
    // The predicate makes a Set that came before the wait count at once, so no wakeup is lost.
    return mChanged.wait_for(lock, limit, [this] { return mDone; });
}

struct AlarmFileWriter::State {
    std::shared_ptr<ProgressPart> part;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool stop = false;
    bool ended = false;  // the thread is through
};

namespace {

void RunJobs(const std::shared_ptr<AlarmFileWriter::State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->stop || !state->jobs.empty(); });
        if (state->jobs.empty()) break;  // stopped, and everything is written
        std::function<void()> job = std::move(state->jobs.front());
        state->jobs.pop_front();
        // Jobs run unlocked, so Post gets the mutex even while a job is stuck in a slow sync.
        lock.unlock();
        {
            ProgressStep step(state->part.get());
            try {
                job();
            } catch (...) {
                // A job that failed to build its text costs that job only.
            }
        }
        lock.lock();
    }
    state->ended = true;
    state->changed.notify_all();
}

}  // namespace

AlarmFileWriter::AlarmFileWriter(std::shared_ptr<ProgressPart> part)
    : mState(std::make_shared<State>()) {
    mState->part = std::move(part);
    std::thread([state = mState] { RunJobs(state); }).detach();
}

AlarmFileWriter::~AlarmFileWriter() {
    std::unique_lock lock(mState->mutex);
    mState->stop = true;
    mState->changed.notify_all();
    // If the 2 s run out, the thread's own shared_ptr keeps State alive for it.
    mState->changed.wait_for(lock, std::chrono::seconds(2), [this] { return mState->ended; });
}

void AlarmFileWriter::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mState->mutex);
        mState->jobs.push_back(std::move(job));
    }
    mState->changed.notify_all();
}

}  // namespace pagora
