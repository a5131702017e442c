// The whole chain for a long while: the monitor listening to a private sound server, alarms of
// two loops played one after another, the real sender and the fake phone. Every alarm has to be
// logged and every SMS has to arrive in alarm order, and the monitor must not grow: resident
// memory, open descriptors and threads stay flat, and no child is left a zombie.
// PAGORA_LIVE_SOAK_SECONDS sets the run time (default 600).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/system/SystemRig.h"

namespace pagora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Sample {
    int second = 0;
    long rssKb = 0;
    long descriptors = 0;
    long threads = 0;
    int zombies = 0;
};

long StatusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

// Children of pid in state Z, from /proc/*/stat ("pid (name) state ppid ...").
int ZombieChildren(pid_t pid) {
    int zombies = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == pid && state == 'Z') ++zombies;
    }
    return zombies;
}

Sample Measure(pid_t pid, int second) {
    Sample sample;
    sample.second = second;
    sample.rssKb = StatusField(pid, "VmRSS");
    sample.threads = StatusField(pid, "Threads");
    std::error_code error;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        ++sample.descriptors;
    }
    sample.zombies = ZombieChildren(pid);
    return sample;
}

bool SenderRunning(const test::SystemRig& rig) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error) == fs::path(rig.Path("pagosend"))) {
            return true;
        }
    }
    return false;
}

// The monitor after `runs` sender runs: all of them started and ended, and it listens.
::testing::AssertionResult QuietMonitor(const test::SystemRig& rig, std::size_t runs) {
    if (!test::WaitUntil([&] { return rig.RunLogs().size() >= runs && !SenderRunning(rig); },
                         60s)) {
        return ::testing::AssertionFailure()
               << rig.RunLogs().size() << " of " << runs << " sender runs ended";
    }
    return rig.WaitForSteadyCapture(30000);
}

// Largest value of a field in the first and in the last third of the samples.
template <typename Field>
std::pair<long, long> FirstAndLastThirdMaxima(const std::vector<Sample>& samples, Field field) {
    const std::size_t third = samples.size() / 3;
    long first = 0;
    long last = 0;
    for (std::size_t i = 0; i < third; ++i) first = std::max(first, field(samples[i]));
    for (std::size_t i = samples.size() - third; i < samples.size(); ++i) {
        last = std::max(last, field(samples[i]));
    }
    return {first, last};
}

