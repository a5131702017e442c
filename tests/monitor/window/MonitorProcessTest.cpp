// The real pagora program, headless, in a scratch directory: configuration messages, the
// single-instance guard, a machine without a sound card, and an alarm played into a private
// sound server that ends in PagoraLog.txt and one sender run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "common/Scrambler.h"
#include "detector/Configuration.h"
#include "monitor/engine/Startup.h"
#include "tests/monitor/window/MonitorProcess.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::MonitorProcess;
using test::ScratchMonitor;

// Version, the ten settings, then loop "Nord" with three tones.
constexpr const char* kPlainConfiguration =
    "100#60#300#2#5000#8#20#60000#90#30#3600000#Nord#3#1060#0#0#1160#0#0#1270#0#0#";

// A headless monitor that refuses to run ends so that its service shows "failed".
constexpr int kHeadlessRefusal = 2;

// One line on standard error holding the message, caption first.
bool HasLine(const std::string& errors, const std::string& line) {
    std::istringstream lines(errors);
    for (std::string candidate; std::getline(lines, candidate);) {
        if (candidate == line) return true;
    }
    return false;
}

std::string HeadlessText(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\n') c = ' ';
    }
    return line;
}

std::string ErrorFile(const ScratchMonitor& scratch, const char* name) {
    return scratch.PathOf(name);
}

TEST(MonitorProcess, MissingConfigurationFileEndsWithItsMessage) {
    struct Case {
        bool monitorFile, planFile;
    };
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        ScratchMonitor scratch(PAGORA_PROGRAM);
        if (c.monitorFile) scratch.WriteFile("SMSConfig1.dat", Scrambled(kPlainConfiguration));
        if (c.planFile) scratch.WriteFile("SMSConfig2.dat", "plan");
        MonitorProcess monitor(scratch.PathOf("pagora"), scratch.Environment({}),
                               ErrorFile(scratch, "stderr.txt"));
        const test::ProcessResult result = monitor.Wait(20000);
        EXPECT_EQ(result.exitCode, kHeadlessRefusal) << result.standardError;
        EXPECT_TRUE(HasLine(result.standardError,
                            std::string("Fehler: ") + HeadlessText(kNotConfiguredMessage)))
            << result.standardError;
    }
}

TEST(MonitorProcess, WithoutSoundCardTheMonitorEndsWithCodeOne) {
    ScratchMonitor scratch(PAGORA_PROGRAM);
    scratch.WriteConfiguration(kPlainConfiguration);
    MonitorProcess monitor(scratch.PathOf("pagora"),
                           scratch.Environment({{"PAGORA_AUDIO_DEVICE", "pagora_no_such_pcm"}}),
                           ErrorFile(scratch, "stderr.txt"));
    const test::ProcessResult result = monitor.Wait(20000);
    EXPECT_EQ(result.exitCode, 1) << result.standardError;
    EXPECT_TRUE(HasLine(result.standardError, "Exception: No sound card installed !"))
        << result.standardError;
}

class LiveMonitor : public ::testing::Test {
protected:
    void SetUp() override {
        mPulse = test::PulseEnvironment();
        if (mPulse.empty()) GTEST_SKIP() << "MONITOR_PULSE_DIR names no running sound server";
        mScratch.WriteConfiguration(kPlainConfiguration);
        mScratch.WriteFakeSender();
    }

