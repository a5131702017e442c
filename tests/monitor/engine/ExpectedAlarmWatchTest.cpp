/*
 * Feeds an ExpectedAlarmWatch scripted sequences of starts, alarms, run endings and clock ticks,
 * and compares what it reports. Moments are passed in as arguments, so a week passes without
 * waiting. RunEnded and Tick return reports; the table test flattens these into tagged strings and
 * compares the whole list, so a missing, extra or reordered report fails. Moments go in as UTC
 * while the sentences carry Berlin local time, which is what the clock-change rows rest on. A
 * second test calls the watch directly and replaces its entries midway.
 */
#include "monitor/engine/ExpectedAlarmWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/BerlinTime.h"

namespace pagora {
namespace {

using test::Utc;
using TimePoint = ExpectedAlarmWatch::TimePoint;

TimePoint At(std::time_t utc) { return std::chrono::system_clock::from_time_t(utc); }

// Builds a weekly entry for Nord. The time is local wall-clock time in seconds of the day: 12:00
// gives 43200, 02:30 gives 9000. The weekday is used unchecked as an array index, so it must be in
// range. No tolerance is set here, so the ± 10 min in the expected sentences does not come from
// this function.
ExpectedAlarmSettings Entry(int weekday, int hour, int minute) {
    ExpectedAlarmSettings entry;
    entry.loop = "Nord";
    entry.weekdays[static_cast<std::size_t>(weekday)] = true;
    entry.secondOfDay = hour * 3600 + minute * 60;
    return entry;
}
// Weekday indexes count from Monday as 0, which makes Saturday 5; 19.12.2026 is a Saturday and
// 29.03.2026 a Sunday.
constexpr int kSat = 5, kSun = 6;

// One event of a sequence.
struct Event {
    // The enumerators live inside Event, so Event::Start is the kind while the free function Start
    // builds a whole event of that kind.
    enum Kind { Start, Alarm, RunEnded, Tick } kind;
    std::time_t at = 0;
    int ticket = 0;
    std::string loop = "Nord";
};
// Ticket and loop keep their member defaults, 0 and "Nord"; a start does not use them.
Event Start(std::time_t at) { return {Event::Start, at}; }
Event Heard(std::time_t at, int ticket, const std::string& loop = "Nord") {
    return {Event::Alarm, at, ticket, loop};
}
// Carries no time because RunEnded is given none; the ticket alone ties the end to its alarm.
Event Ended(int ticket) { return {Event::RunEnded, 0, ticket}; }
Event Tick(std::time_t at) { return {Event::Tick, at}; }

struct Case {
    const char* name;
    ExpectedAlarmSettings entry;
    std::vector<Event> events;
    // Everything reported, in order: "J " journal, "F " fault (kind test-alarm), "T " test message.
    std::vector<std::string> reported;
};

// The part up to "Nord: " is put in front by the test's own loop, the rest is the watch's
// sentence. It names local time: 12:00 in December is 11:00 UTC.
const std::string kMissedDec19 =
    "F Nord: Probealarm der Schleife Nord ist ausgeblieben (erwartet Sa 19.12.2026 12:00 ± 10 "
    "min): bitte Empfänger, Antenne und Kabel prüfen ('pagora-admin listen' zeigt, was ankommt) "
    "und bei der Leitstelle fragen, ob er gesendet wurde.";
// Unlike the fault sentence, the test message is rendered in UTC, so the same window appears here
// as 11:00:00Z.
const std::string kMissedTest = "T Nord nicht gehört, erwartet 11:00:00Z";

using ExpectedAlarmWatchTest = test::BerlinTime;

TEST_F(ExpectedAlarmWatchTest, AWindowHearsItsTestAlarmOrReportsItMissingOnce) {
    const ExpectedAlarmSettings noon = Entry(kSat, 12, 0);  // 11:00 UTC in winter
    // The noon window runs to 11:10:00 UTC inclusive: an alarm at 11:10:00 counts, one at 11:10:01
    // or 10:49:59 does not. The fault waits 30 more seconds, so the tick at 11:10:29 is silent,
    // 11:10:30 reports, and later ticks add nothing. In spring the missing 02:30 becomes 03:30
    // summer time, 01:30 UTC. In autumn 02:30 comes twice, at 00:30 and 01:30 UTC, and the first
    // one is the one judged.
    const Case cases[] = {
        {"heard in the window: a journal line and a test message once the run has ended",
         noon,
         {Start(Utc(2026, 12, 19, 8, 0)), Heard(Utc(2026, 12, 19, 11, 3), 4),
          Tick(Utc(2026, 12, 19, 11, 20)), Ended(4), Tick(Utc(2026, 12, 19, 12, 0))},
         {"J Probealarm der Schleife Nord um 12:03:00 gehört (erwartet Sa 19.12.2026 12:00 ± 10 "
          "min), Pegel -18 dBFS; Ergebnis: 20 von 20 SMS bestätigt",
          "T Nord gehört, erwartet 11:00:00Z, Pegel -18, 20 von 20 SMS bestätigt"}},
        {"nothing heard: one fault half a minute after the window closed",
         noon,
         {Start(Utc(2026, 12, 19, 8, 0)), Tick(Utc(2026, 12, 19, 11, 10)),
          Tick(Utc(2026, 12, 19, 11, 10, 29)), Tick(Utc(2026, 12, 19, 11, 10, 30)),
          Tick(Utc(2026, 12, 19, 13, 0)), Tick(Utc(2026, 12, 20, 13, 0))},
         {kMissedDec19, kMissedTest}},
        {"another loop's alarm is not the test",
         noon,
         {Start(Utc(2026, 12, 19, 8, 0)), Heard(Utc(2026, 12, 19, 11, 2), 1, "Süd"), Ended(1),
          Tick(Utc(2026, 12, 19, 11, 11))},
         {kMissedDec19, kMissedTest}},
        {"an alarm in the window's last second counts",
         noon,
         {Start(Utc(2026, 12, 19, 8, 0)), Heard(Utc(2026, 12, 19, 11, 10), 2),
          Tick(Utc(2026, 12, 19, 11, 11))},
         {}},
        {"one a second too late does not",
         noon,
         {Start(Utc(2026, 12, 19, 8, 0)), Heard(Utc(2026, 12, 19, 11, 10, 1), 2),
          Tick(Utc(2026, 12, 19, 11, 11))},
         {kMissedDec19, kMissedTest}},
        {"nor one a second too early",
         noon,
         {Start(Utc(2026, 12, 19, 8, 0)), Heard(Utc(2026, 12, 19, 10, 49, 59), 2),
          Tick(Utc(2026, 12, 19, 11, 11))},
         {kMissedDec19, kMissedTest}},
        {"an alarm that reaches the watch after the window closed still counts",
         noon,
         {Start(Utc(2026, 12, 19, 8, 0)), Tick(Utc(2026, 12, 19, 11, 10, 10)),
          Heard(Utc(2026, 12, 19, 11, 9, 59), 3), Tick(Utc(2026, 12, 19, 11, 12))},
         {}},
        {"a repetition in the same window is an alarm like any other",
         noon,
         {Start(Utc(2026, 12, 19, 8, 0)), Heard(Utc(2026, 12, 19, 11, 1), 5),
          Heard(Utc(2026, 12, 19, 11, 2), 6), Ended(6), Ended(5)},
         {"J Probealarm der Schleife Nord um 12:01:00 gehört (erwartet Sa 19.12.2026 12:00 ± 10 "
          "min), Pegel -18 dBFS; Ergebnis: 20 von 20 SMS bestätigt",
          "T Nord gehört, erwartet 11:00:00Z, Pegel -18, 20 von 20 SMS bestätigt"}},
        {"started within the window it cannot tell that nothing came; next week it can",
         noon,
         {Start(Utc(2026, 12, 19, 11, 5)), Tick(Utc(2026, 12, 19, 11, 11)),
          Tick(Utc(2026, 12, 26, 11, 11))},
         {"F Nord: Probealarm der Schleife Nord ist ausgeblieben (erwartet Sa 26.12.2026 12:00 ± "
          "10 min): bitte Empfänger, Antenne und Kabel prüfen ('pagora-admin listen' zeigt, was "
          "ankommt) und bei der Leitstelle fragen, ob er gesendet wurde.",
          kMissedTest}},
        {"spring: 02:30 does not exist, the alarm at 03:30 summer time is the test",
         Entry(kSun, 2, 30),
         {Start(Utc(2026, 3, 28, 12, 0)), Heard(Utc(2026, 3, 29, 1, 31), 7), Ended(7),
          Tick(Utc(2026, 3, 29, 4, 0))},
         {"J Probealarm der Schleife Nord um 03:31:00 gehört (erwartet So 29.03.2026 03:30 ± 10 "
          "min), Pegel -18 dBFS; Ergebnis: 20 von 20 SMS bestätigt",
          "T Nord gehört, erwartet 01:30:00Z, Pegel -18, 20 von 20 SMS bestätigt"}},
        {"autumn: heard at the first 02:30, the second 02:30 is not judged again",
         Entry(kSun, 2, 30),
         {Start(Utc(2026, 10, 24, 12, 0)), Heard(Utc(2026, 10, 25, 0, 31), 8),
          Tick(Utc(2026, 10, 25, 0, 45)), Tick(Utc(2026, 10, 25, 1, 45)),
          Tick(Utc(2026, 10, 25, 6, 0))},
         {}},
        {"autumn: an alarm at the second 02:30 only comes an hour late, reported once",
         Entry(kSun, 2, 30),
         {Start(Utc(2026, 10, 24, 12, 0)), Tick(Utc(2026, 10, 25, 0, 45)),
          Heard(Utc(2026, 10, 25, 1, 31), 9), Tick(Utc(2026, 10, 25, 1, 45)),
          Tick(Utc(2026, 10, 25, 6, 0))},
         {"F Nord: Probealarm der Schleife Nord ist ausgeblieben (erwartet So 25.10.2026 02:30 ± "
          "10 min): bitte Empfänger, Antenne und Kabel prüfen ('pagora-admin listen' zeigt, was "
          "ankommt) und bei der Leitstelle fragen, ob er gesendet wurde.",
          "T Nord nicht gehört, erwartet 00:30:00Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new watch for each row, so that no window or ticket of an earlier row can change the
        // result.
        ExpectedAlarmWatch watch;
        std::vector<std::string> reported;
        // Turns one report into lines. Within a report the order is fixed as journal, faults,
        // outcomes, and the expected lists rely on it: a missed alarm is written as its "F" line
        // followed by its "T" line.
        const auto take = [&](const ExpectedAlarmWatch::Report& report) {
            for (const std::string& line : report.journal) reported.push_back("J " + line);
            for (const auto& fault : report.faults) {
                reported.push_back("F " + fault.loop + ": " + fault.sentence);
            }
            for (const TestAlarmOutcome& outcome : report.outcomes) {
                const std::time_t expected = std::chrono::system_clock::to_time_t(outcome.expected);
                // Room for "11:00:00Z", nine characters and the terminator.
                char utc[16];
                std::tm fields{};
                // UTC rather than local time keeps the two autumn windows apart: both are 02:30 in
                // Berlin, but 00:30:00Z and 01:30:00Z here.
                gmtime_r(&expected, &fields);
                std::strftime(utc, sizeof utc, "%H:%M:%SZ", &fields);
                std::string line = "T " + outcome.loop +
                                   (outcome.heard ? " gehört" : " nicht gehört") + ", erwartet " +
                                   utc;
                // The level is dereferenced only for an alarm that was heard; a missed one has no
                // level to show.
                if (outcome.heard) {
                    // The cast to int gives "-18"; to_string on the floating-point value would
                    // append decimals.
                    line += ", Pegel " + std::to_string(static_cast<int>(*outcome.levelDbfs)) +
                            ", " + outcome.result;
                }
                reported.push_back(line);
            }
        };
        for (const Event& event : c.events) {
            switch (event.kind) {
                case Event::Start:
                    // The start time matters: a window already open at that moment is not judged.
                    // With a start at 11:05 UTC the tick at 11:11 reports nothing, and the first
                    // fault belongs to the window a week later.
                    watch.SetEntries({c.entry}, At(event.at));
                    break;
                case Event::Alarm:
                    // Hearing an alarm yields no report by itself. Its journal line follows when
                    // the run with the same ticket ends, which is why rows without Ended expect an
                    // empty list.
                    watch.Alarm(event.ticket, event.loop, At(event.at), -18.0);
                    break;
                case Event::RunEnded:
                    // With two alarms in one window the first is the one reported: Ended(6) for
                    // the 12:02 alarm adds nothing, Ended(5) brings the line for 12:01.
                    take(watch.RunEnded(event.ticket, "20 von 20 SMS bestätigt"));
                    break;
                case Event::Tick:
                    take(watch.Tick(At(event.at)));
                    break;
            }
        }
        EXPECT_EQ(reported, c.reported);
    }
}

// A reload that keeps an entry keeps what its window heard; a new entry is watched from then.
TEST_F(ExpectedAlarmWatchTest, AReloadKeepsTheWindowsOfEntriesThatStay) {
    ExpectedAlarmWatch watch;
    const ExpectedAlarmSettings noon = Entry(kSat, 12, 0);
    // 19:00 local is 18:00 UTC in December, so this window is open from 17:50 to 18:10 UTC.
    ExpectedAlarmSettings evening = Entry(kSat, 19, 0);
    watch.SetEntries({noon}, At(Utc(2026, 12, 19, 8, 0)));
    EXPECT_TRUE(watch.Alarm(1, "Nord", At(Utc(2026, 12, 19, 11, 2)), -20.0));
    // 18:05 UTC lies inside the evening window but long after noon's, so this one call covers both
    // an entry that stays and an entry that arrives too late for today.
    watch.SetEntries({noon, evening}, At(Utc(2026, 12, 19, 18, 5)));
    // The evening window opened before the reload: not judged. Noon was heard.
    EXPECT_TRUE(watch.Tick(At(Utc(2026, 12, 19, 20, 0))).faults.empty());
    // Ticket 1 was handed out before the reload; its journal line shows that the heard alarm
    // outlived the new list of entries.
    EXPECT_EQ(watch.RunEnded(1, "1 von 1 SMS bestätigt").journal.size(), 1u);
    // Noon is dropped here. Had it stayed, the tick on 26.12. would report two faults, one for
    // 12:00 and one for 19:00.
    watch.SetEntries({evening}, At(Utc(2026, 12, 20, 8, 0)));
    const ExpectedAlarmWatch::Report next = watch.Tick(At(Utc(2026, 12, 26, 20, 0)));
    // Must be an ASSERT, since the next line reads the first element.
    ASSERT_EQ(next.faults.size(), 1u) << "only the evening entry is left";
    EXPECT_NE(next.faults[0].sentence.find("Sa 26.12.2026 19:00"), std::string::npos);
}

}  // namespace
}  // namespace pagora
