// No alarm lost to a slow disk or a monitor that dies: the real chain in a scratch
// installation. A disk whose every sync takes 3 s (a preloaded shim) must not cost the loop the
// control centre sends right after the first; a monitor killed while an alarm waits behind a
// running sender leaves it to the next monitor; a monitor whose writer hangs stops pinging
// systemd's watchdog, and the next monitor reports it.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "replies/ReplyLogFile.h"
#include "tests/support/NotifySocket.h"
#include "tests/system/SystemRig.h"

namespace pagora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::SystemRig;

const std::string kSued =
    "S\xC3\xBC"
    "d";

// Environment that slows the monitor's syncs (not its senders').
std::map<std::string, std::string> SlowDisk(int ms) {
    return {{"LD_PRELOAD", PAGORA_SLOW_SYNC_LIBRARY},
            {"PAGORA_SLOW_SYNC_MS", std::to_string(ms)},
            // The sanitizer builds' runtime would refuse a library loaded before it.
            {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
}

// Every sender started from this installation, ended as systemd ends the unit's processes.
void KillSenders(const SystemRig& rig) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string program;
        std::getline(cmdline, program, '\0');
        if (program == rig.Path("pagosend")) ::kill(std::stoi(pid), SIGKILL);
    }
}

int Count(const std::vector<std::string>& pdus, const std::string& digits) {
    int count = 0;
    for (const std::string& pdu : pdus) {
        if (pdu.find(test::DestinationField(digits)) != std::string::npos) ++count;
    }
    return count;
}

// Nord's tones as the radio sends them, and 0.2 s after their end Süd's (sox, of the tests'
// packages, joins the two files).
::testing::AssertionResult MakeTwoLoops(SystemRig& rig, const std::string& name) {
    for (const auto& [loop, file] :
         {std::pair{std::string("Nord"), "nord.wav"}, std::pair{kSued, "sued.wav"}}) {
        const test::Outcome made = rig.Run({"pagora-admin", "tones", loop, "--dir", rig.Path(""),
                                            "-o", rig.Path(file), "--repeat", "2"},
                                           30000);
        if (!made.finished || made.code != 0) {
            return ::testing::AssertionFailure() << "tones: " << made.output;
        }
    }
    // Each file: 0.6 s of quiet, the tones, 0.6 s of quiet.
    const std::string command = "sox '" + rig.Path("nord.wav") + "' '" + rig.Path("nord-cut.wav") +
                                "' trim 0 1.9 pad 0 0.2 && sox '" + rig.Path("sued.wav") + "' '" +
                                rig.Path("sued-cut.wav") + "' trim 0.6 && sox '" +
                                rig.Path("nord-cut.wav") + "' '" + rig.Path("sued-cut.wav") +
                                "' '" + rig.Path(name) + "'";
    if (std::system(command.c_str()) != 0) return ::testing::AssertionFailure() << command;
    return ::testing::AssertionSuccess();
}

TEST(NoAlarmLostTest, WithASyncOfThreeSecondsTheLoopSentRightAfterIsHeard) {
    SystemRig rig;
    ASSERT_TRUE(rig.StartSoundServer());
    ASSERT_TRUE(rig.Configure(test::ChainConfiguration()));
    ASSERT_TRUE(rig.StartPhone());
    ASSERT_TRUE(MakeTwoLoops(rig, "two-loops.wav"));
    ASSERT_TRUE(rig.StartMonitor(SlowDisk(3000)));
    ASSERT_TRUE(rig.PlaySound(rig.Path("two-loops.wav")));
    // Both alarms are heard and both are sent: two SMS of Nord, one of Süd.
    ASSERT_TRUE(test::WaitUntil([&] { return rig.Pdus().size() == 3; }, 90s))
        << rig.MonitorErrors();
    EXPECT_EQ(Count(rig.Pdus(), "491702222222"), 1) << "Süd";
    const std::vector<std::string> log = rig.Lines("PagoraLog.txt");
    ASSERT_EQ(log.size(), 2u) << rig.MonitorErrors();
    EXPECT_EQ(log[0].substr(19), ": ALARMIERUNG: Nord");
    EXPECT_EQ(log[1].substr(19),
              ": ALARMIERUNG: S\xFC"
              "d");
}

