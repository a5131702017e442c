// pagora-admin report on a week of an installation's files: the alarm log with its rotated copy,
// three run logs (one cut off before its result) and a saved journal.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/admin/AdminTestSupport.h"

namespace pagora::test {
namespace {

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& entry : std::filesystem::directory_iterator(PAGORA_REPORT_FIXTURE)) {
            std::filesystem::copy_file(entry.path(), mDir / entry.path().filename().string());
        }
    }
    // In the installation's directory, in the brigade's time zone.
    CommandResult Report(const std::string& arguments) {
        return test::Run("cd " + mDir.Path() + " && TZ=Europe/Berlin " + Admin() +
                             " report --dir . --journal journal.txt " + arguments,
                         mDir);
    }
    ScratchDirectory mDir;
};

TEST_F(ReportTest, AWeekOfFilesReadsAsTheOperatorExpects) {
    const CommandResult result = Report("--until 2026-12-14");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, ReadFile(mDir / "expected.txt"));
}

TEST_F(ReportTest, JsonCarriesTheSameWeek) {
    const CommandResult result = Report("--until 2026-12-14 --json");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out),
              nlohmann::json::parse(ReadFile(mDir / "expected.json")));
}

// A siren's alarm line names its signal after the loop; it counts for the loop.
TEST_F(ReportTest, ASirensAlarmCountsForItsLoop) {
    WriteFile(mDir / "PagoraLog.txt",
              "12.12.2026 12:00:05: ALARMIERUNG: Sirene (Feueralarm)\r\n"
              "12.12.2026 13:00:05: ALARMIERUNG: Sirene (Probealarm, still: niemand alarmiert)\r\n"
              "12.12.2026 14:00:05: ALARMIERUNG: Sirene\r\n");
    const CommandResult result = Report("--until 2026-12-14");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\n  Sirene: 3\n"), std::string::npos) << result.out;
}

// A journal saved with time stamps counts only its lines within the period, at both edges.
TEST_F(ReportTest, StampedJournalLinesCountOnlyWithinThePeriod) {
    WriteFile(mDir / "journal.txt",
              "2026-12-07T23:59:59+01:00 alarm-pc pagora[812]: St\xC3\xB6rungsmeldung capture: "
              "Die Aufnahme vom Ger\xC3\xA4t "
              "'default' ist seit 60 Sekunden ausgefallen; Alarme werden nicht erkannt.\n"
              "2026-12-08T00:00:00+01:00 alarm-pc pagora[812]: Modem 1 (/dev/ttyUSB0): Signal "
              "-101 dBm\n"
              "2026-12-14T22:59:59+0000 alarm-pc pagora[812]: Modem 1 (/dev/ttyUSB0): Signal "
              "-75 dBm\n"
              "2026-12-15T00:00:00+01:00 alarm-pc pagora[812]: St\xC3\xB6rungsmeldung "
              "test-alarm: Probealarm der Schleife Nord ist ausgeblieben\n");
    const CommandResult result = Report("--until 2026-12-14");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\nSt\xC3\xB6rungen: 0\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nEmpfang der Modems: -101 bis -75 dBm (2 Messungen)\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\nProbealarme: keiner im Journal"), std::string::npos) << result.out;
}

// A journal with no line of the monitor in the period (read as another user, or a unit of
// another name) says so, and counts no faults it cannot know of.
TEST_F(ReportTest, AJournalWithoutTheMonitorsLinesIsNoWeekWithoutFaults) {
    const char* journals[] = {
        "",
        "-- No entries --\n",
        "2026-12-01T10:00:00+01:00 alarm-pc pagora[812]: Modem 1 (/dev/ttyUSB0): Signal -80 dBm\n",
    };
    for (const char* journal : journals) {
        SCOPED_TRACE(journal);
        WriteFile(mDir / "journal.txt", journal);
        const CommandResult text = Report("--until 2026-12-14");
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_NE(text.out.find("\nSt\xC3\xB6rungen, Probealarme und Empfang: unbekannt, das "
                                "Journal (journal.txt) hat keine Zeile des Monitors aus diesem "
                                "Zeitraum; unter dem Benutzer des Dienstes aufrufen oder "
                                "--journal DATEI angeben\n"),
                  std::string::npos)
            << text.out;
        EXPECT_EQ(text.out.find("St\xC3\xB6rungen: "), std::string::npos) << text.out;
        const CommandResult json = Report("--until 2026-12-14 --json");
        ASSERT_EQ(json.exitCode, 0) << json.err;
        const nlohmann::json parsed = nlohmann::json::parse(json.out);
        EXPECT_EQ(parsed["journal"], "journal.txt");
        EXPECT_TRUE(parsed["journal_problem"].is_string());
        EXPECT_FALSE(parsed.contains("faults"));
    }
}

}  // namespace
}  // namespace pagora::test
