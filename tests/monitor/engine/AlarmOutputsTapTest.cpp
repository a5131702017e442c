/*
 * Checks a tap that sits between a caller and the real alarm outputs, and the function that words
 * a sender run's result. A recording double stands in for the real outputs and writes each call as
 * a short line of text, while lambdas handed to the tap append what they hear to a second list.
 * Each tap test drives the tap by hand, then compares both lists whole, so a missing, extra or
 * reordered entry fails it. The last test feeds run records and log files straight to the wording
 * function.
 */
#include "monitor/engine/AlarmOutputsTap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

// The real outputs as the tap sees them: a record of every call.
class RecordingOutputs final : public AlarmOutputs {
public:
    // One list shared by all overrides, so it also proves the order between different kinds of
    // call. It has no lock; the tests call the tap from their own thread only.
    std::vector<std::string> calls;
    // The answer the double gives about sending. A test sets it to false to play the standby whose
    // primary sends.
    bool wanted = true;
    void AlarmRaised(int ticket, const std::string& loop,
                     std::chrono::system_clock::time_point) override {
        calls.push_back("alarm " + std::to_string(ticket) + " " + loop);
    }
    // Answers the opposite of wanted, so with the default true nothing is pending and the tap must
    // hand back false.
    bool SenderDecisionPending(int ticket) override {
        calls.push_back("pending " + std::to_string(ticket));
        return !wanted;
    }
    bool SenderWanted(int ticket, const std::string&) override {
        calls.push_back("wanted " + std::to_string(ticket));
        return wanted;
    }
    void SenderEnded(int ticket, const std::string&, const SenderRun& run,
                     const std::string&) override {
        // Only ticket and exit code are kept; ticket 1 with code 4 becomes "ended 1 4". Loop and
        // log path can change without failing a test.
        calls.push_back("ended " + std::to_string(ticket) + " " + std::to_string(run.exitCode));
    }
    void AlarmSignal(int ticket, const SirenSignal& signal) override {
        calls.push_back("signal " + std::to_string(ticket) + " " + signal.name);
    }
    void AlarmSilent(int ticket, const std::string& loop) override {
        calls.push_back("silent " + std::to_string(ticket) + " " + loop);
    }
    void CaptureState(bool listening) override {
        calls.push_back(std::string("capture ") + (listening ? "up" : "down"));
    }
    void Fault(const std::string& kind, const std::string&, const std::string&) override {
        calls.push_back("fault " + kind);
    }
    void InputLevel(const InputLevelStatus& level) override {
        calls.push_back("level " + level.state);
    }
    void ModemState(const std::vector<ModemStatus>& modems) override {
        calls.push_back("modems " + std::to_string(modems.size()));
    }
    void TestAlarm(const TestAlarmOutcome& outcome) override {
        calls.push_back("test " + outcome.loop);
    }
    // The tally is not recorded, so two changes of the same incident leave two equal entries.
    void IncidentChanged(const IncidentStatus& incident) override {
        calls.push_back("incident " + incident.incidentId);
    }
};

