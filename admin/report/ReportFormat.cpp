// The report as a mail body and as JSON. A figure that could not be known says so: a zero that
// only means "not read" would read as "all well".

#include <nlohmann/json.hpp>
#include <sstream>

#include "admin/report/WeekReport.h"
#include "common/LocalTime.h"

namespace pagora {

namespace {

// Writes a finished WeekReport in two forms, German text for a mail and JSON for programs. Both
// walk through the same sections in the same order: alarms, sender runs, incidents with replies,
// then what the journal told. Nothing is computed here beyond sums and counts, and the report is
// never changed. Values that may be missing are checked before use and appear as words in the
// text, and as null or an absent key in the JSON. JournalGap decides in the text whether the
// journal section has any figures at all.
std::string Shown(std::time_t when) { return FormatLocalTime(when, "%d.%m.%Y %H:%M"); }
std::string ShownSeconds(std::time_t when) { return FormatLocalTime(when, "%d.%m.%Y %H:%M:%S"); }
// The offset comes out without a colon, as in 2026-12-12T12:00:03+0100.
std::string Iso(std::time_t when) { return FormatLocalTime(when, "%Y-%m-%dT%H:%M:%S%z"); }

// A run without a result is not complete. Where due is set, confirmed must be set as well, since
// it is read unchecked; RunsText relies on the same rule.
bool Complete(const ReportRun& run) { return run.due && *run.confirmed == *run.due; }

std::string RunName(const ReportRun& run) {
    if (run.test) return "Test-SMS";
    return run.loop.empty() ? "(Schleife unbekannt)" : run.loop;
}

// Only exactly 1 takes the singular; 0 takes the plural.
std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Sums up first, then lists each run. Runs with 3 of 3, 2 of 4 and no result give one complete
// run, 5 of 7 messages confirmed and one without a result.
void RunsText(const WeekReport& report, std::ostringstream& out) {
    int complete = 0, confirmed = 0, due = 0, tests = 0, open = 0;
    for (const ReportRun& run : report.runs) {
        if (run.test) ++tests;
        // Runs without a result stay out of both sums, so that unknown messages do not count as
        // unconfirmed.
        if (!run.due) {
            ++open;
            continue;
        }
        if (Complete(run)) ++complete;
        confirmed += *run.confirmed;
        due += *run.due;
    }
    out << "Senderläufe: " << report.runs.size();
    if (tests > 0) out << " (" << Plural(tests, "Testlauf", "Testläufe") << ")";
    if (!report.runs.empty()) {
        out << ", " << complete << " mit allen SMS bestätigt; " << confirmed << " von " << due
            << " SMS bestätigt";
        if (open > 0) out << "; " << open << " ohne Ergebnis";
    }
    // The sender deletes its logs after 29 days.
    if (report.period.days > 29) out << " (Sendeprotokolle gibt es nur für 29 Tage)";
    out << "\n";
    for (const ReportRun& run : report.runs) {
        out << "  " << ShownSeconds(run.started) << "  " << RunName(run) << ": ";
        if (run.due) {
            out << *run.confirmed << " von " << *run.due << " SMS bestätigt";
        } else {
            out << "ohne Ergebnis (Sendeprotokoll " << run.log << " endet vorher)";
        }
        out << "\n";
    }
}

std::string Clock(std::time_t when) { return FormatLocalTime(when, "%H:%M:%S"); }

// The separator goes before each part except while the text is still empty, so an empty list gives
// an empty string.
std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// "komme", "später", "nein", "unklar": the answer as the members' words say it.
std::string AnswerWord(const std::string& answer) {
    if (answer == "coming") return "komme";
    if (answer == "later") return "später";
    if (answer == "declined") return "nein";
    // Any answer other than the three above, including an unknown one, is shown as unclear.
    return "unklar";
}

// A missing list prints nothing, while an empty one prints a count of 0: replies were on, but no
// incident fell into the period.
void IncidentsText(const WeekReport& report, std::ostringstream& out) {
    if (!report.incidents) return;  // replies were never on
    out << "Einsätze mit Rückmeldungen: " << report.incidents->size() << "\n";
    for (const ReportIncident& incident : *report.incidents) {
        out << "  " << ShownSeconds(incident.firstAlarm) << "  "
            << (incident.loops.empty() ? "(Schleife unbekannt)" : Joined(incident.loops)) << " ("
            << incident.alarmed << " alarmiert)\n";
        std::vector<std::string> functions;
        // Builds entries such as "Arzt 2", which then stand in brackets after the number of people
        // coming.
        for (const auto& [function, coming] : incident.comingByFunction) {
            functions.push_back(function + " " + std::to_string(coming));
        }
        out << "    " << incident.coming << " komme"
            << (functions.empty() ? "" : " (" + Joined(functions) + ")") << ", " << incident.later
            << " später, " << incident.declined << " nein, " << incident.unclear << " unklar, "
            << incident.open << " offen" << (incident.escalated ? "; nachalarmiert" : "") << "\n";
        for (const ReportReply& reply : incident.replies) {
            out << "    " << Clock(reply.time) << "  "
                << (reply.name.empty() ? "Person " + std::to_string(reply.personId) : reply.name)
                << ": " << AnswerWord(reply.answer);
            // Minutes are optional; a reply without them shows only the answer word.
            if (reply.minutes) out << ", " << *reply.minutes << " Min.";
            // A reply from the broker is marked as such, and its text is not quoted.
            if (reply.fromBroker) {
                out << " (über MQTT)";
            } else {
                out << " \"" << reply.text << "\"";
            }
            out << "\n";
        }
        // Unreadable lines are reported because the figures above may lack the replies they held.
        if (incident.skippedLines > 0) {
            out << "    " << Plural(static_cast<int>(incident.skippedLines), "Zeile", "Zeilen")
                << " in Rueckmeldungen/" << incident.file << " nicht lesbar\n";
        }
    }
}

// If the journal gave nothing, its reason replaces the whole section, as zero faults and no test
// alarms would look like good news.
void JournalText(const WeekReport& report, std::ostringstream& out) {
    if (const std::string gap = JournalGap(report); !gap.empty()) {
        out << "Störungen, Probealarme und Empfang: " << gap << "\n";
        return;
    }
    out << "Störungen: " << report.faults.size();
    const std::map<std::string, int> kinds = report.FaultsPerKind();
    if (!kinds.empty()) {
        out << " (";
        bool first = true;
        for (const auto& [kind, count] : kinds) {
            out << (first ? "" : ", ") << kind << " " << count;
            first = false;
        }
        out << ")";
    }
    out << "\n";
    for (const ReportFault& fault : report.faults) {
        out << "  " << fault.kind << ": " << fault.sentence << "\n";
    }
    // Each entry is either heard or missed, so the missed ones are what remains after counting the
    // heard.
    int heard = 0;
    for (const ReportTestAlarm& test : report.testAlarms) heard += test.heard ? 1 : 0;
    const int missed = static_cast<int>(report.testAlarms.size()) - heard;
    if (report.testAlarms.empty()) {
        out << "Probealarme: keiner im Journal (keiner erwartet oder die Wache ist aus)\n";
    } else {
        out << "Probealarme: " << report.testAlarms.size() << " erwartet, " << heard << " gehört, "
            << missed << " ausgeblieben\n";
        for (const ReportTestAlarm& test : report.testAlarms) {
            out << "  " << (test.heard ? "gehört: " : "ausgeblieben: ") << test.line << "\n";
        }
    }
    // The lowest and highest values exist only once a reading was counted, as AddJournal sets them
    // together with the counter; this check therefore guards the access below.
    if (report.signalReadings == 0) {
        out << "Empfang der Modems: keine Messung im Journal (Modemwache aus?)\n";
    } else {
        out << "Empfang der Modems: " << *report.signalMinDbm << " bis " << *report.signalMaxDbm
            << " dBm (" << Plural(report.signalReadings, "Messung", "Messungen") << ")\n";
    }
}

// A journal line that is no UTF-8 must not cost the whole report.
std::string Dumped(const nlohmann::ordered_json& json) {
    // The library's default is to throw on invalid UTF-8; here such bytes become replacement
    // characters. The false leaves umlauts readable instead of escaping them.
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

// An unreadable alarm log gets a sentence of its own instead of a count of 0, and the other
// sections still follow.
std::string FormatReportText(const WeekReport& report) {
    std::ostringstream out;
    out << "Bericht vom " << Shown(report.period.from) << " bis " << Shown(report.period.until)
        << " (" << Plural(report.period.days, "Tag", "Tage") << ")\n"
        << "Verzeichnis: " << report.directory << "\n\n";
    if (!report.alarmLogRead) {
        out << "Alarmierungen: PagoraLog.txt fehlt oder ist nicht lesbar\n";
    } else {
        out << "Alarmierungen: " << report.Alarms() << "\n";
        for (const auto& [loop, count] : report.alarmsPerLoop) {
            out << "  " << loop << ": " << count << "\n";
        }
    }
    RunsText(report, out);
    IncidentsText(report, out);
    JournalText(report, out);
    return out.str();
}

// Keys keep the order in which they are set here, since the ordered JSON type is used. Without
// journal figures the function returns early, so the output then has a journal_problem key and no
// faults, test_alarms or signal.
std::string FormatReportJson(const WeekReport& report) {
    using Json = nlohmann::ordered_json;
    Json json;
    json["directory"] = report.directory;
    json["from"] = Iso(report.period.from);
    json["until"] = Iso(report.period.until);
    json["days"] = report.period.days;
    Json alarms;
    alarms["log_read"] = report.alarmLogRead;
    alarms["total"] = report.Alarms();
    // Set explicitly so that a period without alarms yields {} and not null; the same holds for
    // the other empty objects and arrays below.
    alarms["per_loop"] = Json::object();
    for (const auto& [loop, count] : report.alarmsPerLoop) alarms["per_loop"][loop] = count;
    json["alarms"] = alarms;
    Json runs = Json::array();
    for (const ReportRun& run : report.runs) {
        Json item;
        item["log"] = run.log;
        item["started"] = Iso(run.started);
        item["test"] = run.test;
        // A default-made Json is null, which tells a reader that the loop is unknown, as an empty
        // string would not.
        item["loop"] = run.loop.empty() ? Json() : Json(run.loop);
        item["confirmed"] = run.confirmed ? Json(*run.confirmed) : Json();
        item["due"] = run.due ? Json(*run.due) : Json();
        runs.push_back(item);
    }
    json["runs"] = runs;
    // As in the text, the key is left out when there is no list, and is an empty array when no
    // incident matched.
    if (report.incidents) {
        Json incidents = Json::array();
        for (const ReportIncident& incident : *report.incidents) {
            Json item;
            item["incident_id"] = incident.incidentId;
            item["file"] = incident.file;
            item["first_alarm"] = Iso(incident.firstAlarm);
            item["loops"] = incident.loops;
            item["alarmed"] = incident.alarmed;
            item["coming"] = incident.coming;
            item["later"] = incident.later;
            item["declined"] = incident.declined;
            item["unclear"] = incident.unclear;
            item["open"] = incident.open;
            item["functions"] = Json::object();
            for (const auto& [function, coming] : incident.comingByFunction) {
                item["functions"][function] = coming;
            }
            item["escalated"] = incident.escalated;
            item["replies"] = Json::array();
            for (const ReportReply& reply : incident.replies) {
                // A braced list made up of pairs that each begin with a string becomes a JSON
                // object.
                item["replies"].push_back(
                    {{"time", Iso(reply.time)},
                     {"person_id", reply.personId},
                     {"name", reply.name},
                     {"answer", reply.answer},
                     {"minutes", reply.minutes ? Json(*reply.minutes) : Json()},
                     {"text", reply.text},
                     {"broker", reply.fromBroker}});
            }
            item["skipped_lines"] = incident.skippedLines;
            incidents.push_back(item);
        }
        json["incidents"] = incidents;
    }
    json["journal"] = report.journalSource ? Json(*report.journalSource) : Json();
    // The journal was not read at all: the source is null and the stored reason explains why.
    if (!report.journalSource) {
        json["journal_problem"] = report.journalProblem;
        return Dumped(json);
    }
    // The journal was read but had no line of the monitor in the period, so the source is named
    // and JournalGap supplies the reason.
    if (report.journalLines == 0) {
        json["journal_problem"] = JournalGap(report);
        return Dumped(json);
    }
    Json faults;
    faults["total"] = report.faults.size();
    faults["per_kind"] = Json::object();
    for (const auto& [kind, count] : report.FaultsPerKind()) faults["per_kind"][kind] = count;
    faults["list"] = Json::array();
    for (const ReportFault& fault : report.faults) {
        faults["list"].push_back({{"kind", fault.kind}, {"sentence", fault.sentence}});
    }
    json["faults"] = faults;
    Json tests = Json::array();
    for (const ReportTestAlarm& test : report.testAlarms) {
        tests.push_back({{"loop", test.loop}, {"heard", test.heard}, {"line", test.line}});
    }
    json["test_alarms"] = tests;
    Json signal;
    signal["readings"] = report.signalReadings;
    // Null when nothing was measured, since 0 dBm would pass for a real reading.
    signal["min_dbm"] = report.signalMinDbm ? Json(*report.signalMinDbm) : Json();
    signal["max_dbm"] = report.signalMaxDbm ? Json(*report.signalMaxDbm) : Json();
    json["signal"] = signal;
    return Dumped(json);
}

}  // namespace pagora
