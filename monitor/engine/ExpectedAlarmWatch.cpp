/*
 * Matches recognised alarms to the expected windows and turns the result into report texts.
 * SetEntries gives each entry its next window; Alarm marks that window as heard and stores a
 * snapshot under the alarm's ticket, which RunEnded later turns into the success report. Tick
 * judges closed windows and moves each entry on to its next one. Nothing here locks, so all calls
 * must come from one thread.
 */
#include "monitor/engine/ExpectedAlarmWatch.h"

#include <cstdio>

#include "common/LocalTime.h"

namespace pagora {

namespace {

using SystemClock = std::chrono::system_clock;

std::string LevelText(const std::optional<double>& levelDbfs) {
    if (!levelDbfs) return "Pegel unbekannt";
    char text[32];
    // Rounded to whole decibels: -23.6 reads "Pegel -24 dBFS".
    std::snprintf(text, sizeof text, "Pegel %.0f dBFS", *levelDbfs);
    return text;
}

std::string ClockText(SystemClock::time_point when) {
    return FormatLocalTime(SystemClock::to_time_t(when), "%H:%M:%S");
}

}  // namespace

std::string MissedTestAlarmSentence(const ExpectedAlarmSettings& entry,
                                    const ExpectedAlarmWindow& window) {
    return "Probealarm der Schleife " + entry.loop + " ist ausgeblieben (erwartet " +
           ExpectedWindowText(entry, window) +
           "): bitte Empfänger, Antenne und Kabel prüfen ('pagora-admin listen' zeigt, was "
           "ankommt) und bei der Leitstelle fragen, ob er gesendet wurde.";
}

void ExpectedAlarmWatch::SetEntries(const std::vector<ExpectedAlarmSettings>& entries,
                                    TimePoint now) {
    const std::time_t moment = SystemClock::to_time_t(now);
    std::vector<Watched> kept;
    for (const ExpectedAlarmSettings& entry : entries) {
        // A match is taken out of mWatched, so of two equal entries each gets its own old state.
        // What is left over at the end is dropped, while alarms already in mArrivals still get
        // their report.
        auto same = mWatched.begin();
        while (same != mWatched.end() && !(same->entry == entry)) ++same;
        if (same != mWatched.end()) {
            kept.push_back(*same);
            mWatched.erase(same);
        } else {
            kept.push_back({entry, moment, NextExpectedWindow(entry, moment), false});
        }
    }
    mWatched = std::move(kept);
}

bool ExpectedAlarmWatch::Alarm(int ticket, const std::string& loop, TimePoint when,
                               std::optional<double> levelDbfs) {
    const std::time_t moment = SystemClock::to_time_t(when);
    bool expected = false;
    for (Watched& watched : mWatched) {
        const std::optional<ExpectedAlarmWindow>& window = watched.window;
        // Both ends belong to the window: an alarm exactly at open or close counts.
        if (watched.entry.loop != loop || !window || moment < window->open ||
            moment > window->close || watched.heard) {
            continue;
        }
        // The first alarm of the window is the test; a repetition is an alarm like any other.
        watched.heard = true;
        // Copies, because Tick may move the window on or SetEntries drop the entry before the run
        // ends. If several entries match, all are marked heard but only the first is reported.
        if (!expected) mArrivals[ticket] = {watched.entry, *window, when, levelDbfs};
        expected = true;
    }
    return expected;
}

ExpectedAlarmWatch::Report ExpectedAlarmWatch::RunEnded(int ticket, const std::string& result) {
    Report report;
    const auto arrival = mArrivals.find(ticket);
    if (arrival == mArrivals.end()) return report;
    const Arrival& heard = arrival->second;
    TestAlarmOutcome outcome;
    outcome.loop = heard.entry.loop;
    outcome.heard = true;
    outcome.expected = SystemClock::from_time_t(heard.window.middle);
    outcome.heardAt = heard.when;
    outcome.levelDbfs = heard.levelDbfs;
    outcome.result = result;
    outcome.sentence = "Probealarm der Schleife " + heard.entry.loop + " um " +
                       ClockText(heard.when) + " gehört (erwartet " +
                       ExpectedWindowText(heard.entry, heard.window) + "), " +
                       LevelText(heard.levelDbfs) + "; Ergebnis: " + result;
    // Copied into the journal before the outcome is moved away.
    report.journal.push_back(outcome.sentence);
    report.outcomes.push_back(std::move(outcome));
    mArrivals.erase(arrival);
    return report;
}

ExpectedAlarmWatch::Report ExpectedAlarmWatch::Tick(TimePoint now) {
    Report report;
    const std::time_t moment = SystemClock::to_time_t(now);
    const std::time_t delay = kJudgeDelay.count();
    for (Watched& watched : mWatched) {
        // A loop, since a late tick may find several windows over. One closing at second 1000 is
        // judged from 1030 on.
        while (watched.window && moment >= watched.window->close + delay) {
            const ExpectedAlarmWindow window = *watched.window;
            // Only a window watched from its opening can tell that nothing came.
            if (!watched.heard && watched.since <= window.open) {
                TestAlarmOutcome outcome;
                outcome.loop = watched.entry.loop;
                outcome.expected = SystemClock::from_time_t(window.middle);
                outcome.sentence = MissedTestAlarmSentence(watched.entry, window);
                report.faults.push_back({outcome.loop, outcome.sentence});
                report.outcomes.push_back(std::move(outcome));
            }
            watched.heard = false;
            // Searched from the judged window's close, not from now, so windows in between are
            // judged too; without a next window the loop ends.
            watched.window = NextExpectedWindow(watched.entry, window.close);
        }
    }
    return report;
}

}  // namespace pagora
