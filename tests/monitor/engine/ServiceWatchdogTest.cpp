// The service watchdog: pings while the parts get on, none once one is stuck, and the check
// behind it judged part by part.

#include "monitor/engine/ServiceWatchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "common/MessageReporter.h"
#include "detector/SpectrumTransform.h"
#include "monitor/engine/CaptureWorker.h"
#include "monitor/engine/ProgressCheck.h"
#include "tests/monitor/engine/FakeAudioBackend.h"
#include "tests/support/NotifySocket.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;

// Time is passed in as plain numbers, so no clock is involved. At 10000, a step begun at 9000 has
// taken exactly its 1000 and is not stuck, while one begun at 8000 has taken 2000 and is. With a
// bound of 9000 the limit moves: 8000 passes, 9500 does not.
TEST(ProgressCheckTest, APartIsStuckOnlyWhileAStepOutlastsItsBound) {
    struct Case {
        const char* what;
        std::int64_t beganAt;  // < 0: no step
        std::int64_t boundMs;  // 0: the part's own (1000)
        bool ended;
        std::int64_t stuckMs;  // at 10000; 0: not stuck
    };
    const Case cases[] = {
        {"waiting for work", -1, 0, false, 0},
        {"a step within its bound", 9500, 0, false, 0},
        {"a step just at its bound", 9000, 0, false, 0},
        {"a step past its bound", 8000, 0, false, 2000},
        {"a step that ended", 1000, 0, true, 0},
        {"a long step with a bound of its own", 2000, 9000, false, 0},
        {"past a bound of its own", 500, 9000, false, 9500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressCheck check;
        const std::shared_ptr<ProgressPart> part = check.Add("die Erfassung", 1000);
        // A part that has begun nothing is waiting for work, and waiting counts as healthy however
        // long it lasts.
        if (c.beganAt >= 0) part->Begin(c.beganAt, c.boundMs);
        if (c.ended) part->End();
        const std::vector<ProgressCheck::Stuck> stuck = check.StuckParts(10000);
        if (c.stuckMs == 0) {
            EXPECT_TRUE(stuck.empty());
        } else {
            ASSERT_EQ(stuck.size(), 1u);
            EXPECT_EQ(stuck[0].name, "die Erfassung");
            EXPECT_EQ(stuck[0].busyMs, c.stuckMs);
        }
    }
}

// The check must not keep a part alive. If it held an owning pointer, reset() below would change
// nothing and the ended launcher would be reported as stuck for good.
TEST(ProgressCheckTest, APartNobodyHoldsIsNoLongerLookedAt) {
    ProgressCheck check;
    const std::shared_ptr<ProgressPart> kept = check.Add("die Erfassung", 1000);
    std::shared_ptr<ProgressPart> launcher = check.Add("der Start des Senders", 1000);
    // No bound is given, so the 1000 from Add applies, and both parts are past it at 5000.
    kept->Begin(0);
    launcher->Begin(0);
    EXPECT_EQ(check.StuckParts(5000).size(), 2u);
    launcher.reset();  // the launcher thread ended in the middle of a step
    const std::vector<ProgressCheck::Stuck> stuck = check.StuckParts(5000);
    ASSERT_EQ(stuck.size(), 1u);
    EXPECT_EQ(stuck[0].name, "die Erfassung");
    EXPECT_EQ(StuckSentence(stuck),
              "Der Monitor hängt: die Erfassung (seit 5 s) kommt nicht voran; systemd beendet ihn "
              "und startet ihn neu.");
}

// Analyses every block, or holds the worker inside the pipeline while closed.
class GateAnalyzer final : public BlockAnalyzer {
public:
    // Counts the block on entry, so a held block is included. With the gate open, mInside is set
    // and cleared under one hold of the mutex, so Inside() returns true only for a block that was
    // held.
    void AnalyzeBlock(const SpectrumTransform&) override {
        std::unique_lock lock(mMutex);
        ++mBlocks;
        mInside = true;
        // Waiting releases the mutex, which lets SetOpen and Inside in meanwhile. The predicate
        // sends the thread back to sleep after a spurious wakeup.
        mChanged.wait(lock, [this] { return mOpen; });
        mInside = false;
    }
    // mOpen changes under the mutex, so a waiter cannot miss it between testing the predicate and
    // falling asleep. The notice goes out after unlocking, so the woken thread does not run into a
    // held mutex.
    void SetOpen(bool open) {
        {
            std::lock_guard lock(mMutex);
            mOpen = open;
        }
        mChanged.notify_all();
    }
    bool Inside() {
        std::lock_guard lock(mMutex);
        return mInside;
    }
    int Blocks() {
        std::lock_guard lock(mMutex);
        return mBlocks;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = true;
    bool mInside = false;
    int mBlocks = 0;
};

class NoDrawing final : public WaveformDrawer {
public:
    void Draw(const SpectrumTransform&) override {}
};

class NoMessages final : public MessageReporter {
public:
    void Show(const std::string&, const std::string&, MessageIcon) override {}
};

// Follows one worker through three stages: getting on, stuck inside the analyzer, and getting on
// again. What the watchdog does is seen from outside, through the socket that stands in for
// systemd's.
TEST(ServiceWatchdogTest, PingsWhileTheWorkerGetsOnAndStopsWhenItIsStuck) {
    test::ScratchDirectory dir;
    test::NotifySocket notify(dir.Path("notify"));
    ASSERT_TRUE(notify.Bound());
    test::FakeAudioBackend backend;
    GateAnalyzer analyzer;
    NoDrawing drawer;
    NoMessages reporter;
    CaptureWorker worker(drawer, analyzer, 64, 11025, 256, backend, reporter);
    // A watchdog period of 400 ms: pings every 100 ms, a part stuck after 200 ms.
    const ServiceNotifyTarget target{notify.Path(), 400ms};
    ProgressCheck check(StuckBoundMs(target));
    // The test keeps no pointer to the part; it stays under watch because the worker holds it.
    worker.SetProgressPart(check.Add("die Erfassung", check.BoundMs()));
    std::mutex mutex;
    std::vector<std::string> told;
    // The mutex is needed because the watchdog can tell its sentence while the test is reading.
    ServiceWatchdog watchdog(target, check, [&](const std::string& sentence) {
        std::lock_guard lock(mutex);
        told.push_back(sentence);
    });
    worker.Resume();
    ASSERT_TRUE(worker.Start());
    test::FakeProducer producer(backend, 5ms);
    watchdog.Ready();

    ASSERT_TRUE(notify.AwaitNotice("READY=1", 5s));
    for (int ping = 0; ping < 3; ++ping) {
        // Takes the very next notice each time, so a status between the pings would fail here.
        EXPECT_EQ(notify.Next(5s), std::optional<std::string>("WATCHDOG=1")) << ping;
    }
    EXPECT_GT(analyzer.Blocks(), 0);

    analyzer.SetOpen(false);
    // Waits until a block is really held; from then on the worker's step cannot end before the
    // gate opens.
    ASSERT_TRUE(test::WaitUntil([&] { return analyzer.Inside(); }));
    std::string status;
    // Pings may still come until the 200 ms bound has passed, so the test waits for the status and
    // does not insist on the next notice.
    ASSERT_TRUE(notify.AwaitNotice("STATUS=", 5s, &status));
    EXPECT_EQ(status.rfind("STATUS=Der Monitor hängt: die Erfassung (seit ", 0), 0u) << status;
    // While it is stuck, four periods pass without a ping (systemd would have killed it).
    const auto quiet = std::chrono::steady_clock::now() + 1600ms;
    // Short waits of 100 ms keep the loop near its end time. A wait without a notice passes too,
    // because an empty result differs from a ping.
    while (std::chrono::steady_clock::now() < quiet) {
        const std::optional<std::string> notice = notify.Next(100ms);
        EXPECT_NE(notice, std::optional<std::string>("WATCHDOG=1"));
    }
    {
        std::lock_guard lock(mutex);
        // The worker has been stuck for many checks by now, yet the sentence may be told only
        // once, in the same words as the status.
        ASSERT_EQ(told.size(), 1u) << "once per stretch";
        EXPECT_EQ("STATUS=" + told[0], status);
    }
    // A worker that gets on again is pinged for again.
    analyzer.SetOpen(true);
    EXPECT_TRUE(notify.AwaitNotice("WATCHDOG=1", 5s));
    producer.Pause(true);
    EXPECT_TRUE(worker.Shutdown());
}

}  // namespace
}  // namespace pagora
