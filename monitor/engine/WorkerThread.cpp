/*
 * Starts a thread on Resume, asks it to stop through a counter plus Wake, and waits for its end
 * only up to a limit. The end is reported through a shared control block, not through the thread
 * object, so the wait can time out. The event and the lock here are independent of the thread
 * class.
 */
#include "monitor/engine/WorkerThread.h"

namespace pagora {

void AutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSignalled = true;
    }
    mCondition.notify_one();
}

void AutoResetEvent::Wait() {
    std::unique_lock<std::mutex> lock(mMutex);
    mCondition.wait(lock, [this] { return mSignalled; });
    // Cleared under the same lock that saw it set, so one Set lets one waiter through.
    mSignalled = false;
}

bool AutoResetEvent::WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mCondition.wait_for(lock, limit, [this] { return mSignalled; })) {
        return false;
    }
    mSignalled = false;
    return true;
}

void CaptureMutex::lock() {
    mMutex.lock();
    ++mDepth;
}

bool CaptureMutex::try_lock() {
    if (!mMutex.try_lock()) {
        return false;
    }
    ++mDepth;
    return true;
}

void CaptureMutex::unlock() {
    // After two nested locks the first unlock takes the depth from 2 to 1 and leaves the queue
    // alone. The second empties it into this local list, so the actions run unlocked and may take
    // the lock again.
    std::vector<std::function<void()>> deferred;
    if (--mDepth == 0) {
        deferred.swap(mDeferred);
    }
    mMutex.unlock();
    for (std::function<void()>& action : deferred) {
        action();
    }
}

void CaptureMutex::AfterRelease(std::function<void()> action) {
    mDeferred.push_back(std::move(action));
}

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() {
    // Derived classes release the thread in their destructors; this only covers a thread that
    // was never started.
    if (mThread.joinable()) {
        mThread.detach();
    }
}

void WorkerThread::Resume() {
    if (mThread.joinable()) {
        return;
    }
    // The thread holds its own share of the control block, which therefore outlives this object if
    // the thread is detached.
    auto end = mControl;
    mThread = std::thread([this, end] {
        OnStart();
        Run();
        {
            std::lock_guard<std::mutex> lock(end->mutex);
            end->ended = true;
        }
        end->condition.notify_all();
    });
}

bool WorkerThread::Shutdown(std::uint32_t limitMs) {
    // Counted before the wake-up, so the woken thread already finds the request.
    mControl->stopRequests.fetch_add(1, std::memory_order_acq_rel);
    Wake();
    if (!mThread.joinable()) {
        return true;
    }
    std::unique_lock<std::mutex> lock(mControl->mutex);
    // An end reported before the wait began satisfies the condition at once.
    return mControl->condition.wait_for(lock, std::chrono::milliseconds(limitMs),
                                        [this] { return mControl->ended; });
}

bool WorkerThread::Ended() const {
    if (!mThread.joinable()) {
        return true;
    }
    std::lock_guard<std::mutex> lock(mControl->mutex);
    return mControl->ended;
}

void WorkerThread::ReleaseThread() {
    if (!mThread.joinable()) {
        return;
    }
    if (Ended()) {
        // Run has returned by now, so the join is brief.
        mThread.join();
    } else {
        mThread.detach();
    }
}

}  // namespace pagora
