// Nothing fails silently: a sender run that did not reach every member is told on the
// monitor's standard error (the service's journal) and to the operator's fault command, and a
// configuration the running monitor cannot take leaves the working one running and is told too.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "tests/system/SystemRig.h"

namespace pagora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::SystemRig;

bool HasLineStartingWith(const std::string& text, const std::string& start) {
    return ("\n" + text).find("\n" + start) != std::string::npos;
}

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(NightReport, EverySenderRunEndsInTheJournalAndAFailedOneCallsTheFaultCommand) {
    struct Case {
        const char* what;
        std::vector<std::string> phoneOptions;  // no phone at all when it holds "none"
        int exitCode;
        std::string result;  // the run log's last line
    };
    const Case cases[] = {
        {"silent phone", {"--reply", "silent"}, 3, "Ergebnis: 0 von 1 SMS best\xE4tigt"},
        {"wrong device", {"none"}, 3, "Ergebnis: 0 von 1 SMS best\xE4tigt"},
        {"good phone", {}, 0, "Ergebnis: 1 von 1 SMS best\xE4tigt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemRig rig;
        ASSERT_TRUE(rig.StartSoundServer());
        const bool phone = c.phoneOptions != std::vector<std::string>{"none"};
        // Without a phone the device comes from the settings file, and names nothing.
        const std::string device =
            phone ? "" : "com_device = \"" + rig.Path("no-such-tty%d") + "\"\n";
        ASSERT_TRUE(rig.Configure(test::ChainConfiguration() + rig.FaultCommandTable(device)));
        if (phone) {
            ASSERT_TRUE(rig.StartPhone(c.phoneOptions));
        }
        // A lone modem that fails is tried again until shortly before the run's limit.
        ASSERT_TRUE(rig.StartMonitor({{"PAGORA_RUN_LIMIT_MS", "20000"}}));
        ASSERT_TRUE(
            rig.PlayAlarm("S\xC3\xBC"
                          "d"));
        ASSERT_TRUE(test::WaitUntil(
            [&] { return rig.MonitorErrors().find(" beendet mit Code ") != std::string::npos; },
            60s))
            << rig.MonitorErrors();
        const std::vector<std::string> logs = rig.RunLogs();
        ASSERT_EQ(logs.size(), 1u);
        const std::string errors = rig.MonitorErrors();
        EXPECT_TRUE(HasLineStartingWith(errors, "Alarm: Schleife 'Süd' erkannt")) << errors;
        EXPECT_TRUE(HasLineStartingWith(errors, "Sender für Schleife 'Süd' gestartet")) << errors;
        EXPECT_TRUE(HasLineStartingWith(errors, "Sender für Schleife 'Süd' beendet mit Code " +
                                                    std::to_string(c.exitCode) +
                                                    ", Sendeprotokoll " + logs[0]))
            << errors;
        const std::vector<std::string> lines = rig.Lines(logs[0]);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().substr(lines.back().find(" > ") + 3), c.result);

        if (c.exitCode == 0) {
            std::this_thread::sleep_for(1s);  // room for a call that must not come
            EXPECT_TRUE(rig.FaultCalls().empty());
            continue;
        }
        // The modem's failure as it happened, then the run's end.
        ASSERT_TRUE(test::WaitUntil([&] { return rig.FaultCalls().size() == 2; }, 10s)) << errors;
        std::vector<std::string> calls = rig.FaultCalls();
        std::sort(calls.begin(), calls.end());  // "sender" before "sms"
        const std::string modem = "sender|Süd|";
        ASSERT_EQ(calls[0].rfind(modem, 0), 0u) << calls[0];
        EXPECT_TRUE(HasLineStartingWith(
            errors, "pagosend: Störung: " +
                        calls[0].substr(modem.size(), calls[0].size() - modem.size() - 1)))
            << errors;
        EXPECT_EQ(calls[1],
                  "sms|Süd|Nicht alle SMS der Alarmierung der Schleife 'Süd' wurden vom "
                  "Mobilfunktelefon bestätigt (Code 3); bitte die Modems mit 'pagora-admin "
                  "check' prüfen (Sendeprotokoll " +
                      logs[0] + ").|");
        // The journal line follows the command's start; the command may be done before it.
        const std::string started =
            "Störungsbefehl gestartet: " + rig.Path("fault.sh") + " sms 'Süd'";
        EXPECT_TRUE(
            test::WaitUntil([&] { return HasLineStartingWith(rig.MonitorErrors(), started); }, 10s))
            << rig.MonitorErrors();
        EXPECT_TRUE(rig.Monitor().Running());
    }
}