// Everything reaches the real outputs unchanged; the watches hear of alarms and run ends, also
// of the run a standby leaves to its primary, and nothing once they have gone.
TEST(AlarmOutputsTapTest, PassesEverythingOnAndTellsTheListenerOfAlarmsAndRunEnds) {
    const auto inner = std::make_shared<RecordingOutputs>();
    AlarmOutputsTap tap(inner);
    std::vector<std::string> heard;
    tap.Listen(
        {.alarm =
             [&](int ticket, const std::string& loop, std::chrono::system_clock::time_point) {
                 heard.push_back("alarm " + std::to_string(ticket) + " " + loop);
             },
         .runEnded =
             [&](int ticket, const std::string& result) {
                 heard.push_back("run " + std::to_string(ticket) + ": " + result);
             }});
    const auto now = std::chrono::system_clock::now();
    SenderRun run;
    run.started = run.finished = true;
    // Code 4 shows up in both lists: as "ended 1 4" in the outputs and, worded, as "run 1: Sender
    // endete mit Code 4" at the listener.
    run.exitCode = 4;
    tap.AlarmRaised(1, "Nord", now);
    EXPECT_FALSE(tap.SenderDecisionPending(1));
    EXPECT_TRUE(tap.SenderWanted(1, "Nord"));
    tap.SenderEnded(1, "Nord", run, "");
    tap.CaptureState(false);
    tap.Fault("capture", "hw:1", "x");
    tap.InputLevel(
        {.state = "ok", .levelDbfs = -30.0, .peakDbfs = -9.0, .clippedPercent = 0.0, .minutes = 5});
    tap.ModemState({ModemStatus{}});
    TestAlarmOutcome outcome;
    outcome.loop = "Nord";
    tap.TestAlarm(outcome);
    // From here the real outputs refuse the run. No SenderEnded follows for ticket 2, so the
    // listener's end of run 2 has to come out of the SenderWanted call itself.
    inner->wanted = false;
    tap.AlarmRaised(2, "Nord", now);
    EXPECT_FALSE(tap.SenderWanted(2, "Nord"));
    // An empty listener replaces both callbacks. Ticket 3 must then still reach the real outputs
    // but leave nothing in heard, and the tap must cope with empty functions.
    tap.Listen({});
    tap.AlarmRaised(3, "Süd", now);
    tap.SenderEnded(3, "Süd", run, "");

    // Read right after the calls without waiting, so the tap has to pass things on before it
    // returns. There is no "pending 2" because the test never asks that for ticket 2.
    EXPECT_EQ(inner->calls,
              (std::vector<std::string>{"alarm 1 Nord", "pending 1", "wanted 1", "ended 1 4",
                                        "capture down", "fault capture", "level ok", "modems 1",
                                        "test Nord", "alarm 2 Nord", "wanted 2", "alarm 3 Süd",
                                        "ended 3 4"}));
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "alarm 1 Nord", "run 1: Sender endete mit Code 4", "alarm 2 Nord",
                         "run 2: kein eigener Lauf, der Hauptempfänger sendet"}));

    // Without real outputs (SMS only) the tap decides like no outputs at all.
    AlarmOutputsTap alone(nullptr);
    // With a null pointer inside, the tap has to answer by itself: no decision is pending and the
    // sender is wanted.
    EXPECT_FALSE(alone.SenderDecisionPending(1));
    EXPECT_TRUE(alone.SenderWanted(1, "Nord"));
}

// A silent siren signal: the real outputs hear its signal and that no run comes; the watches
// hear the alarm and its end, so an expected test alarm of the loop counts as heard.
TEST(AlarmOutputsTapTest, ASilentSignalIsAnAlarmHeardWhoseRunIsNone) {
    const auto inner = std::make_shared<RecordingOutputs>();
    AlarmOutputsTap tap(inner);
    std::vector<std::string> heard;
    tap.Listen(
        {.alarm =
             [&](int ticket, const std::string& loop, std::chrono::system_clock::time_point) {
                 heard.push_back("alarm " + std::to_string(ticket) + " " + loop);
             },
         .runEnded =
             [&](int ticket, const std::string& result) {
                 heard.push_back("run " + std::to_string(ticket) + ": " + result);
             }});
    // The signal comes before its alarm and reaches only the real outputs; heard gets no entry for
    // it.
    tap.AlarmSignal(1, SirenSignal{.name = "Probealarm", .silent = true});
    tap.AlarmRaised(1, "Sirene", std::chrono::system_clock::now());
    // Takes the place of SenderEnded here: the listener still gets an end for ticket 1, with a
    // fixed text instead of a run's result.
    tap.AlarmSilent(1, "Sirene");
    EXPECT_EQ(inner->calls, (std::vector<std::string>{"signal 1 Probealarm", "alarm 1 Sirene",
                                                      "silent 1 Sirene"}));
    EXPECT_EQ(heard, (std::vector<std::string>{"alarm 1 Sirene",
                                               "run 1: stilles Signal, niemand alarmiert"}));
}

