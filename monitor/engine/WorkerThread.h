#pragma once
// A thread that is created first and started later, with a stop counter and a bounded wait for
// its end; plus the auto-reset event the capture device and the worker share.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pagora {

// Signals merge while nobody waits: one Wait consumes every Set that came before it.
class AutoResetEvent {
public:
    void Set();
    void Wait();
    // False when the time ran out without a signal.
    bool WaitFor(std::chrono::milliseconds limit);

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mSignalled = false;
};

// A recursive lock that can defer work until its outermost holder lets go: messages raised
// while it is held are shown only after it is released, so a modal box never runs under it.
// Usable with std::lock_guard and std::unique_lock.
class CaptureMutex {
public:
    void lock();
    bool try_lock();
    void unlock();
    // Queues an action for the moment the outermost hold ends (run on that thread, unlocked).
    // Only while holding the lock.
    void AfterRelease(std::function<void()> action);

private:
    std::recursive_mutex mMutex;
    int mDepth = 0;
    std::vector<std::function<void()>> mDeferred;
};

class WorkerThread {
public:
    WorkerThread();
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread (it is created "suspended": nothing runs before this call). Once only.
    void Resume();
    // One more stop request, a wake-up, then a wait of at most limitMs for the thread's end.
    // True when the thread has ended (or was never resumed).
    bool Shutdown(std::uint32_t limitMs = 2000);
    bool Ended() const;

protected:
    virtual void OnStart() {}
    virtual void Run() = 0;
    virtual void Wake() = 0;
    // Shared with the thread, so a thread left running after its object is gone can still see
    // its stop requests.
    struct Control {
        std::atomic<int> stopRequests{0};
        std::mutex mutex;
        std::condition_variable condition;
        bool ended = false;
    };
    int StopRequests() const { return mControl->stopRequests.load(std::memory_order_acquire); }
    std::shared_ptr<Control> ThreadControl() const { return mControl; }
    // Derived destructors call this first: joins the thread when it has ended, otherwise leaves
    // it running detached (see CaptureWorker for how its state stays alive).
    void ReleaseThread();

private:
    std::shared_ptr<Control> mControl = std::make_shared<Control>();
    std::thread mThread;
};

}  // namespace pagora