// The monitor's threshold (a minute) shortened to ten seconds through its environment.
TEST(NightReport, CaptureDownPastTheThresholdCallsTheFaultCommandOnceAndOnceMoreWhenBack) {
    SystemRig rig;
    ASSERT_TRUE(rig.StartSoundServer());
    ASSERT_TRUE(rig.Configure(test::ChainConfiguration() + rig.FaultCommandTable()));
    ASSERT_TRUE(rig.StartPhone());
    ASSERT_TRUE(rig.StartMonitor({{"PAGORA_CAPTURE_FAULT_SECONDS", "10"}}));
    ASSERT_TRUE(rig.StopSoundServer());
    ASSERT_TRUE(test::WaitUntil([&] { return !rig.FaultCalls().empty(); }, 120s))
        << rig.MonitorErrors();
    const std::string device = "pulse";  // the rig's fixture names the server's PCM
    EXPECT_EQ(rig.FaultCalls(),
              std::vector<std::string>{"capture|" + device + "|Die Aufnahme vom Gerät '" + device +
                                       "' ist seit 10 Sekunden ausgefallen; Alarme werden nicht "
                                       "erkannt.|"});
    EXPECT_TRUE(
        HasLineStartingWith(rig.MonitorErrors(), "Aufnahme vom Gerät '" + device + "' ausgefallen"))
        << rig.MonitorErrors();

    ASSERT_TRUE(rig.StartSoundServer());
    ASSERT_TRUE(test::WaitUntil([&] { return rig.FaultCalls().size() == 2; }, 90s))
        << rig.MonitorErrors();
    const std::vector<std::string> calls = rig.FaultCalls();
    const std::string back = "capture|" + device + "|Die Aufnahme vom Gerät '" + device +
                             "' läuft wieder; Alarme werden wieder erkannt.|";
    EXPECT_NE(std::find(calls.begin(), calls.end(), back), calls.end()) << calls[0] << calls[1];
    EXPECT_TRUE(HasLineStartingWith(rig.MonitorErrors(),
                                    "Aufnahme vom Gerät '" + device + "' läuft wieder"))
        << rig.MonitorErrors();
    ASSERT_TRUE(rig.WaitForSteadyCapture(60000));
    ASSERT_TRUE(
        rig.PlayAlarm("S\xC3\xBC"
                      "d"));
    ASSERT_TRUE(test::WaitUntil([&] { return !rig.Pdus().empty(); }, 60s)) << rig.MonitorErrors();
    EXPECT_EQ(rig.FaultCalls().size(), 2u) << "one call per outage and one on the way back";
}

TEST(NightReport, ALoopWrittenWhileTheMonitorRunsIsTakenAndADamagedFileKeepsTheOldLoops) {
    SystemRig rig;
    ASSERT_TRUE(rig.StartSoundServer());
    const std::string faults = rig.FaultCommandTable();
    ASSERT_TRUE(rig.Configure(test::ChainConfiguration() + faults));
    ASSERT_TRUE(rig.StartPhone());
    ASSERT_TRUE(rig.StartMonitor());

    // write-config with one loop more, the monitor left running.
    std::string withOst = test::ChainConfiguration();
    withOst.insert(withOst.find("[[group]]"),
                   "[[loop]]\nname = \"Ost\"\ncode = \"24680\"\ngroups = [\"Zug 2\"]\n\n");
    ASSERT_TRUE(rig.Configure(withOst + faults));
    const std::string reloaded = "Konfiguration neu geladen: 3 Schleifen; neu: 'Ost'";
    ASSERT_TRUE(
        test::WaitUntil([&] { return HasLineStartingWith(rig.MonitorErrors(), reloaded); }, 20s))
        << rig.MonitorErrors();
    ASSERT_TRUE(rig.PlayAlarm("Ost"));
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            return rig.MonitorErrors().find("Sender für Schleife 'Ost' beendet mit Code 0") !=
                   std::string::npos;
        },
        60s))
        << rig.MonitorErrors();
    EXPECT_NE(rig.Read("PagoraLog.txt").find(": Ost"), std::string::npos);

    // A damaged file put in place the way write-config does it: refused, told, the loops of
    // before go on alarming.
    rig.Write("SMSConfig1.dat.new", "kaputt");
    ASSERT_EQ(::rename(rig.Path("SMSConfig1.dat.new").c_str(), rig.Path("SMSConfig1.dat").c_str()),
              0);
    const std::string refused =
        "Neue Konfiguration nicht übernommen: Die Datei SMSConfig1.dat ist beschädigt. Der "
        "Monitor arbeitet mit der bisherigen Konfiguration (3 Schleifen) weiter; bitte die "
        "Dateien mit 'pagora-admin write-config' neu schreiben.";
    ASSERT_TRUE(test::WaitUntil([&] { return !rig.FaultCalls().empty(); }, 20s))
        << rig.MonitorErrors();
    EXPECT_EQ(rig.FaultCalls(), std::vector<std::string>{"config|SMSConfig1.dat|" + refused + "|"});
    EXPECT_TRUE(HasLineStartingWith(rig.MonitorErrors(), "Störungsmeldung config: " + refused))
        << rig.MonitorErrors();
    ASSERT_TRUE(rig.PlayAlarm("Ost"));
    ASSERT_TRUE(test::WaitUntil(
        [&] { return CountOf(rig.MonitorErrors(), "Sender für Schleife 'Ost' beendet") == 2; },
        60s))
        << rig.MonitorErrors();

    // systemctl reload sends SIGHUP: the file is read again even though nothing changed, and
    // the monitor lives on.
    ASSERT_TRUE(rig.Configure(withOst + faults));
    ASSERT_TRUE(test::WaitUntil(
        [&] { return CountOf(rig.MonitorErrors(), "Konfiguration neu geladen: 3 Schleifen") == 2; },
        20s))
        << rig.MonitorErrors();
    ASSERT_EQ(::kill(rig.Monitor().Pid(), SIGHUP), 0);
    ASSERT_TRUE(test::WaitUntil(
        [&] { return CountOf(rig.MonitorErrors(), "Konfiguration neu geladen: 3 Schleifen") == 3; },
        20s))
        << rig.MonitorErrors();
    EXPECT_TRUE(rig.Monitor().Running());
    EXPECT_EQ(rig.FaultCalls().size(), 1u);
}

}  // namespace
}  // namespace pagora
