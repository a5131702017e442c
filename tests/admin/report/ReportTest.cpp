// pagora-admin report on a week of an installation's files: the alarm log with its rotated copy,
// three run logs (one cut off before its result) and a saved journal.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "replies/ReplyLogFile.h"
#include "tests/admin/AdminTestSupport.h"

namespace pagora::test {
namespace {

// Gives each test its own copy of the fixture directory, so a test may replace PagoraLog.txt or
// journal.txt without changing what the next one reads. Report then runs the program on that copy,
// and the tests compare its output.
class ReportTest : public ::testing::Test {
protected:
    // Copies the entries by file name into the scratch directory, one level deep. copy_file throws
    // if a target exists already, so anything a test adds or replaces must be written after this
    // has run.
    void SetUp() override {
        for (const auto& entry : std::filesystem::directory_iterator(PAGORA_REPORT_FIXTURE)) {
            std::filesystem::copy_file(entry.path(), mDir / entry.path().filename().string());
        }
    }
    // In the installation's directory, in the brigade's time zone.
    CommandResult Report(const std::string& arguments) {
        // Changing into the directory keeps the paths relative, so the output names journal.txt
        // and not a scratch path that differs from run to run. The fixed TZ makes the expected
        // clock times and day limits hold on a machine in another zone. The arguments go to the
        // shell unquoted.
        return test::Run("cd " + mDir.Path() + " && TZ=Europe/Berlin " + Admin() +
                             " report --dir . --journal journal.txt " + arguments,
                         mDir);
    }
    ScratchDirectory mDir;
};

// An incident's reply log as the monitor writes it, with the replies library: two loops, four
// members alarmed, a reply that replaces an older one, one from the broker, the re-alarm and
// the half line a power cut leaves. An incident of the month before stays out of the week.
class ReplyReportTest : public ReportTest {
protected:
    void SetUp() override {
        // The base must run first: the reply logs are added to the week's files, not put in their
        // place.
        ReportTest::SetUp();
        constexpr std::int64_t kStart = 1797184800;  // 13.12.2026 19:00:00 in Berlin
        const std::string id = "alarm-pc:1797184800000:1";
        // The folder lies directly in the directory that Report passes as --dir. A sentence the
        // log file reports while the events are being written fails the test, so a broken set-up
        // is not mistaken for a wrong report.
        ReplyLogFile file(mDir / kReplyLogFolderName,
                          [](const std::string& sentence) { ADD_FAILURE() << sentence; });
        // Fills in what the events share. The incident id is that of the December incident, so an
        // event for another incident must overwrite it, as the November one does below.
        const auto newEvent = [&](IncidentEventKind kind, std::int64_t at) {
            IncidentEvent made;
            made.kind = kind;
            made.incidentId = id;
            made.time = at;
            return made;
        };
        // Both loops are logged under the same id. That makes the second alarm, 40 s later, part
        // of the first one's incident, and the report names both loops under the time of the
        // first.
        const auto alarm = [&](std::int64_t at, const std::string& loop) {
            IncidentEvent event = newEvent(IncidentEventKind::Alarm, at);
            event.alarmId = id;
            event.loop = loop;
            file.Append(id, ReplyLogLine(event));
        };
        // One member alarmed. The functions given here are what the tally later counts for those
        // who come; the reply events carry none.
        const auto sent = [&](std::int64_t at, std::int32_t person, const std::string& name,
                              std::vector<std::string> functions) {
            IncidentEvent event = newEvent(IncidentEventKind::Sent, at);
            event.personId = person;
            event.name = name;
            event.number = "0170 " + std::to_string(person);
            event.functions = std::move(functions);
            file.Append(id, ReplyLogLine(event));
        };
        // A reply through the broker has no phone number, so the person id is what ties it to the
        // member alarmed. ReadMemberReply derives the answer and the minutes from the text: "Ja,
        // in 10" is expected as coming in 10 minutes.
        const auto reply = [&](std::int64_t at, std::int32_t person, const std::string& name,
                               const std::string& text, bool broker) {
            IncidentEvent event = newEvent(IncidentEventKind::Reply, at);
            event.personId = person;
            event.name = name;
            event.number = broker ? "" : "0170 " + std::to_string(person);
            event.reply = ReadMemberReply(text);
            file.Append(id, ReplyLogLine(event));
        };
        // The tally expected from these events: 7 and 8 come, 9 declines and 10 never answers, so
        // 2 coming, 1 declined, 1 open. Person 8 first says later, then coming, and counts once,
        // by the newer reply. AGT is 2 (7 and 8), but MA is 1, because 10 has that function and
        // stays open.
        alarm(kStart, "Nord");
        sent(kStart + 5, 7, "Erika Muster", {"AGT", "MA"});
        sent(kStart + 6, 8, "Max Mann", {"AGT"});
        sent(kStart + 7, 9, "Rita Rot", {});
        sent(kStart + 8, 10, "Udo Ulm", {"MA"});
        alarm(kStart + 40, "Süd");
        reply(kStart + 65, 7, "Erika Muster", "Ja, in 10", false);
        reply(kStart + 70, 8, "Max Mann", "später", false);
        reply(kStart + 120, 8, "Max Mann", "komme", false);
        reply(kStart + 130, 9, "Rita Rot", "nein", true);
        // The re-alarm belongs to the same incident and is expected as one word after the tally,
        // or as "escalated" in the JSON, not as a further alarm.
        IncidentEvent escalation = newEvent(IncidentEventKind::Escalation, kStart + 180);
        escalation.loop = "Nord";
        escalation.reAlarm = true;
        file.Append(id, ReplyLogLine(escalation));
        // Written past the log's own Append, since this is no whole event. It has no newline at
        // its end, so it comes after the incident's other lines. The report must count it as one
        // unreadable line and still show the rest.
        std::ofstream(file.PathOf(id), std::ios::app) << "{\"event\":\"reply\",\"incid";

        // Its own id gives it a file of its own, so the report has to leave out a whole incident
        // by its date.
        const std::string old = "alarm-pc:1795197600000:1";  // 20.11.2026
        IncidentEvent before = newEvent(IncidentEventKind::Alarm, 1795197600);
        before.incidentId = old;
        before.alarmId = old;
        before.loop = "Nord";
        file.Append(old, ReplyLogLine(before));
    }
};

// Both replies of Max Mann stay listed, though only the newer one counts in the tally. The
// heading's 1 shows that the November incident was left out.
TEST_F(ReplyReportTest, TheTextNamesEachIncidentsLoopsTallyAndReplies) {
    const CommandResult result = Report("--until 2026-12-14");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string expected =
        "\nEinsätze mit Rückmeldungen: 1\n"
        "  13.12.2026 19:00:00  Nord, Süd (4 alarmiert)\n"
        "    2 komme (AGT 2, MA 1), 0 später, 1 nein, 0 unklar, 1 offen; nachalarmiert\n"
        "    19:01:05  Erika Muster: komme, 10 Min. \"Ja, in 10\"\n"
        "    19:01:10  Max Mann: später \"später\"\n"
        "    19:02:00  Max Mann: komme \"komme\"\n"
        "    19:02:10  Rita Rot: nein (über MQTT)\n"
        "    1 Zeile in Rueckmeldungen/alarm-pc_1797184800000_1.jsonl nicht lesbar\n";
    // Searched for and not compared as a whole, because the fixture's other sections stand around
    // it. The newline at the front ties the heading to the start of a line.
    EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
}

TEST_F(ReplyReportTest, TheJsonCarriesTheSameIncidents) {
    const CommandResult result = Report("--until 2026-12-14 --json");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json expected = nlohmann::json::parse(R"([{
        "incident_id": "alarm-pc:1797184800000:1",
        "file": "alarm-pc_1797184800000_1.jsonl",
        "first_alarm": "2026-12-13T19:00:00+0100",
        "loops": ["Nord", "Süd"],
        "alarmed": 4, "coming": 2, "later": 0, "declined": 1, "unclear": 0, "open": 1,
        "functions": {"AGT": 2, "MA": 1},
        "escalated": true,
        "replies": [
          {"time": "2026-12-13T19:01:05+0100", "person_id": 7, "name": "Erika Muster",
           "answer": "coming", "minutes": 10, "text": "Ja, in 10", "broker": false},
          {"time": "2026-12-13T19:01:10+0100", "person_id": 8, "name": "Max Mann",
           "answer": "later", "minutes": null, "text": "später", "broker": false},
          {"time": "2026-12-13T19:02:00+0100", "person_id": 8, "name": "Max Mann",
           "answer": "coming", "minutes": null, "text": "komme", "broker": false},
          {"time": "2026-12-13T19:02:10+0100", "person_id": 9, "name": "Rita Rot",
           "answer": "declined", "minutes": null, "text": "nein", "broker": true}
        ],
        "skipped_lines": 1
    }])");
    // Compares the whole array, so a second incident, a missing key or an extra one fails, while
    // the order of keys does not matter. Replies without a time have null minutes, not 0.
    EXPECT_EQ(nlohmann::json::parse(result.out)["incidents"], expected) << result.out;
}

