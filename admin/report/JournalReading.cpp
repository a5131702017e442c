// The journal as the report reads it. Every fault the monitor reports has a line of its own
// that names its kind ("Störungsmeldung sms: …"); the watches' other lines are read loosely: a
// test alarm heard says "Probealarm … gehört", a signal is a number before "dBm".

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "admin/report/WeekReport.h"
#include "common/CivilDate.h"
#include "common/FaultReport.h"
#include "common/LocalTime.h"

namespace pagora {

namespace {

bool StartsWith(const std::string& text, const char* start) {
    return text.compare(0, std::strlen(start), start) == 0;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

bool IsDigits(const std::string& text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

int Number(const std::string& text, std::size_t at, std::size_t count) {
    return std::stoi(text.substr(at, count));
}

// A line as "journalctl -o short-iso" writes it: "2026-12-12T12:00:03+01:00 host pagora[812]:
// text". Gives the text and, when the stamp can be read, the moment; the line as it stands when
// it has no such stamp.
std::string WithoutStamp(const std::string& line, std::optional<std::time_t>& when) {
    when.reset();
    if (line.size() < 20 || !IsDigits(line, 0, 4) || line[4] != '-' || line[7] != '-' ||
        line[10] != 'T' || line[13] != ':' || line[16] != ':') {
        return line;
    }
    const std::size_t textAt = line.find("]: ");
    if (textAt == std::string::npos) return line;
    if (IsDigits(line, 5, 2) && IsDigits(line, 8, 2) && IsDigits(line, 11, 2) &&
        IsDigits(line, 14, 2) && IsDigits(line, 17, 2)) {
        const CivilDateTime parts{Number(line, 0, 4),  Number(line, 5, 2),  Number(line, 8, 2),
                                  Number(line, 11, 2), Number(line, 14, 2), Number(line, 17, 2)};
        // "+0100" or "+01:00": the stamp's own offset; without one it is local time.
        std::size_t at = 19;
        if (at < line.size() && (line[at] == '+' || line[at] == '-') && IsDigits(line, at + 1, 2)) {
            const int sign = line[at] == '-' ? -1 : 1;
            const std::size_t minuteAt = line[at + 3] == ':' ? at + 4 : at + 3;
            const int offset =
                sign * (Number(line, at + 1, 2) * 3600 +
                        (IsDigits(line, minuteAt, 2) ? Number(line, minuteAt, 2) * 60 : 0));
            when = static_cast<std::time_t>(
                DaysFromCivil(parts.year, parts.month, parts.day) * 86400 + parts.hour * 3600 +
                parts.minute * 60 + parts.second - offset);
        } else {
            when = LocalMoment(parts).value_or(static_cast<std::time_t>(-1));
        }
    }
    return line.substr(textAt + 3);
}

// The loop a test alarm's line names: in quotes, or else up to the words that follow the name
// ("Probealarm der Schleife Zug 1 ist ausgeblieben", "… Schleife Nord um 12:00:05 gehört").
std::string LoopOfLine(const std::string& line) {
    const std::size_t at = line.find("Schleife ");
    if (at == std::string::npos) return {};
    std::size_t start = at + std::strlen("Schleife ");
    if (start < line.size() && line[start] == '\'') {
        const std::size_t end = line.find('\'', start + 1);
        if (end != std::string::npos) return line.substr(start + 1, end - start - 1);
    }
    std::size_t end = line.size();
    for (const char* after : {" ist ausgeblieben", " um ", " gehört", ":", ",", ";", " ("}) {
        end = std::min(end, line.find(after, start));
    }
    return line.substr(start, end - start);
}

// The number before the "dBm" at `unit` when it is a measurement, not a limit ("Grenze -105
// dBm"); the minus may be ASCII or the typographic one (U+2212).
std::optional<int> SignalBefore(const std::string& line, std::size_t unit) {
    std::size_t end = unit;
    while (end > 0 && line[end - 1] == ' ') --end;
    std::size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(line[start - 1]))) --start;
    if (start == end || end - start > 4) return std::nullopt;
    int value = Number(line, start, end - start);
    std::size_t sign = start;
    if (start >= 1 && line[start - 1] == '-') {
        value = -value;
        sign = start - 1;
    } else if (start >= 3 && line.compare(start - 3, 3, "\xE2\x88\x92") == 0) {
        value = -value;
        sign = start - 3;
    }
    const std::string limit = "Grenze ";
    if (sign >= limit.size() && line.compare(sign - limit.size(), limit.size(), limit) == 0) {
        return std::nullopt;
    }
    return value;
}

// The first measured "<number> dBm" of a line.
std::optional<int> SignalOfLine(const std::string& line) {
    for (std::size_t unit = line.find("dBm"); unit != std::string::npos;
         unit = line.find("dBm", unit + 3)) {
        if (const std::optional<int> value = SignalBefore(line, unit)) return value;
    }
    return std::nullopt;
}

bool IsSignalLine(const std::string& line) {
    return Contains(line, "dBm") &&
           (Contains(line, "Modem") || Contains(line, "Empfang") || Contains(line, "Signal"));
}

}  // namespace

std::string JournalGap(const WeekReport& report) {
    if (!report.journalSource) return "kein Journal gelesen (" + report.journalProblem + ")";
    if (report.journalLines > 0) return {};
    return "unbekannt, das Journal (" + *report.journalSource +
           ") hat keine Zeile des Monitors aus diesem Zeitraum; unter dem Benutzer des Dienstes "
           "aufrufen oder --journal DATEI angeben";
}

void AddJournal(const std::string& text, WeekReport& report) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(start, end - start);
        start = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::optional<std::time_t> when;
        const std::string line = WithoutStamp(raw, when);
        if (when && (*when < report.period.from || *when >= report.period.until)) continue;
        // "-- No entries --", "-- Boot …": journalctl's notes, no line of the monitor.
        if (line.empty() || StartsWith(line, "-- ")) continue;
        ++report.journalLines;

        const std::optional<FaultLine> fault = ReadFaultJournalLine(line);
        const std::string& sentence = fault ? fault->sentence : line;
        if (fault && !IsAllClearSentence(sentence)) {
            report.faults.push_back({fault->kind, sentence});
        }
        if (StartsWith(sentence, "Probealarm der Schleife ")) {
            const bool missed = fault && fault->kind == kFaultTestAlarm;
            const bool heard = !fault && Contains(sentence, " gehört");
            if (missed || heard) {
                report.testAlarms.push_back({LoopOfLine(sentence), heard, sentence});
            }
        }
        if (IsSignalLine(sentence)) {
            if (const std::optional<int> dbm = SignalOfLine(sentence)) {
                ++report.signalReadings;
                if (!report.signalMinDbm || *dbm < *report.signalMinDbm) report.signalMinDbm = dbm;
                if (!report.signalMaxDbm || *dbm > *report.signalMaxDbm) report.signalMaxDbm = dbm;
            }
        }
    }
}

}  // namespace pagora
