/*
 * Simulates a sound card for tests. The backend's Open hands out a device and remembers a plain
 * pointer to it; the device queues buffers in Add, and FillOne completes the oldest one and sets
 * the event given at opening. Reset returns whatever is still queued, and Close makes the backend
 * forget the device. FakeProducer does the filling from its own thread through WithDevice. That
 * path locks the backend first and the device second; Close calls the backend without holding the
 * device's lock, so the order is never reversed.
 */
#pragma once
// A capture device below the capture ring's seam: the test decides which formats exist, what an
// open answers, and when buffers are filled (by hand, or by a producer thread).

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "monitor/engine/AudioBackend.h"
#include "monitor/engine/WorkerThread.h"
#include "tests/support/WaitUntil.h"

namespace pagora::test {

// Declared ahead because the device holds a reference to it; the device functions that call the
// backend are defined after both classes are complete.
class FakeAudioBackend;

class FakeCaptureDevice final : public CaptureDevice {
public:
    FakeCaptureDevice(FakeAudioBackend& backend, AutoResetEvent& notify)
        : mBackend(backend), mNotify(notify) {}
    ~FakeCaptureDevice() override;

    // The flags are set before the buffer enters the queue. Were it queued first, a producer
    // thread could fill it at once and this function would then wipe out its done mark.
    void Add(CaptureBuffer& buffer) override {
        buffer.recorded.store(0);
        buffer.done.store(false);
        buffer.queued.store(true, std::memory_order_release);
        std::lock_guard<std::mutex> lock(mMutex);
        mQueue.push_back(&buffer);
        // Entries are never removed here, so a buffer queued again appears again.
        mQueuedOrder.push_back(&buffer);
    }
    bool Begin() override {
        mBegun = true;
        return true;
    }
    // Takes the queue in one swap under the lock, so no FillOne can complete the same buffer as
    // well. The buffers come back done with recorded still at 0 from Add, meaning finished but
    // empty. The event is set even when nothing was queued.
    void Reset() override {
        std::deque<CaptureBuffer*> queue;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            queue.swap(mQueue);
            ++mResets;
        }
        for (CaptureBuffer* buffer : queue) {
            buffer->queued.store(false, std::memory_order_release);
            buffer->done.store(true, std::memory_order_release);
        }
        mNotify.Set();
    }
    int Close() override;

    // Fills the oldest queued buffer with `fill` and marks it done; false when none is queued.
    bool FillOne(unsigned char fill, bool signal = true) {
        // The buffer is removed from the queue under the lock and filled outside it; from then on
        // no other call can pick it.
        CaptureBuffer* buffer = nullptr;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mQueue.empty()) return false;
            buffer = mQueue.front();
            mQueue.pop_front();
        }
        std::memset(buffer->data, fill, static_cast<std::size_t>(buffer->length));
        // The data and the count are written before the release store to done, so a reader that
        // sees done with an acquire load sees both.
        buffer->recorded.store(buffer->length);
        buffer->queued.store(false, std::memory_order_release);
        buffer->done.store(true, std::memory_order_release);
        // With signal false the buffer is done but nobody is woken; Signal() can do that later.
        if (signal) mNotify.Set();
        return true;
    }
    void Signal() { mNotify.Set(); }
    std::size_t QueuedCount() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mQueue.size();
    }
    // Data pointers in the order they were queued.
    std::vector<const unsigned char*> QueuedOrder() {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<const unsigned char*> order;
        for (CaptureBuffer* buffer : mQueuedOrder) order.push_back(buffer->data);
        return order;
    }
    bool Begun() const { return mBegun; }

private:
    // Close calls into the backend, so the backend must outlive its devices.
    FakeAudioBackend& mBackend;
    AutoResetEvent& mNotify;
    std::mutex mMutex;
    std::deque<CaptureBuffer*> mQueue;
    std::vector<CaptureBuffer*> mQueuedOrder;
    int mResets = 0;
    bool mBegun = false;
    // Lets Close run twice, once by hand and once from the destructor, while the backend counts
    // one closing.
    bool mClosed = false;
};

