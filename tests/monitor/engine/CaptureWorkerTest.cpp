#include "monitor/engine/CaptureWorker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/MessageReporter.h"
#include "detector/SpectrumTransform.h"
#include "monitor/engine/CaptureRing.h"
#include "tests/monitor/engine/FakeAudioBackend.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using test::FakeAudioBackend;
using test::FakeProducer;
using test::WaitUntil;

// Records the newest sample of every analysed block (the fill byte of its buffer).
class RecordingAnalyzer final : public BlockAnalyzer {
public:
    void AnalyzeBlock(const SpectrumTransform& transform) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mLastSamples.push_back(transform.Window()[transform.Size() - 1]);
        mSizes.push_back(transform.Size());
        if (mOnBlock) mOnBlock();
    }
    std::vector<double> LastSamples() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLastSamples;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLastSamples.size();
    }
    std::function<void()> mOnBlock;  // set before the worker runs

private:
    std::mutex mMutex;
    std::vector<double> mLastSamples;
    std::vector<int> mSizes;
};

class CountingDrawer final : public WaveformDrawer {
public:
    void Draw(const SpectrumTransform&) override { mDraws.fetch_add(1); }
    std::atomic<int> mDraws{0};
};

// Records every message; optionally checks from another thread that CaptureLock is free while
// the message is shown.
class RecordingReporter final : public MessageReporter {
public:
    void Show(const std::string& caption, const std::string& text, MessageIcon) override {
        bool lockFree = true;
        if (mLock) {
            std::thread probe([&] {
                lockFree = mLock->try_lock();
                if (lockFree) mLock->unlock();
            });
            probe.join();
        }
        std::lock_guard<std::mutex> lock(mMutex);
        mMessages.push_back(caption + "|" + text);
        mLockFreeEachTime = mLockFreeEachTime && lockFree;
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMessages;
    }
    bool LockFreeEachTime() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLockFreeEachTime;
    }
    CaptureMutex* mLock = nullptr;

private:
    std::mutex mMutex;
    std::vector<std::string> mMessages;
    bool mLockFreeEachTime = true;
};

class StateLog {
public:
    void operator()(bool running) {
        std::lock_guard<std::mutex> lock(mMutex);
        mChanges.push_back(running);
    }
    std::vector<bool> Changes() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mChanges;
    }

private:
    std::mutex mMutex;
    std::vector<bool> mChanges;
};

const std::string kBusy =
    "Recorder|Fehler: Ihre Soundkarte wird zur Zeit von einer anderen Anwendung verwendet.\n"
    "Beenden Sie diese Anwendung und starten Sie Zelvano Pagora erneut.";

struct Rig {
    FakeAudioBackend backend;
    RecordingAnalyzer analyzer;
    CountingDrawer drawer;
    RecordingReporter reporter;
    StateLog states;
    std::unique_ptr<CaptureWorker> worker;

    explicit Rig(CaptureTimings timings = {}, int hop = 64, int rate = 11025, int points = 256) {
        worker = std::make_unique<CaptureWorker>(drawer, analyzer, hop, rate, points, backend,
                                                 reporter, timings);
        reporter.mLock = &worker->CaptureLock();
        worker->SetCaptureStateHandler([this](bool running) { states(running); });
    }
    ~Rig() {
        if (worker) {
            EXPECT_TRUE(worker->Shutdown());
        }
    }
};

// ReadSample16 of a buffer filled with byte b.
double Sample16(unsigned char b) { return static_cast<std::int16_t>(b | (b << 8)); }