TEST_F(ReportTest, AWeekOfFilesReadsAsTheOperatorExpects) {
    const CommandResult result = Report("--until 2026-12-14");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Compared to the byte: a change to the report's wording or spacing needs the fixture's
    // expected.txt changed with it.
    EXPECT_EQ(result.out, ReadFile(mDir / "expected.txt"));
}

TEST_F(ReportTest, JsonCarriesTheSameWeek) {
    const CommandResult result = Report("--until 2026-12-14 --json");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Both sides are parsed first, so indentation and key order may differ but values may not.
    EXPECT_EQ(nlohmann::json::parse(result.out),
              nlohmann::json::parse(ReadFile(mDir / "expected.json")));
}

// A siren's alarm line names its signal after the loop; it counts for the loop.
TEST_F(ReportTest, ASirensAlarmCountsForItsLoop) {
    // Covers a signal, a signal with a note that nobody was alarmed, and no signal at all. If the
    // brackets were taken into the name, there would be three entries of 1 instead of Sirene with
    // 3.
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
    // The period is the seven days up to and including the --until day, in Berlin time: 8 December
    // 00:00:00 to 14 December 23:59:59. The first line is a second too early and the last a second
    // too late. The third, 22:59:59 at +0000, is 23:59:59 in Berlin and counts. The outer lines
    // are fault messages and the inner ones signal levels, so a wrong edge changes a different
    // figure.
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
    // An empty file, the journal's own note that it found nothing, and a line of the monitor from
    // 1 December, a week before the period begins. All three must give the same answer.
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
        // The sentence above begins with the same word followed by a comma; the colon is what
        // marks a count, so this finds a number printed beside it.
        EXPECT_EQ(text.out.find("St\xC3\xB6rungen: "), std::string::npos) << text.out;
        const CommandResult json = Report("--until 2026-12-14 --json");
        ASSERT_EQ(json.exitCode, 0) << json.err;
        const nlohmann::json parsed = nlohmann::json::parse(json.out);
        EXPECT_EQ(parsed["journal"], "journal.txt");
        EXPECT_TRUE(parsed["journal_problem"].is_string());
        // The key is absent rather than 0, so a program reading the JSON cannot take an unknown
        // week for one without faults.
        EXPECT_FALSE(parsed.contains("faults"));
    }
}

}  // namespace
}  // namespace pagora::test