    // Starts the monitor and waits until it holds its instance lock and listens.
    std::unique_ptr<MonitorProcess> StartMonitor() {
        auto monitor = std::make_unique<MonitorProcess>(
            mScratch.PathOf("pagora"), mScratch.Environment(mPulse), mScratch.PathOf("first.txt"));
        for (int i = 0; i < 500 && monitor->Running(); ++i) {
            const int fd = TryLockDirectory(mScratch.Directory());
            if (fd < 0) break;  // held by the monitor
            close(fd);
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(test::WaitForSteadyCapture(mPulse, 3000, 30000));
        EXPECT_TRUE(monitor->Running()) << mScratch.ReadFile("first.txt");
        return monitor;
    }

    std::map<std::string, std::string> mPulse;
    ScratchMonitor mScratch{PAGORA_PROGRAM};
};

TEST_F(LiveMonitor, SecondMonitorOfAnotherUserRefusesToStart) {
    if (geteuid() != 0) GTEST_SKIP() << "starting a monitor as another user needs root";
    auto first = StartMonitor();
    // Another user of the installation, without the first one's runtime directory: the lock
    // in the program directory still binds it.
    fs::permissions(mScratch.Directory(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    std::vector<std::string> environment = mScratch.Environment(mPulse);
    environment.push_back("XDG_RUNTIME_DIR=/nonexistent");
    MonitorProcess second(
        mScratch.PathOf("pagora"), environment, mScratch.PathOf("second.txt"),
        {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
    const test::ProcessResult result = second.Wait(20000);
    EXPECT_EQ(result.exitCode, kHeadlessRefusal) << "a headless refusal is a failure";
    EXPECT_TRUE(HasLine(result.standardError, "Fehler: 'Zelvano Pagora' ist bereits gestartet"))
        << result.standardError;
    EXPECT_TRUE(first->Running());
}

TEST_F(LiveMonitor, AlarmAfterTheProgramFileWasReplacedStillLogsAndSends) {
    auto monitor = StartMonitor();
    // What a package upgrade does: a new file renamed over the running one.
    fs::copy_file(mScratch.PathOf("pagora"), mScratch.PathOf("pagora.new"));
    fs::rename(mScratch.PathOf("pagora.new"), mScratch.PathOf("pagora"));
    char exe[4096] = {};
    const ssize_t length =
        readlink(("/proc/" + std::to_string(monitor->Pid()) + "/exe").c_str(), exe, sizeof exe - 1);
    ASSERT_GT(length, 0);
    ASSERT_NE(std::string(exe).find("(deleted)"), std::string::npos) << exe;

    mScratch.WriteFile("alarm.wav", test::ToneFile({1060, 1160, 1270}, 0.3));
    ASSERT_TRUE(test::PlayFile(mPulse, mScratch.PathOf("alarm.wav")));
    for (int i = 0; i < 300 && mScratch.SenderArguments().empty(); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    const std::vector<std::string> args = mScratch.SenderArguments();
    ASSERT_EQ(args.size(), 1u) << mScratch.ReadFile("first.txt");
    EXPECT_EQ(Unscrambled(args[0]), "Nord");
    EXPECT_NE(mScratch.ReadFile("PagoraLog.txt").find("ALARMIERUNG: Nord\r\n"), std::string::npos);
    EXPECT_TRUE(monitor->Running());
}

TEST(MonitorProcessTest, UnusableInstanceLockEndsWithItsOwnMessage) {
    if (geteuid() != 0) GTEST_SKIP() << "starting a monitor as another user needs root";
    ScratchMonitor scratch{PAGORA_PROGRAM};
    scratch.WriteConfiguration(kPlainConfiguration);
    // The lock is the directory itself: a user who may pass through it but not open it cannot
    // lock it, and must not run without the lock.
    fs::permissions(scratch.Directory(), fs::perms::others_exec, fs::perm_options::add);
    MonitorProcess monitor(
        scratch.PathOf("pagora"), scratch.Environment({}), scratch.PathOf("stderr.txt"),
        {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
    const test::ProcessResult result = monitor.Wait(20000);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(HasLine(result.standardError,
                        "Fehler: Das Verzeichnis " + scratch.Directory() +
                            " kann nicht geöffnet oder gesperrt werden (open: keine Berechtigung). "
                            "Ohne Sperre kann nicht sichergestellt werden, dass nur ein 'Zelvano "
                            "Pagora' läuft."))
        << result.standardError;
}

TEST_F(LiveMonitor, PlayedAlarmIsLoggedAndHandedToOneSenderRun) {
    auto monitor = StartMonitor();
    mScratch.WriteFile("alarm.wav", test::ToneFile({1060, 1160, 1270}, 0.3));
    ASSERT_TRUE(test::PlayFile(mPulse, mScratch.PathOf("alarm.wav")));

    // The sender starts at least 3 s after the alarm; wait until it has written down its
    // argument and both environment lines.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const std::vector<std::string> args = mScratch.SenderArguments();
            const std::vector<std::string> environments = mScratch.SenderEnvironments();
            return !args.empty() && !args[0].empty() && !environments.empty() &&
                   std::count(environments[0].begin(), environments[0].end(), '\n') == 2;
        },
        15s))
        << mScratch.ReadFile("first.txt");
    const std::string log = mScratch.ReadFile("PagoraLog.txt");
    EXPECT_TRUE(std::regex_match(
        log, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d: ALARMIERUNG: Nord\r\n)")))
        << log << "\n"
        << mScratch.ReadFile("first.txt");
    const std::vector<std::string> args = mScratch.SenderArguments();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(Unscrambled(args[0]), "Nord");
    // The sender inherits the heap setting of the processor-load watchdog and runs hidden.
    EXPECT_EQ(mScratch.SenderEnvironments(),
              std::vector<std::string>{"__GLOBAL_HEAP_SELECTED,1\n1\n"});
    EXPECT_TRUE(monitor->Running());
    // It holds the broker's password and the webhooks' tokens: no core file may keep them.
    std::ifstream limits("/proc/" + std::to_string(monitor->Pid()) + "/limits");
    std::string line;
    while (std::getline(limits, line) && line.rfind("Max core file size", 0) != 0) {
    }
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(Max core file size +0 +0 +bytes *)"))) << line;
}

}  // namespace
}  // namespace pagora