TEST(CaptureWorkerTest, HandlesEveryDoneBufferOnOneWakeUpInOrder) {
    Rig rig;
    rig.worker->Resume();
    ASSERT_TRUE(rig.worker->Start());
    // Three buffers complete while the worker sleeps; one signal for all of them.
    ASSERT_TRUE(rig.backend.WithDevice([](test::FakeCaptureDevice& d) {
        return d.FillOne(1, false) && d.FillOne(2, false) && d.FillOne(3, false);
    }));
    rig.backend.Device()->Signal();
    ASSERT_TRUE(WaitUntil([&] { return rig.analyzer.Count() == 3; }));
    EXPECT_EQ(rig.analyzer.LastSamples(),
              (std::vector<double>{Sample16(1), Sample16(2), Sample16(3)}));
    EXPECT_TRUE(WaitUntil([&] { return rig.drawer.mDraws.load() == 3; }));
    EXPECT_EQ(rig.worker->BuffersProcessed(), 3u);
}

TEST(CaptureWorkerTest, KeepsUpWithAProducerAcrossTheRing) {
    Rig rig;
    rig.worker->Resume();
    ASSERT_TRUE(rig.worker->Start());
    FakeProducer producer(rig.backend, 1ms);
    ASSERT_TRUE(WaitUntil([&] { return rig.analyzer.Count() >= 40; }));
    producer.Pause(true);
    // Buffers arrive in the order the device filled them: the fill byte counts up by one.
    const std::vector<double> samples = rig.analyzer.LastSamples();
    for (std::size_t i = 1; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i], Sample16(static_cast<unsigned char>(i + 1))) << i;
    }
}

// At 8 bits the detector gets the narrowed samples while the level and the recordings' tap get
// the device's 16: faint sound keeps its level.
TEST(CaptureWorkerTest, AtEightBitsLevelAndTapSeeTheDevicesSixteen) {
    struct Case {
        unsigned char fill;  // every byte of the 16-bit buffer
        double detector;     // what the detector's window holds: (narrowed byte - 128) * 64
        double tapped;       // the 16-bit sample
    };
    const Case cases[] = {{0x00, 0.0, 0.0},
                          {0x01, 64.0, 257.0},
                          {0xFF, -64.0, -1.0},
                          {0x80, -8192.0, -32640.0},
                          {0x7F, 8128.0, 32639.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fill));
        Rig rig;
        std::mutex mutex;
        std::vector<double> tapped;
        double fullScale = 0.0;
        rig.worker->SetBlockTap([&](const double* values, int count, double scale, int) {
            std::lock_guard<std::mutex> lock(mutex);
            tapped.assign(values, values + count);
            fullScale = scale;
        });
        ASSERT_TRUE(rig.worker->Reconfigure(64, 11025, 256, 8));
        rig.worker->Resume();
        ASSERT_TRUE(rig.worker->Start());
        ASSERT_TRUE(
            rig.backend.WithDevice([&](test::FakeCaptureDevice& d) { return d.FillOne(c.fill); }));
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !tapped.empty();
        }));
        EXPECT_EQ(rig.analyzer.LastSamples(), std::vector<double>{c.detector});
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(fullScale, 32768.0);
            EXPECT_EQ(tapped, std::vector<double>(64, c.tapped));
        }
        const LevelTotals level = rig.worker->TakeLevel();
        EXPECT_EQ(level.samples, 64);
        EXPECT_DOUBLE_EQ(level.high, c.tapped / 32768.0);
    }
}