class FakeAudioBackend final : public AudioBackend {
public:
    bool SupportsFormat(const PcmFormat& format) override {
        std::lock_guard<std::mutex> lock(mMutex);
        // A format is supported unless Unsupport listed exactly this rate, channel count and
        // sample size.
        return mUnsupported.count({format.sampleRate, format.channels, format.bitsPerSample}) == 0;
    }
    int Open(const PcmFormat& format, AutoResetEvent& notify,
             std::unique_ptr<CaptureDevice>& device) override {
        std::lock_guard<std::mutex> lock(mMutex);
        // Counted before the result is checked, so Opens() includes failed attempts. After a
        // failure the caller's device pointer is left as it was.
        ++mOpens;
        if (mOpenResult != 0) return mOpenResult;
        mLastFormat = format;
        auto fake = std::make_unique<FakeCaptureDevice>(*this, notify);
        // The caller owns the device; this pointer only observes it and is cleared by Closed.
        mDevice = fake.get();
        device = std::move(fake);
        ++mOpenDevices;
        return 0;
    }
    std::string ErrorText(int code) override {
        // The 200 extra characters give callers an error text of more than 200 characters to cope
        // with.
        return "Fehlercode " + std::to_string(code) + std::string(200, 'x');
    }
    bool DeviceExists() override { return mExists; }

    void Unsupport(int rate, int channels, int bits) {
        std::lock_guard<std::mutex> lock(mMutex);
        mUnsupported.insert({rate, channels, bits});
    }
    void SetOpenResult(int result) {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpenResult = result;
    }
    int Opens() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOpens;
    }
    int OpenDevices() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOpenDevices;
    }
    PcmFormat LastFormat() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLastFormat;
    }
    // The device of the latest successful open while it is open, else null. Tests that fill
    // buffers from another thread go through WithDevice.
    FakeCaptureDevice* Device() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mDevice;
    }
    // Runs the action with the backend locked, so a device being closed waits in Closed and cannot
    // vanish meanwhile. The action must therefore not close the device or call the backend's
    // locking methods: the mutex is not recursive. Returns false when no device is open.
    template <typename F>
    bool WithDevice(F&& action) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mDevice) return false;
        return action(*mDevice);
    }
    void Closed(FakeCaptureDevice* device) {
        std::lock_guard<std::mutex> lock(mMutex);
        // An older device may close after a newer one was opened; the newer one's pointer must
        // then stay.
        if (mDevice == device) mDevice = nullptr;
        --mOpenDevices;
    }
    bool mExists = true;

private:
    std::mutex mMutex;
    std::set<std::tuple<int, int, int>> mUnsupported;
    int mOpenResult = 0;
    int mOpens = 0;
    int mOpenDevices = 0;
    PcmFormat mLastFormat;
    FakeCaptureDevice* mDevice = nullptr;
};

inline FakeCaptureDevice::~FakeCaptureDevice() { Close(); }

inline int FakeCaptureDevice::Close() {
    if (!mClosed) {
        mClosed = true;
        mBackend.Closed(this);
    }
    return 0;
}

// Fills a buffer of whatever device is open every `period`, like a sound card, until paused or
// destroyed. The fill byte counts up so tests can follow the order.
class FakeProducer {
public:
    // The backend is captured by reference and must outlive the producer.
    FakeProducer(FakeAudioBackend& backend, std::chrono::milliseconds period)
        : mThread([this, &backend, period](std::stop_token stop) {
              unsigned char fill = 1;
              while (!stop.stop_requested()) {
                  if (!mPaused.load()) {
                      if (backend.WithDevice(
                              [&](FakeCaptureDevice& device) { return device.FillOne(fill); })) {
                          // Advances only after a successful fill, so pauses and empty queues
                          // leave no gap in the sequence. After 255 it wraps to 0.
                          ++fill;
                          mFilled.fetch_add(1);
                      }
                  }
                  std::this_thread::sleep_for(period);
              }
          }) {}
    void Pause(bool paused) { mPaused.store(paused); }
    int Filled() const { return mFilled.load(); }

private:
    std::atomic<bool> mPaused{false};
    std::atomic<int> mFilled{0};
    // Declared last so that both atomics exist before the thread starts. On destruction it goes
    // first, requesting a stop and joining, which can take one period of sleep.
    std::jthread mThread;
};

}  // namespace pagora::test
