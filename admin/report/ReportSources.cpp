// The report's files: the alarm log and the run logs, as the monitor and the sender write them.

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "admin/report/WeekReport.h"
#include "common/Cp1252.h"
#include "common/FileText.h"
#include "common/FormatConstants.h"
#include "common/LocalTime.h"
#include "outputs/RunLogResult.h"
#include "replies/ReplyLogFile.h"

namespace pagora {

namespace {

// Digits at text[at, at + count) as a number; nothing when any is not a digit.
std::optional<int> Digits(const std::string& text, std::size_t at, std::size_t count) {
    // Fields are read at fixed columns, so a text that ends inside the field gives nothing rather
    // than a shorter number.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        // The cast matters for Windows-1252 text: an umlaut is a negative char where char is
        // signed, and std::isdigit is undefined for such values.
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Takes numbers that come from Digits, which cannot be negative, so hour, minute and second are
// checked only at the top. Second 60 passes to leave room for a leap second.
std::optional<std::time_t> LocalTime(int year, int month, int day, int hour, int minute,
                                     int second) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // The clock of the day, summer or winter.
    return LocalMoment({year, month, day, hour, minute, second});
}

// The end is exclusive, so a moment on the border of two adjoining periods counts in the later one
// only.
bool Within(std::time_t when, const ReportPeriod& period) {
    return when >= period.from && when < period.until;
}

// The lines of a text without their line ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A line end at the very end of the text adds no empty last line: "a\r\nb\r\n" gives "a" and
    // "b". Without a last '\n' the rest of the text still becomes a line, and empty lines in
    // between are kept.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The text between the first pair of single quotes after `after`; empty when there is none.
std::string Quoted(const std::string& line, const std::string& after) {
    // The closing quote is the last one on the line, so a name that holds a quote itself comes out
    // whole: 'Peter's Hof' gives Peter's Hof. With a single quote on the line both searches find
    // the same place, and the result is empty.
    const std::size_t at = line.find(after);
    if (at == std::string::npos) return {};
    const std::size_t open = line.find('\'', at + after.size());
    const std::size_t close = open == std::string::npos ? open : line.rfind('\'');
    if (close == std::string::npos || close <= open) return {};
    return line.substr(open + 1, close - open - 1);
}

// The reason for a failure is dropped: the callers pass over a file they cannot read and carry on
// with the next.
bool ReadText(const std::string& path, std::string& text) {
    int error = 0;
    return ReadDataFile(path, text, error) == FileRead::Ok;
}

}  // namespace

int WeekReport::Alarms() const {
    int total = 0;
    for (const auto& [loop, count] : alarmsPerLoop) total += count;
    return total;
}

// Holds only the kinds that occurred; a kind without faults has no entry rather than a zero.
std::map<std::string, int> WeekReport::FaultsPerKind() const {
    std::map<std::string, int> kinds;
    for (const ReportFault& fault : faults) ++kinds[fault.kind];
    return kinds;
}

std::optional<std::time_t> ParseLogTime(const std::string& text) {
    // The length is tested first because the fixed positions after it are read without a check of
    // their own. Whatever follows the 19 characters is ignored, so a whole log line can be passed
    // in.
    if (text.size() < 19 || text[2] != '.' || text[5] != '.' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto day = Digits(text, 0, 2), month = Digits(text, 3, 2), year = Digits(text, 6, 4);
    const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2),
               second = Digits(text, 17, 2);
    if (!day || !month || !year || !hour || !minute || !second) return std::nullopt;
    return LocalTime(*year, *month, *day, *hour, *minute, *second);
}

// The name is 19 characters of time, an optional run number and 4 characters of ".log", hence the
// minimum of 23. In "2008-12-24-18-30-05-2.log" (25 characters) the part between is "-2"; a lone
// "-" or anything but digits after it is refused, which keeps other files of the directory out of
// the runs.
std::optional<std::time_t> RunLogStart(const std::string& fileName) {
    // YYYY-MM-DD-hh-mm-ss, then ".log" or "-<n>.log"
    if (fileName.size() < 23 || fileName.compare(fileName.size() - 4, 4, ".log") != 0)
        return std::nullopt;
    for (std::size_t dash : {4u, 7u, 10u, 13u, 16u}) {
        if (fileName[dash] != '-') return std::nullopt;
    }
    const std::string rest = fileName.substr(19, fileName.size() - 23);
    if (!rest.empty()) {
        if (rest.size() < 2 || rest[0] != '-' ||
            !std::all_of(rest.begin() + 1, rest.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            return std::nullopt;
        }
    }
    const auto year = Digits(fileName, 0, 4), month = Digits(fileName, 5, 2),
               day = Digits(fileName, 8, 2), hour = Digits(fileName, 11, 2),
               minute = Digits(fileName, 14, 2), second = Digits(fileName, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    return LocalTime(*year, *month, *day, *hour, *minute, *second);
}

void AddAlarmLog(const std::string& text, WeekReport& report) {
    // "24.12.2008 18:30:05: ALARMIERUNG: Nord", a siren's "… ALARMIERUNG: Sirene (Feueralarm)"
    const std::string marker = ": ALARMIERUNG: ";
    for (const std::string& line : Lines(text)) {
        const std::optional<std::time_t> when = ParseLogTime(line);
        // The order of the two tests counts: a parsed time proves that the line has at least 19
        // characters, and compare would throw for a start beyond the end.
        if (!when || line.compare(19, marker.size(), marker) != 0) continue;
        if (!Within(*when, report.period)) continue;
        // A siren's loop adds its signal: "ALARMIERUNG: Sirene (Feueralarm)" counts for Sirene.
        std::string loop = line.substr(19 + marker.size());
        // Only a plain bracket at the very end is cut. In "Sirene (Feueralarm)" the " (" is found
        // at 6 and the next bracket after it is the last character, 18, so "Sirene" stays. A
        // bracket nested inside another fails the last condition and leaves the name as it is.
        if (const std::size_t open = loop.rfind(" (");
            open != std::string::npos && loop.back() == ')' &&
            loop.find_first_of("()", open + 2) == loop.size() - 1) {
            loop.resize(open);
        }
        ++report.alarmsPerLoop[Cp1252ToUtf8(loop)];
    }
}

// The loop or test mark comes from the first scenario line, the counts from the text as a whole.
// Either may be missing without affecting the other: a log without a result line still gives a
// run, with confirmed and due left empty.
ReportRun ReadRunLog(const std::string& fileName, std::time_t started, const std::string& text) {
    ReportRun run;
    run.log = fileName;
    run.started = started;
    const std::string scenario = " > Szenario: ";
    for (const std::string& line : Lines(text)) {
        const std::size_t at = line.find(scenario);
        if (at == std::string::npos) continue;
        const std::string what = line.substr(at + scenario.size());
        if (what == "TESTDURCHLAUF") {
            run.test = true;
        } else {
            run.loop = Cp1252ToUtf8(Quoted(what, "ALARMIERUNG der Schleife"));
        }
        // Later scenario lines are not looked at, even when the first one named no loop.
        break;
    }
    if (const std::optional<SmsCounts> counts = ParseRunResult(text)) {
        run.confirmed = counts->confirmed;
        run.due = counts->due;
    }
    return run;
}

void AddDirectory(const std::string& directory, WeekReport& report) {
    report.directory = directory;
    // A month's rotation renames the file; a week across it finds its first days in the copy.
    for (const std::string& name :
         {std::string(kAlarmLogFileName) + ".1", std::string(kAlarmLogFileName)}) {
        std::string text;
        if (!ReadText(directory + "/" + name, text)) continue;
        // One readable file of the two is enough for this to be set, even if it holds no alarm of
        // the period.
        report.alarmLogRead = true;
        AddAlarmLog(text, report);
    }
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty range instead of an
    // exception, and the report simply has no runs from it.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        const std::optional<std::time_t> started = RunLogStart(name);
        // Name and period are tested before the file is opened, so logs outside the period cost no
        // reading.
        if (!started || !Within(*started, report.period)) continue;
        // is_regular_file follows links and would accept a link to a regular file; the second test
        // is what keeps links out.
        if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
        std::string text;
        if (!ReadText(entry.path().string(), text)) continue;
        report.runs.push_back(ReadRunLog(name, *started, text));
    }
    std::sort(report.runs.begin(), report.runs.end(), [](const ReportRun& a, const ReportRun& b) {
        // "…-40.log" before "…-40-2.log" before "…-40-10.log"
        if (a.started != b.started) return a.started < b.started;
        // Text order alone would put "-10" before "-2", and both before the name without a number,
        // since '-' sorts before '.'. Comparing the length first makes the run numbers sort by
        // value.
        if (a.log.size() != b.log.size()) return a.log.size() < b.log.size();
        return a.log < b.log;
    });
    AddReplyLogs(directory + "/" + kReplyLogFolderName, report);
}

}  // namespace pagora