TEST(CaptureWorkerTest, ReconfigureCases) {
    // Same values: nothing happens, the device stays open.
    {
        Rig rig;
        ASSERT_TRUE(rig.worker->Start());
        EXPECT_TRUE(rig.worker->Reconfigure(64, 11025, 256, 16));
        EXPECT_EQ(rig.backend.Opens(), 1);
        EXPECT_TRUE(rig.worker->CaptureRunning());
    }
    // Width only while capturing: stopped, rebuilt as 8 bit (the device still gives 16),
    // started again.
    {
        Rig rig;
        ASSERT_TRUE(rig.worker->Start());
        EXPECT_TRUE(rig.worker->Reconfigure(64, 11025, 256, 8));
        EXPECT_EQ(rig.backend.Opens(), 2);
        EXPECT_EQ(rig.backend.OpenDevices(), 1);
        EXPECT_EQ(rig.backend.LastFormat().bitsPerSample, 16);
        EXPECT_TRUE(rig.worker->CaptureRunning());
        EXPECT_EQ(rig.worker->TransformShape(), std::make_pair(256, 11025));
    }
    // While stopped: rebuilt, still stopped.
    {
        Rig rig;
        EXPECT_TRUE(rig.worker->Reconfigure(1472, 44100, 2048, 8));
        EXPECT_EQ(rig.backend.Opens(), 0);
        EXPECT_FALSE(rig.worker->CaptureRunning());
        EXPECT_EQ(rig.worker->TransformShape(), std::make_pair(2048, 44100));
    }
    // The restart after a rebuild fails: false, and the capture ring's message after the lock.
    {
        Rig rig;
        ASSERT_TRUE(rig.worker->Start());
        rig.backend.SetOpenResult(-EBUSY);
        EXPECT_FALSE(rig.worker->Reconfigure(128, 11025, 256, 16));
        EXPECT_EQ(rig.reporter.Messages(), std::vector<std::string>{kBusy});
        EXPECT_TRUE(rig.reporter.LockFreeEachTime());
    }
    // A rebuild that throws: "Unknown", capture stays stopped (not even the watch restarts
    // it), the old settings stay usable.
    {
        Rig rig(CaptureTimings{20ms, 20ms, 5ms});
        rig.worker->Resume();
        ASSERT_TRUE(rig.worker->Start());
        EXPECT_FALSE(rig.worker->Reconfigure(64, 11025, -256, 16));
        EXPECT_EQ(rig.reporter.Messages(), std::vector<std::string>{"Exception|Unknown"});
        EXPECT_EQ(rig.worker->TransformShape(), std::make_pair(256, 11025));
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(rig.worker->CaptureRunning());
        EXPECT_EQ(rig.backend.Opens(), 1);
    }
}

TEST(CaptureWorkerTest, StartMessageIsShownAfterTheLockIsReleased) {
    Rig rig;
    rig.backend.SetOpenResult(-EBUSY);
    {
        // Even when the caller holds the lock itself, the message waits for the outermost release.
        std::lock_guard<CaptureMutex> held(rig.worker->CaptureLock());
        EXPECT_FALSE(rig.worker->Start());
        EXPECT_TRUE(rig.reporter.Messages().empty());
    }
    EXPECT_EQ(rig.reporter.Messages(), std::vector<std::string>{kBusy});
    EXPECT_TRUE(rig.reporter.LockFreeEachTime());
}

TEST(CaptureWorkerTest, RestartFromInsideThePipeline) {
    Rig rig;
    std::atomic<int> restarts{0};
    rig.analyzer.mOnBlock = [&] {
        if (restarts.load() == 0) {
            restarts.fetch_add(1);
            EXPECT_TRUE(rig.worker->Restart());  // lock taken again on the same thread
        }
    };
    rig.worker->Resume();
    ASSERT_TRUE(rig.worker->Start());
    FakeProducer producer(rig.backend, 1ms);
    ASSERT_TRUE(WaitUntil([&] { return rig.analyzer.Count() >= 10; }));
    EXPECT_EQ(restarts.load(), 1);
    EXPECT_EQ(rig.backend.Opens(), 2);
}

TEST(CaptureWorkerTest, SilentDeviceIsRestartedAndOutageReportedOnce) {
    Rig rig(CaptureTimings{100ms, 150ms, 10ms});
    rig.worker->Resume();
    ASSERT_TRUE(rig.worker->Start());
    FakeProducer producer(rig.backend, 2ms);
    ASSERT_TRUE(WaitUntil([&] { return rig.analyzer.Count() >= 5; }));

    // The device stops delivering and cannot be opened again for a while.
    rig.backend.SetOpenResult(-EBUSY);
    producer.Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return rig.backend.Opens() >= 4; }));
    EXPECT_EQ(rig.states.Changes(), std::vector<bool>{false});
    EXPECT_EQ(rig.reporter.Messages(), std::vector<std::string>{kBusy}) << "once per outage";
    EXPECT_TRUE(rig.reporter.LockFreeEachTime());

    // The device comes back: capture runs again and the window hears of it.
    rig.backend.SetOpenResult(0);
    producer.Pause(false);
    ASSERT_TRUE(WaitUntil([&] { return rig.states.Changes().size() == 2; }));
    EXPECT_EQ(rig.states.Changes(), (std::vector<bool>{false, true}));
    const std::size_t before = rig.analyzer.Count();
    EXPECT_TRUE(WaitUntil([&] { return rig.analyzer.Count() > before + 5; }));

    // A second outage is reported again.
    rig.backend.SetOpenResult(-EBUSY);
    producer.Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return rig.reporter.Messages().size() == 2; }));
    EXPECT_EQ(rig.states.Changes(), (std::vector<bool>{false, true, false}));
}

