#pragma once
// Starting the sender program: an argument vector (no shell), in a process group of its own,
// output into a pipe that is read line by line while we wait, standard input from /dev/null, a
// time limit after which the whole group is ended, and the environment senders get.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pagora {

// pagosend's exit codes. 0: every SMS due was confirmed (also when none was due).
inline constexpr int kSenderAllConfirmed = 0;
// Wrong arguments; a test run whose phone could not be reached.
inline constexpr int kSenderFailed = 1;
// At least one SMS due was not confirmed by a modem.
inline constexpr int kSenderNotAllConfirmed = 3;
// SMSConfig2.dat is missing, damaged or of another format version.
inline constexpr int kSenderPlanUnreadable = 4;
// The alarmed loop is not in the alarm plan.
inline constexpr int kSenderLoopUnknown = 5;
// A sender started by hand could not read PagoraSystem.toml.
inline constexpr int kSenderSettingsUnreadable = 6;

// The moment the monitor heard the alarm, handed to its sender: seconds since 1970 (UTC) as a
// decimal number. The sender judges every group at this one moment; without it, at its start.
inline constexpr const char* kAlarmTimeVariable = "PAGORA_ALARM_TIME";
// The siren's signal heard after the call (UTF-8 name), for the alarm's text; unset: none.
inline constexpr const char* kAlarmSignalVariable = "PAGORA_ALARM_SIGNAL";

// The limit the monitor set for this run, in milliseconds, handed to its sender so that both
// count with the same number; a sender started without it takes SenderRunLimitMs of its plan.
inline constexpr const char* kRunLimitVariable = "PAGORA_RUN_LIMIT_MS";

// How long one run may take: every recipient may cost a reply time-out and a wait, plus a
// margin for opening and probing the modems; never less than five minutes. The monitor ends a
// sender past this limit; the sender itself stops re-trying a lost modem before it.
std::uint32_t SenderRunLimitMs(int recipients, std::int32_t timeoutMs, std::int32_t waitMs);

// The limit of a run started by the monitor or pagora-admin: PAGORA_RUN_LIMIT_MS of our own
// environment when it holds a positive number (a one-off run, a test), else fromPlan.
std::uint32_t RunLimitMs(std::uint32_t fromPlan);

// Between SIGTERM to a sender past its limit and SIGKILL: time to close its run log.
inline constexpr std::uint32_t kSenderGraceMs = 10000;

// What is kept of one output line; the rest of a longer line is dropped.
inline constexpr std::size_t kSenderLineCap = 4096;

struct SenderRun {
    bool started = false;    // the program could be started
    bool finished = false;   // it ended by itself within the limit
    bool overLimit = false;  // it outlived the limit and its process group was ended
    int exitCode = -1;       // its exit code, or 128 + signal; -1 when not known
    int signal = 0;          // the signal that ended it; 0 when it exited
};

struct SenderRunOptions {
    std::uint32_t limitMs = 0;  // handed to the child in PAGORA_RUN_LIMIT_MS as well
    std::uint32_t graceMs = kSenderGraceMs;
    // Variables of this run only, on top of SenderEnvironment().
    std::map<std::string, std::string> environment{};
    // Each line the child writes to standard output or error, in order, without its line end,
    // as it arrives (on the waiting thread). Null: the output is read and dropped.
    std::function<void(const std::string&)> onLine{};
    // A group of its own, ended as a whole at the limit (the monitor). Started from a terminal
    // (pagora-admin) it stays in ours, so that Ctrl-C reaches it as it reaches us.
    bool ownProcessGroup = true;
};

// Variables every sender started from now on gets in addition to the monitor's environment
// (the running process's environment itself is never changed). Thread-safe.
void AddSenderEnvironment(const std::string& name, const std::string& value);
// The child's environment: ours, the added variables, the run's own and PAGORA_SENDER_HIDDEN=1.
std::vector<std::string> SenderEnvironment(const std::map<std::string, std::string>& run = {});

