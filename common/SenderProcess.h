#pragma once
// Starting the sender program: an argument vector (no shell), output into a pipe that is read
// and discarded while we wait, standard input from /dev/null, a time limit after which we stop
// waiting (the child is still reaped later), and the environment senders get.

#include <cstdint>
#include <string>
#include <vector>

namespace pagora {

inline constexpr std::uint32_t kSenderLimitMs = 18000000;
// pagosend's exit code when at least one SMS due was not confirmed by the phone.
inline constexpr int kSenderNotAllConfirmed = 3;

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