TEST(CaptureWorkerTest, StoppedOrUnwatchedCaptureIsLeftAlone) {
    Rig rig(CaptureTimings{50ms, 50ms, 10ms});
    rig.worker->Resume();
    ASSERT_TRUE(rig.worker->Start());
    rig.worker->Stop();
    const int opens = rig.backend.Opens();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rig.backend.Opens(), opens) << "the alarm function is off: no restarts";
    EXPECT_TRUE(rig.states.Changes().empty());
}

TEST(CaptureWorkerTest, WatchRetriesAFailedFirstStartQuietly) {
    Rig rig(CaptureTimings{50ms, 80ms, 10ms});
    rig.worker->Resume();
    rig.backend.SetOpenResult(-EBUSY);
    EXPECT_FALSE(rig.worker->Start());
    ASSERT_EQ(rig.reporter.Messages().size(), 1u);
    rig.worker->Watch(true);
    ASSERT_TRUE(WaitUntil([&] { return rig.backend.Opens() >= 3; }));
    EXPECT_EQ(rig.reporter.Messages().size(), 1u) << "the user has seen this outage's message";
    rig.backend.SetOpenResult(0);
    FakeProducer producer(rig.backend, 2ms);
    ASSERT_TRUE(WaitUntil([&] { return rig.states.Changes() == std::vector<bool>{true}; }));
    EXPECT_TRUE(rig.worker->CaptureRunning());
}

TEST(CaptureWorkerTest, ShutdownCases) {
    // Never resumed: nothing to wait for.
    {
        Rig rig;
        EXPECT_TRUE(rig.worker->Shutdown());
    }
    // Idle thread: ends at once.
    {
        Rig rig;
        rig.worker->Resume();
        EXPECT_TRUE(rig.worker->Shutdown(2000));
        EXPECT_TRUE(rig.worker->Ended());
    }
}

TEST(CaptureWorkerTest, WorkerStuckAtShutdownIsNotFreedUnderItsFeet) {
    FakeAudioBackend backend;
    RecordingAnalyzer analyzer;
    CountingDrawer drawer;
    RecordingReporter reporter;
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    std::atomic<bool> inside{false};
    analyzer.mOnBlock = [&] {
        inside.store(true);
        std::unique_lock<std::mutex> lock(gate);
        opened.wait(lock, [&] { return release; });
    };
    auto worker =
        std::make_unique<CaptureWorker>(drawer, analyzer, 64, 11025, 256, backend, reporter);
    worker->Resume();
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(backend.WithDevice(
        [](test::FakeCaptureDevice& d) { return d.FillOne(7) && d.FillOne(8); }));
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    EXPECT_FALSE(worker->Shutdown(50));
    worker.reset();  // the thread is still in the pipeline
    {
        std::lock_guard<std::mutex> lock(gate);
        release = true;
    }
    opened.notify_all();
    // The thread finishes its block with the state it kept, then sees the stop request; the
    // second buffer is not analysed. The device is closed when the last user lets go.
    ASSERT_TRUE(WaitUntil([&] { return backend.OpenDevices() == 0; }));
    EXPECT_EQ(analyzer.Count(), 1u);
}

}  // namespace
}  // namespace pagora
