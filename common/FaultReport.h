#pragma once
// Telling the night what went wrong: one German line on standard error per event (the
// service's journal), and the operator's fault command for faults that cost an alarm its SMS.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pagora {

class AlarmOutputs;

// Writes the UTF-8 text and a line end to standard error in one write, so that lines of
// several threads never mix.
void JournalLine(const std::string& utf8);

// Kinds of faults the fault command hears of.
inline constexpr const char* kFaultSms = "sms";
inline constexpr const char* kFaultSender = "sender";
inline constexpr const char* kFaultCapture = "capture";
// A new configuration that the running monitor could not take (subject: the file).
inline constexpr const char* kFaultConfig = "config";
// The modem watch: a modem, its SIM or its network between alarms (subject: the device).
inline constexpr const char* kFaultModem = "modem";
// An expected test alarm that did not come (subject: the loop).
inline constexpr const char* kFaultTestAlarm = "test-alarm";
// An announcement that could not be recorded (subject: the loop); the alarm itself went on.
inline constexpr const char* kFaultRecording = "recording";
// A file of the data directory that cannot be written or is no file (subject: its name); the
// alarm went on.
inline constexpr const char* kFaultFile = "file";
// The monitor itself: it hung and was restarted, or it ended with alarms still to send
// (subject: "pagora").
inline constexpr const char* kFaultMonitor = "monitor";

inline constexpr std::uint32_t kFaultCommandLimitMs = 30000;

// The journal line of every fault the monitor reports (and of the all-clear it reports the same
// way): "Störungsmeldung <kind>: <sentence>". pagora-admin report reads the kind from it.
std::string FaultJournalLine(const std::string& kind, const std::string& sentence);
struct FaultLine {
    std::string kind;
    std::string sentence;
};
// The kind and sentence of such a line; nothing for any other line.
std::optional<FaultLine> ReadFaultJournalLine(const std::string& line);

// Whether a sentence reported like a fault says that its cause went away ("… läuft wieder").
bool IsAllClearSentence(const std::string& sentence);

// A sender tells its monitor of a fault while it still runs with a line on standard error that
// begins with this (UTF-8); the rest of the line is the sentence. The monitor reports it as a
// fault of kind "sender" at once, not only when the run ends.
inline constexpr const char* kSenderFaultLinePrefix = "pagosend: Störung: ";

// Starts `program` (absolute path, no shell) with the three arguments kind, subject (loop or
// device, UTF-8) and sentence (German, UTF-8), its input and output on /dev/null, and returns
// at once. A detached thread waits for it at most limitMs, then kills it. Nothing happens when
// program is empty; a program that FaultCommandProblem refuses is not started and the journal
// says why. The start and a failure to start are journal lines.
void RunFaultCommand(const std::string& program, const std::string& kind,
                     const std::string& subject, const std::string& sentence,
                     std::uint32_t limitMs = kFaultCommandLimitMs);

// The same start for any command of the settings under the fault command's rule (the station
// screen's): `label` names it in the journal lines ("Störungsbefehl"), `startNote` follows the
// program on the start line.
void RunCheckedCommand(const std::string& label, const std::string& program,
                       const std::vector<std::string>& arguments, const std::string& startNote,
                       std::uint32_t limitMs = kFaultCommandLimitMs);

// A fault for the operator: its journal line, the fault command (empty: none) and, when there
// are outputs, the broker's fault topic and the webhooks, with the same kind, subject and
// sentence (UTF-8).
void ReportFault(AlarmOutputs* outputs, const std::string& faultCommand, const char* kind,
                 const std::string& subject, const std::string& sentence);

}  // namespace pagora