TEST(LiveSoak, EveryAlarmLoggedAndSentInOrderWhileTheMonitorStaysFlat) {
    const char* setting = std::getenv("PAGORA_LIVE_SOAK_SECONDS");
    const int seconds = setting ? std::atoi(setting) : 600;
    constexpr int kAlarms = 20;
    // An alarm every `spacing`, past the two-second hold-off; at the default run time long enough
    // for each sender run to end before the next alarm. A shorter run time stretches to about
    // ten seconds an alarm, since each alarm waits for the monitor to be quiet again.
    const auto spacing = std::chrono::milliseconds(std::max(seconds, 60) * 1000 / kAlarms);

    test::SystemRig rig;
    ASSERT_TRUE(rig.StartSoundServer());
    // Every alarm its own incident: each of the twenty is to reach its members.
    ASSERT_TRUE(rig.Configure(test::ChainConfiguration() + "\n[system]\nincident_seconds = 0\n"));
    ASSERT_TRUE(rig.StartPhone());
    ASSERT_TRUE(rig.StartMonitor());
    const pid_t monitor = rig.Monitor().Pid();

    const std::string loops[] = {"Nord",
                                 "S\xC3\xBC"
                                 "d"};
    const std::string logged[] = {"Nord",
                                  "S\xFC"
                                  "d"};
    // Nord reaches two persons, Süd one; each by a number of its own.
    const std::vector<std::string> numbers[] = {{"491701111111", "491703333333"}, {"491702222222"}};
    std::vector<std::string> expectedNumbers;
    std::vector<Sample> samples;
    const auto begin = Clock::now();
    auto elapsed = [&] { return static_cast<int>((Clock::now() - begin) / 1s); };
    for (int i = 0; i < kAlarms; ++i) {
        std::this_thread::sleep_until(begin + i * spacing);
        // Sampled just before each alarm, in the same quiet state each time: no sender run and
        // the capture listening. Alarms faster than the runs would otherwise compare a backlog
        // of queued turns with an idle monitor.
        ASSERT_TRUE(QuietMonitor(rig, static_cast<std::size_t>(i)));
        samples.push_back(Measure(monitor, elapsed()));
        ASSERT_TRUE(rig.Monitor().Running()) << rig.MonitorErrors();
        ASSERT_TRUE(rig.PlayAlarm(loops[i % 2])) << "alarm " << i;
        for (const std::string& number : numbers[i % 2]) expectedNumbers.push_back(number);
    }
    // The run lasts its full time; the last sender runs end within it.
    std::this_thread::sleep_until(begin + std::chrono::seconds(seconds));
    EXPECT_TRUE(test::WaitUntil([&] { return rig.Pdus().size() >= expectedNumbers.size(); }, 120s))
        << rig.Pdus().size() << " of " << expectedNumbers.size() << " SMS arrived";
    // The monitor reaps its last sender and listens again after the last alarm.
    ASSERT_TRUE(QuietMonitor(rig, kAlarms));
    samples.push_back(Measure(monitor, elapsed()));

    std::printf("%8s %10s %12s %8s %8s\n", "second", "VmRSS kB", "descriptors", "threads",
                "zombies");
    for (const Sample& s : samples) {
        std::printf("%8d %10ld %12ld %8ld %8d\n", s.second, s.rssKb, s.descriptors, s.threads,
                    s.zombies);
    }

    // Every alarm in PagoraLog.txt, in the order played.
    const std::vector<std::string> log = rig.Lines("PagoraLog.txt");
    ASSERT_EQ(log.size(), static_cast<std::size_t>(kAlarms)) << rig.Read("PagoraLog.txt");
    for (int i = 0; i < kAlarms; ++i) {
        EXPECT_EQ(log[i].substr(19), ": ALARMIERUNG: " + logged[i % 2]) << "alarm " << i;
    }
    // One sender run per alarm, every SMS at the phone, in alarm order.
    EXPECT_EQ(rig.RunLogs().size(), static_cast<std::size_t>(kAlarms));
    const std::vector<std::string> pdus = rig.Pdus();
    ASSERT_EQ(pdus.size(), expectedNumbers.size());
    for (std::size_t i = 0; i < pdus.size(); ++i) {
        EXPECT_NE(pdus[i].find(test::DestinationField(expectedNumbers[i])), std::string::npos)
            << "SMS " << i << " should go to +" << expectedNumbers[i] << ": " << pdus[i];
    }

    // Flat. Between the two thirds lie about fourteen alarms: a descriptor or a thread kept per
    // alarm goes past its margin within two, and memory kept per alarm from some 40 kB up goes
    // past 512 kB; the allocator's own drift over a run stays below 300 kB.
    const auto rss = FirstAndLastThirdMaxima(samples, [](const Sample& s) { return s.rssKb; });
    EXPECT_LE(rss.second, rss.first + 512) << "resident memory grew (kB)";
    const auto fds =
        FirstAndLastThirdMaxima(samples, [](const Sample& s) { return s.descriptors; });
    EXPECT_LE(fds.second, fds.first + 1) << "open descriptors grew";
    const auto threads =
        FirstAndLastThirdMaxima(samples, [](const Sample& s) { return s.threads; });
    EXPECT_LE(threads.second, threads.first + 1) << "threads grew";
    EXPECT_EQ(samples.back().zombies, 0) << "zombie children of the monitor remain";
    EXPECT_TRUE(rig.Monitor().Running()) << rig.MonitorErrors();
}

}  // namespace
}  // namespace pagora