// Runs program with args (argv[0] is the program path) and waits for its end. Past the limit
// its process group gets SIGTERM, after the grace SIGKILL, and it is reaped before we return
// (a child that does not even die then is reaped later, in the background).
SenderRun RunSender(const std::string& program, const std::vector<std::string>& args,
                    const SenderRunOptions& options);
SenderRun RunSender(const std::string& program, const std::vector<std::string>& args,
                    std::uint32_t limitMs);

// The sender's argument for an alarm: the loop name scrambled with the digit table, ending at a
// byte that scrambles to 0 (a C argument cannot hold it).
std::string AlarmSenderArgument(const std::string& loopName);
// The arguments of a test run: the scrambled test marker and the number as typed. RunSender
// hands the number to the child in kTestNumberVariable instead of its command line, which every
// user of the machine can read (/proc/<pid>/cmdline).
std::vector<std::string> TestSenderArguments(const std::string& number);

// The number of a test run, set only in that sender's environment (Windows-1252 bytes, as
// typed). A number on pagosend's own command line, typed there by hand, still counts and wins.
inline constexpr const char* kTestNumberVariable = "PAGORA_TEST_NUMBER";

// At the start of its run the sender names its run log with one line on standard error: this
// prefix, then the file name (in the sender's directory). Not a fault line: it does not begin
// with kSenderFaultLinePrefix.
inline constexpr const char* kRunLogLinePrefix = "pagosend: Sendeprotokoll ";
// The run log's file name from such a line; nothing for any other line, or for a name that is
// not a plain "*.log" file name (a path, "..") and so could lead a reader out of the directory.
std::optional<std::string> RunLogNameFromLine(const std::string& line);

// Each SMS the modem confirmed is one line on standard error, "pagosend: SMS bestätigt: 1 von
// 3", so that the monitor can tell a standby at once that its run delivers.
inline constexpr const char* kConfirmedLinePrefix = "pagosend: SMS bestätigt: ";
struct ConfirmedCount {
    int confirmed = 0;
    int due = 0;
};
std::string ConfirmedLine(int confirmed, int due);
// The counts of such a line; nothing for any other line.
std::optional<ConfirmedCount> ConfirmedCountFromLine(const std::string& line);

// A run of an incident: its id, and the numbers that already had its SMS (any form of a
// line, separated by ','), whom this run leaves out. In the environment only: the numbers never
// stand on a command line. With an id the run names each confirmed SMS with person and number
// (SentLine).
inline constexpr const char* kIncidentIdVariable = "PAGORA_INCIDENT_ID";
inline constexpr const char* kIncidentSentVariable = "PAGORA_INCIDENT_SENT";
// A run after the alarm (the re-alarm, the summary): the plan's groups to send to instead of the
// loop's (Windows-1252 names, one per line), the SMS text instead of the alarm's (Windows-1252)
// and the word the run log names the run with ("NACHALARMIERUNG", "RÜCKMELDUNGEN", UTF-8).
inline constexpr const char* kRunGroupsVariable = "PAGORA_RUN_GROUPS";
inline constexpr const char* kRunTextVariable = "PAGORA_RUN_TEXT";
inline constexpr const char* kRunScenarioVariable = "PAGORA_RUN_SCENARIO";

// In a run of an incident each SMS the modem confirmed is also one line with the person and
// the number it went to, "pagosend: SMS bestätigt für Person 12 an +491701234567", so that the
// monitor knows whom the incident has reached.
inline constexpr const char* kSentLinePrefix = "pagosend: SMS bestätigt für Person ";
struct SentSmsLine {
    std::int32_t personId = 0;
    std::string number;
};
std::string SentLine(std::int32_t personId, const std::string& number);
// The person and number of such a line; nothing for any other line.
std::optional<SentSmsLine> SentSmsFromLine(const std::string& line);

// pagosend in the monitor's directory.
std::string SenderProgramPath();

// "5 Minuten", "1 Minute", "20 Sekunden": how a sentence names a run's limit.
std::string DurationText(std::uint32_t ms);
// "Signal 9 (SIGKILL)": how a sentence names a signal.
std::string SignalText(int signal);

}  // namespace pagora
