#pragma once
// Starting the sender program: an argument vector (no shell), output into a pipe that is read
// and discarded while we wait, standard input from /dev/null, a time limit after which we stop
// waiting (the child is still reaped later), and the environment senders get.

#include <cstdint>
#include <string>
#include <vector>

namespace pagora {

inline constexpr std::uint32_t kSenderLimitMs = 18000000;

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

// The limit the monitor set for this run, in milliseconds, handed to its sender so that both
// count with the same number; a sender started without it takes SenderRunLimitMs of its plan.
inline constexpr const char* kRunLimitVariable = "PAGORA_RUN_LIMIT_MS";

// How long one run may take: every recipient may cost a reply time-out and a wait, plus a
// margin for opening and probing the modems; never less than five minutes. The monitor ends a
// sender past this limit; the sender itself stops re-trying a lost modem before it.
std::uint32_t SenderRunLimitMs(int recipients, std::int32_t timeoutMs, std::int32_t waitMs);

struct SenderRun {
    bool started = false;   // the program could be started
    bool finished = false;  // it ended within the limit
    int exitCode = -1;      // its exit code, or 128 + signal; -1 when not known
};

// Variables every sender started from now on gets in addition to the monitor's environment
// (the running process's environment itself is never changed). Thread-safe.
void AddSenderEnvironment(const std::string& name, const std::string& value);
// The child's environment: ours, the added variables and PAGORA_SENDER_HIDDEN=1.
std::vector<std::string> SenderEnvironment();

// Runs program with args (argv[0] is the program path), waits at most limitMs.
SenderRun RunSender(const std::string& program, const std::vector<std::string>& args,
                    std::uint32_t limitMs = kSenderLimitMs);

// The sender's argument for an alarm: the loop name scrambled with the digit table, ending at a
// byte that scrambles to 0 (a C argument cannot hold it).
std::string AlarmSenderArgument(const std::string& loopName);
// The arguments of a test run: the scrambled test marker and the number as typed.
std::vector<std::string> TestSenderArguments(const std::string& number);

// pagosend in the monitor's directory.
std::string SenderProgramPath();
// RunSender(SenderProgramPath(), args).
SenderRun StartSender(const std::vector<std::string>& args);

}  // namespace pagora
