// The journal as the report reads it. The monitor writes a fault as its sentence alone; the
// sentence's opening words tell its kind, and where the fault command ran, its start line names
// the kind outright. The watches' lines are read loosely: a missed test alarm says
// "ausgeblieben", a signal is a number before "dBm".

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "common/FaultReport.h"
#include "tools/report/WeekReport.h"

namespace pagora {

namespace {

struct FaultWording {
    const char* start;     // the sentence begins so
    const char* contains;  // and holds this further on (empty: anything)
    const char* kind;
};

// The sentences of the monitor's faults, by the words they open with.
constexpr FaultWording kFaultWordings[] = {
    {"Nicht alle SMS der Alarmierung der Schleife ", "", kFaultSms},
    {"Der Sender für die Alarmierung der Schleife ", "", kFaultSender},
    {"Der Sender ", " konnte für die Alarmierung der Schleife ", kFaultSender},
    {kSenderFaultLinePrefix, "", kFaultSender},
    {"Die Aufnahme vom Gerät '", "' ist seit ", kFaultCapture},
    {"Neue Konfiguration nicht übernommen: ", "", kFaultConfig},
    {"", " Der Monitor hört trotzdem zu und alarmiert ", kFaultConfig},
    {"Die Schleife '", " steht nicht im Alarmplan ", kFaultConfig},
    {"Die Schleifen '", " stehen nicht im Alarmplan ", kFaultConfig},
    {"Der Alarmplan ", ": eine Alarmierung erreicht niemanden", kFaultConfig},
    {"Der Eingang vom Gerät '", "' ist seit ", kFaultCapture},
    {"Der Eingang vom Gerät '", "' liefert seit ", kFaultCapture},
    {"SMS an die eigene Nummer kam nicht an", "", "modem"},
    {"Die SIM-Karte im Modem ", "", "modem"},
    {"Das Signal am Modem ", " ist zu schwach ", "modem"},
    {"Modem ", " ist nicht im Mobilfunknetz eingebucht", "modem"},
    {"Modem ", " kennt keine SMS-Zentrale", "modem"},
    {"Modem ", " antwortet nicht (zweimal nacheinander)", "modem"},
};

constexpr const char* kFaultCommandStarted = "Störungsbefehl gestartet: ";

// A cause that went away: the monitor tells the fault command of it too, but it is no fault.
constexpr const char* kRecoveryWordings[] = {"läuft wieder", "ist wieder bereit",
                                             "wieder in Ordnung", "Wieder angekommen"};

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
        std::tm parts{};
        parts.tm_year = Number(line, 0, 4) - 1900;
        parts.tm_mon = Number(line, 5, 2) - 1;
        parts.tm_mday = Number(line, 8, 2);
        parts.tm_hour = Number(line, 11, 2);
        parts.tm_min = Number(line, 14, 2);
        parts.tm_sec = Number(line, 17, 2);
        // "+0100" or "+01:00": the stamp's own offset; without one it is local time.
        std::size_t at = 19;
        if (at < line.size() && (line[at] == '+' || line[at] == '-') && IsDigits(line, at + 1, 2)) {
            const int sign = line[at] == '-' ? -1 : 1;
            const std::size_t minuteAt = line[at + 3] == ':' ? at + 4 : at + 3;
            const int offset =
                sign * (Number(line, at + 1, 2) * 3600 +
                        (IsDigits(line, minuteAt, 2) ? Number(line, minuteAt, 2) * 60 : 0));
            when = ::timegm(&parts) - offset;
        } else {
            parts.tm_isdst = -1;
            when = std::mktime(&parts);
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

// "Störungsbefehl gestartet: /usr/local/bin/x sms 'Nord'": the kind, the word before the subject.
std::string KindOfFaultCommandLine(const std::string& line) {
    const std::size_t subject = line.find(" '", std::strlen(kFaultCommandStarted));
    const std::string head = line.substr(0, subject);
    const std::size_t blank = head.rfind(' ');
    if (blank == std::string::npos) return {};
    return head.substr(blank + 1);
}

}  // namespace

std::optional<std::string> FaultKindOfLine(const std::string& line) {
    for (const FaultWording& wording : kFaultWordings) {
        if (StartsWith(line, wording.start) && Contains(line, wording.contains)) {
            return std::string(wording.kind);
        }
    }
    if (Contains(line, "Probealarm") && Contains(line, "ausgeblieben")) return "test-alarm";
    return std::nullopt;
}

void AddJournal(const std::string& text, WeekReport& report) {
    std::string previous;
    bool previousWasFault = false;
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

        if (StartsWith(line, kFaultCommandStarted)) {
            // The fault command's start names the kind of the fault just written.
            const std::string kind = KindOfFaultCommandLine(line);
            const bool recovery =
                std::any_of(std::begin(kRecoveryWordings), std::end(kRecoveryWordings),
                            [&](const char* words) { return Contains(previous, words); });
            if (!kind.empty() && previousWasFault) {
                report.faults.back().kind = kind;
            } else if (!kind.empty() && !recovery) {
                report.faults.push_back({kind, previous});
            }
            previousWasFault = false;
            previous = line;
            continue;
        }
        previousWasFault = false;
        if (const std::optional<std::string> kind = FaultKindOfLine(line)) {
            report.faults.push_back({*kind, line});
            previousWasFault = true;
        }
        if (Contains(line, "Probealarm")) {
            const bool missed = Contains(line, "ausgeblieben");
            const bool heard = !missed && (Contains(line, "gehört") || Contains(line, "erkannt") ||
                                           Contains(line, "angekommen"));
            if (missed || heard) report.testAlarms.push_back({LoopOfLine(line), heard, line});
        }
        if (IsSignalLine(line)) {
            if (const std::optional<int> dbm = SignalOfLine(line)) {
                ++report.signalReadings;
                if (!report.signalMinDbm || *dbm < *report.signalMinDbm) report.signalMinDbm = dbm;
                if (!report.signalMaxDbm || *dbm > *report.signalMaxDbm) report.signalMaxDbm = dbm;
            }
        }
        previous = line;
    }
}

}  // namespace pagora