TEST(NoAlarmLostTest, AnAlarmQueuedWhenTheMonitorWasKilledIsSentByTheNext) {
    SystemRig rig;
    ASSERT_TRUE(rig.StartSoundServer());
    // The network takes its time with each SMS (within the run's time-out): Nord's run is under
    // way when the monitor dies.
    std::string configuration = test::ChainConfiguration();
    const std::string pace = "wait_ms = 300\ntimeout_ms = 300";
    ASSERT_NE(configuration.find(pace), std::string::npos);
    configuration.replace(configuration.find(pace), pace.size(),
                          "wait_ms = 6000\ntimeout_ms = 5000");
    ASSERT_TRUE(rig.Configure(configuration + rig.FaultCommandTable()));
    ASSERT_TRUE(rig.StartPhone({"--network-delay-ms", "2500"}));
    ASSERT_TRUE(MakeTwoLoops(rig, "two-loops.wav"));
    ASSERT_TRUE(rig.StartMonitor());
    ASSERT_TRUE(rig.PlaySound(rig.Path("two-loops.wav")));
    // Süd queued behind Nord's run.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const std::string queue = rig.Read("PagoraQueue.txt");
            return queue.find("alarm 2 ") != std::string::npos &&
                   queue.find("start 1\n") != std::string::npos;
        },
        30s))
        << rig.MonitorErrors();
    ASSERT_EQ(rig.Read("PagoraQueue.txt").find("end 1"), std::string::npos)
        << "Nord's run ended too soon for the test";
    ::kill(rig.Monitor().Pid(), SIGKILL);
    KillSenders(rig);
    ASSERT_TRUE(test::WaitUntil([&] { return !rig.Monitor().Running(); }));
    const std::size_t before = rig.Pdus().size();
    EXPECT_EQ(Count(rig.Pdus(), "491702222222"), 0) << "Süd was not sent yet";
    // Whose SMS of the incident the killed monitor had confirmed, as its reply log kept it.
    std::vector<std::string> hadIt;
    for (const auto& entry : std::filesystem::directory_iterator(rig.Path("Rueckmeldungen"))) {
        const std::optional<ReplyLogContents> log = ReadReplyLogFile(entry.path().string());
        if (!log) continue;
        for (const IncidentEvent& event : log->events) {
            if (event.kind == IncidentEventKind::Sent) hadIt.push_back(event.number);
        }
    }
    const auto had = [&](const std::string& digits) {
        return std::any_of(hadIt.begin(), hadIt.end(), [&](const std::string& number) {
            return number.find(digits) != std::string::npos;
        });
    };
    const std::string nord[] = {"491701111111", "491703333333"};
    std::map<std::string, int> nordBefore;
    for (const std::string& digits : nord) nordBefore[digits] = Count(rig.Pdus(), digits);

    ASSERT_TRUE(rig.StartMonitor());
    ASSERT_TRUE(test::WaitUntil([&] { return Count(rig.Pdus(), "491702222222") == 1; }, 90s))
        << rig.MonitorErrors();
    // Nord's run, cut off, went out again to each member whose SMS was not confirmed: the
    // alarms are still one incident.
    const std::size_t again =
        2 - static_cast<std::size_t>(std::count_if(std::begin(nord), std::end(nord), had));
    ASSERT_TRUE(test::WaitUntil([&] { return rig.Pdus().size() == before + again + 1; }, 90s))
        << rig.MonitorErrors();
    for (const std::string& digits : nord) {
        EXPECT_EQ(Count(rig.Pdus(), digits), nordBefore[digits] + (had(digits) ? 0 : 1)) << digits;
    }
    EXPECT_TRUE(rig.JournalHas("Störungsmeldung monitor: Die Alarmierung der Schleife 'Süd' vom "))
        << rig.MonitorErrors();
    EXPECT_TRUE(
        rig.JournalHas("nicht mehr zu Ende gesendet; sie wird jetzt nachgeholt (wer ihre SMS "
                       "schon bestätigt bekam, bekommt sie nicht noch einmal)"))
        << rig.MonitorErrors();
    ASSERT_TRUE(test::WaitUntil([&] { return rig.FaultCalls().size() >= 2; }));
    for (const std::string& call : rig.FaultCalls()) {
        EXPECT_EQ(call.rfind("monitor|", 0), 0u) << call;
    }
    // Not a third time: both turns are over in the renumbered file.
    ASSERT_TRUE(test::WaitUntil([&] {
        const std::string queue = rig.Read("PagoraQueue.txt");
        return queue.find("end 1\n") != std::string::npos &&
               queue.find("end 2\n") != std::string::npos;
    }));
    EXPECT_EQ(rig.Lines("PagoraLog.txt").size(), 2u) << "each alarm has its one line";
}

