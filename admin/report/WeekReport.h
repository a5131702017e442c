#pragma once
// What happened in a span of days, gathered from what the installation leaves behind:
// PagoraLog.txt (one line per alarm), the run logs (one file per sender run, its last line the
// result), the reply logs (one file per incident) and the service's journal (faults, the watches'
// lines). Nothing here asks the monitor.

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pagora {

struct ReportPeriod {
    std::time_t from = 0;   // first second counted
    std::time_t until = 0;  // first second no longer counted
    int days = 7;
};

struct ReportRun {
    std::string log;                    // file name in the data directory
    std::time_t started = 0;            // from the file name
    std::string loop;                   // UTF-8; empty for a test run or a log that does not say
    bool test = false;                  // "Szenario: TESTDURCHLAUF"
    std::optional<int> confirmed, due;  // nothing: the log ends without its result line
};

struct ReportFault {
    std::string kind;      // sms, sender, capture, config, modem, test-alarm
    std::string sentence;  // as the journal has it (UTF-8)
};

struct ReportTestAlarm {
    std::string loop;  // UTF-8; empty when the line names none
    bool heard = false;
    std::string line;  // the journal line
};

// One answer as the reply log keeps it, the replaced ones too (UTF-8 texts).
struct ReportReply {
    std::time_t time = 0;
    std::int32_t personId = 0;
    std::string name;
    std::string answer;  // coming, later, declined, unclear
    std::optional<int> minutes;
    std::string text;
    bool fromBroker = false;  // no number: the reply came over MQTT
};

// One incident of the reply logs: its loops, the tally that counts and every reply.
struct ReportIncident {
    std::string incidentId;
    std::string file;  // in Rueckmeldungen/
    std::time_t firstAlarm = 0;
    std::vector<std::string> loops;  // UTF-8, in the order alarmed
    int alarmed = 0;                 // members who had its SMS
    int coming = 0, later = 0, declined = 0, unclear = 0, open = 0;
    std::map<std::string, int> comingByFunction;
    bool escalated = false;
    std::vector<ReportReply> replies;  // in the order they came
    std::size_t skippedLines = 0;      // lines that held no event (a cut-off last line)
};

struct WeekReport {
    ReportPeriod period;
    std::string directory;
    bool alarmLogRead = false;                 // PagoraLog.txt (or its rotated copy) could be read
    std::map<std::string, int> alarmsPerLoop;  // UTF-8 loop name
    std::vector<ReportRun> runs;               // oldest first
    // Nothing: the installation has no reply logs (replies were never on).
    std::optional<std::vector<ReportIncident>> incidents;  // oldest first
    // Nothing: no journal was read (journalctl missing, not allowed, no --journal).
    std::optional<std::string> journalSource;
    std::string journalProblem;  // why none was read, for the text
    // Lines of the journal within the period (journalctl's own notes not counted): none means
    // the journal says nothing of the monitor, which is no week without faults.
    int journalLines = 0;
    std::vector<ReportFault> faults;
    std::vector<ReportTestAlarm> testAlarms;
    std::optional<int> signalMinDbm, signalMaxDbm;
    int signalReadings = 0;

    int Alarms() const;
    std::map<std::string, int> FaultsPerKind() const;
};

// "dd.mm.YYYY hh:mm:ss" (local time) at text[0...]; nothing when the text does not start so.
std::optional<std::time_t> ParseLogTime(const std::string& text);

// A run log's start from its name "YYYY-MM-DD-hh-mm-ss[-n].log"; nothing for other names.
std::optional<std::time_t> RunLogStart(const std::string& fileName);

// Counts the alarm lines of PagoraLog.txt text (Windows-1252, CR LF) within the period.
void AddAlarmLog(const std::string& text, WeekReport& report);

// One run log's text (Windows-1252) as a run of the report.
ReportRun ReadRunLog(const std::string& fileName, std::time_t started, const std::string& text);

// The alarm log (and its rotated copy PagoraLog.txt.1) and the run logs of the directory,
// within the period.
void AddDirectory(const std::string& directory, WeekReport& report);

// The reply logs of `folder` ("<directory>/Rueckmeldungen") whose incident began within the
// period; a missing folder leaves the report without incidents.
void AddReplyLogs(const std::string& folder, WeekReport& report);

// The journal's lines (UTF-8, one per line, as "journalctl -o cat" gives them; a time stamp in
// front as "-o short-iso" gives it is passed over, and such a line outside the period is not
// counted): faults by kind, test alarms, the modems' signal.
void AddJournal(const std::string& text, WeekReport& report);

// Why the journal's part of the report is unknown: no journal read, or none of its lines from
// the monitor within the period; empty when it was read.
std::string JournalGap(const WeekReport& report);

// The report for people (German, UTF-8) and for programs (JSON).
std::string FormatReportText(const WeekReport& report);
std::string FormatReportJson(const WeekReport& report);

}  // namespace pagora