// The window hears of each incident's tally besides the real outputs, and nothing once it cut
// itself off; the alarm listener is another and stays.
TEST(AlarmOutputsTapTest, TellsTheIncidentListenerOfEachTally) {
    const auto inner = std::make_shared<RecordingOutputs>();
    AlarmOutputsTap tap(inner);
    std::vector<std::string> heard;
    // The end callback is left empty on purpose, as this test ends no run. The lambda writes to
    // the same list as the incident listener, which shows the order between the two.
    tap.Listen({.alarm = [&](int, const std::string& loop,
                             std::chrono::system_clock::time_point) { heard.push_back(loop); },
                .runEnded = {}});
    tap.ListenIncidents([&](const IncidentStatus& incident) {
        heard.push_back(incident.incidentId + " " + std::to_string(incident.coming));
    });
    IncidentStatus incident;
    incident.incidentId = "a-1";
    incident.coming = 2;
    tap.IncidentChanged(incident);
    // Cuts off the incident listener alone. The tally of 3 therefore reaches the real outputs but
    // not heard, while the alarm after it is still heard as "Nord".
    tap.ListenIncidents({});
    incident.coming = 3;
    tap.IncidentChanged(incident);
    tap.AlarmRaised(1, "Nord", std::chrono::system_clock::now());
    EXPECT_EQ(heard, (std::vector<std::string>{"a-1 2", "Nord"}));
    EXPECT_EQ(inner->calls,
              (std::vector<std::string>{"incident a-1", "incident a-1", "alarm 1 Nord"}));
}

TEST(AlarmOutputsTapTest, TheRunsResultInAFewWords) {
    test::ScratchDirectory dir;
    const std::string finished = dir / "finished.log";
    // The umlaut is written as the single Latin-1 byte E4, while the expected text holds it as
    // typed in this source, so the wording function has to convert it. The temporary stream closes
    // at the end of the statement, so the file is complete before it is read.
    std::ofstream(finished) << "24.12.2026 18:30:20 > Ergebnis: 19 von 20 SMS best\xE4tigt\r\n";
    // A log that stops before any "Ergebnis" line, so the result has to come from the run record.
    const std::string cut = dir / "cut.log";
    std::ofstream(cut) << "24.12.2026 18:30:05 > Szenario: ALARMIERUNG der Schleife 'Nord'\r\n";
    const auto run = [](bool started, int exitCode, int signal = 0, bool overLimit = false) {
        SenderRun r;
        r.started = started;
        // A run counts as finished only if it started and neither the limit nor a signal ended it;
        // run(true, 137, 9) gives started but not finished.
        r.finished = started && !overLimit && signal == 0;
        r.overLimit = overLimit;
        r.exitCode = exitCode;
        r.signal = signal;
        return r;
    };
    struct Case {
        SenderRun run;
        std::string log;
        std::string text;
    };
    // The cases show what wins: a result line in the log beats exit code 3, the limit beats code
    // -1, and signal 9 is named instead of code 137, which is 128 + 9.
    const Case cases[] = {
        {run(true, 3), finished, "19 von 20 SMS bestätigt"},
        {run(true, 0), "", "Sender endete mit Code 0"},
        {run(true, 4), cut, "Sender endete mit Code 4"},
        {run(true, -1, 0, true), cut, "Sender an der Grenze seines Laufs beendet"},
        {run(true, 137, 9), "", "Sender durch Signal 9 beendet"},
        {run(false, -1), "", "Sender nicht gestartet"},
    };
    for (const Case& c : cases) {
        // Names the failing case by its expected text, since all cases share one assertion.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RunResultText(c.run, c.log), c.text);
    }
}

}  // namespace
}  // namespace pagora