TEST(NoAlarmLostTest, AMonitorWhoseWriterHangsStopsPingingAndTheNextReportsIt) {
    SystemRig rig;
    ASSERT_TRUE(rig.StartSoundServer());
    ASSERT_TRUE(rig.Configure(test::ChainConfiguration() + rig.FaultCommandTable()));
    ASSERT_TRUE(rig.StartPhone());
    test::NotifySocket notify(rig.Path("notify"));
    ASSERT_TRUE(notify.Bound());
    // A watchdog of 4 s: a ping every second, a part stuck after 2 s, the writer after 8 s.
    std::map<std::string, std::string> service = SlowDisk(120000);
    service["NOTIFY_SOCKET"] = notify.Path();
    service["WATCHDOG_USEC"] = "4000000";
    ASSERT_TRUE(rig.StartMonitor(service));
    ASSERT_TRUE(notify.AwaitNotice("READY=1", 30s)) << rig.MonitorErrors();
    ASSERT_TRUE(notify.AwaitNotice("WATCHDOG=1", 10s)) << rig.MonitorErrors();

    ASSERT_TRUE(rig.PlayAlarm(kSued));
    std::string status;
    ASSERT_TRUE(notify.AwaitNotice("STATUS=Der Monitor hängt: ", 60s, &status))
        << rig.MonitorErrors();
    EXPECT_NE(status.find("das Schreiben von PagoraLog.txt und PagoraQueue.txt (seit "),
              std::string::npos)
        << status;
    // No ping for a watchdog period: systemd would kill it now. The SMS went out all the same,
    // once the launcher stopped waiting for the line.
    const auto quiet = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < quiet) {
        EXPECT_NE(notify.Next(200ms), std::optional<std::string>("WATCHDOG=1"));
    }
    ASSERT_TRUE(test::WaitUntil([&] { return Count(rig.Pdus(), "491702222222") == 1; }, 60s))
        << rig.MonitorErrors();
    ::kill(rig.Monitor().Pid(), SIGKILL);
    KillSenders(rig);
    ASSERT_TRUE(test::WaitUntil([&] { return !rig.Monitor().Running(); }));

    ASSERT_TRUE(rig.StartMonitor());
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            for (const std::string& call : rig.FaultCalls()) {
                if (call.rfind("monitor|pagora|Der vorige Monitor hing und wurde von systemd neu "
                               "gestartet: Der Monitor hängt: das Schreiben von PagoraLog.txt",
                               0) == 0) {
                    return true;
                }
            }
            return false;
        },
        30s))
        << rig.MonitorErrors();
}

}  // namespace
}  // namespace pagora
