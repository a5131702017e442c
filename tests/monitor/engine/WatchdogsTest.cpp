/*
 * These tests cover the load arithmetic, the parsing of a Linux stat file and two loops that ask
 * for a restart. The loops run until their stop token fires and report through a shared atomic
 * flag, which the tests clear with exchange so that a request counts once. The load loop runs on
 * the test's own thread, fed by a fake measurement that also ends it, while the timer gets a
 * thread of its own.
 */
#include "monitor/engine/Watchdogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/SenderProcess.h"
#include "tests/monitor/engine/FakeAudioBackend.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using test::ScratchDirectory;
using test::WaitUntil;

TEST(WatchdogsTest, LoadPercentRoundsAndStaysInRange) {
    struct Case {
        double idle, elapsed;
        unsigned processors;
        std::uint32_t load;
    };
    const Case cases[] = {
        {100, 100, 1, 0},    // all idle
        {0, 100, 1, 100},    // all busy
        {100, 100, 2, 50},   // one of two processors idle
        {75.4, 100, 1, 25},  // 24.6 rounds to 25
        {75.6, 100, 1, 24},  // 24.4 rounds to 24
        {130, 100, 1, 0},    // tick rounding: more idle than time must not wrap
        {10, 0, 1, 0},       // no time passed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadPercent(c.idle, c.elapsed, c.processors), c.load)
            << c.idle << "/" << c.elapsed;
    }
}

TEST(WatchdogsTest, ReadsIdleTimeAndProcessorsFromStat) {
    ScratchDirectory dir;
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // it is read.
    std::ofstream(dir.Path("stat")) << "cpu  10 20 30 400 5 0 0 0 0 0\n"
                                       "cpu0 5 10 15 200 2 0 0 0 0 0\n"
                                       "cpu1 5 10 15 200 3 0 0 0 0 0\n"
                                       "intr 1 2 3\nctxt 99\n";
    CpuFigures figures;
    ASSERT_TRUE(ReadCpuFigures(dir.Path("stat"), figures));
    // Idle 400 plus I/O wait 5 from the summary line; adding the per-processor lines as well would
    // double it to 810.
    EXPECT_EQ(figures.idleTicks, 405u);
    EXPECT_EQ(figures.processors, 2u);

    std::ofstream(dir.Path("garbled")) << "nothing useful\n";
    EXPECT_FALSE(ReadCpuFigures(dir.Path("garbled"), figures));
    EXPECT_FALSE(ReadCpuFigures(dir.Path("missing"), figures));
    EXPECT_TRUE(ReadCpuFigures("/proc/stat", figures));
    EXPECT_GT(figures.processors, 0u);
}

TEST(WatchdogsTest, MeasurePausesWhenFiguresAreMissing) {
    CpuLoadMeter meter(200, "/nonexistent/stat");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(meter.Measure(), 0u);
    // Only a lower bound is checked, so a slow machine cannot fail this.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms) << "no busy loop on missing figures";
}

// Feeds the watchdog a list of loads, then stops it; reports after which measurements a
// restart was requested.
std::vector<int> RequestsAfter(std::int32_t high, std::int32_t low,
                               const std::vector<std::uint32_t>& loads) {
    std::atomic<bool> restart{false};
    std::vector<int> requests;
    std::stop_source stop;
    std::size_t next = 0;
    CpuLoadWatchdog(
        high, low, restart,
        [&]() -> std::uint32_t {
            // A request shows up at the measurement after the load that caused it, when next
            // already counts that load: with 50, 90, 60, 10 the fifth call records 4. This must
            // come before the end check, or a request from the last load would be lost.
            if (restart.exchange(false)) requests.push_back(static_cast<int>(next));
            if (next == loads.size()) {
                stop.request_stop();
                return 0;
            }
            return loads[next++];
        },
        stop.get_token());
    return requests;
}

TEST(WatchdogsTest, CpuWatchdogArmsAboveHighAndRequestsBelowLow) {
    struct Case {
        std::int32_t high, low;
        std::vector<std::uint32_t> loads;
        std::vector<int> requests;
    };
    // In the third case 80 does not arm and 81 does; 20 then requests nothing and 19, the fifth
    // load, does. In the last, -1 becomes 4294967295 as unsigned, which no load exceeds.
    const Case cases[] = {
        {80, 20, {50, 90, 60, 10}, {4}},
        {80, 20, {50, 90, 60, 10, 10, 90, 10}, {4, 7}},  // disarmed after a request
        {80, 20, {80, 20, 81, 20, 19}, {5}},             // strict on both sides
        {100, 20, {100, 100, 0, 0}, {}},                 // nothing exceeds 100
        {80, 0, {90, 0, 0}, {}},                         // nothing is below 0
        {-1, 20, {0, 10}, {}},                           // a negative limit compares as huge
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RequestsAfter(c.high, c.low, c.loads), c.requests) << c.high << "/" << c.low;
    }
}

TEST(WatchdogsTest, CpuWatchdogAddsTheHeapVariableForLaterSenders) {
    std::stop_source stop;
    std::atomic<bool> restart{false};
    CpuLoadWatchdog(
        80, 20, restart,
        [&]() -> std::uint32_t {
            // Stopping within the first measurement lets the call return after a single pass.
            stop.request_stop();
            return 0;
        },
        stop.get_token());
    bool found = false;
    for (const std::string& entry : SenderEnvironment()) {
        found = found || entry == "__MSVCRT_HEAP_SELECT=__GLOBAL_HEAP_SELECTED,1";
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(getenv("__MSVCRT_HEAP_SELECT"), nullptr) << "never set in the running process";
}

TEST(WatchdogsTest, RestartTimerRequestsEveryPeriod) {
    std::atomic<bool> restart{false};
    // Declared after the flag, the thread is destroyed first: its destructor requests the stop and
    // joins, even when an assertion leaves the test early.
    std::jthread timer([&](std::stop_token stop) { RestartTimer(10, restart, stop); });
    // Each request is consumed and comes again.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return restart.exchange(false); }));
    }
}

}  // namespace
}  // namespace pagora
