#pragma once
// The one way tests run a program: posix_spawn with an argument vector (no shell unless asked
// for), an environment and a working directory of the test's choice, standard input from
// /dev/null, standard output and error into files, a wait with a deadline, and a kill.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace pagora::test {

struct ChildOptions {
    std::vector<std::string> argv{};         // argv[0] is the program's path
    std::vector<std::string> environment{};  // "NAME=value" each; see CurrentEnvironment()
    std::string directory{};                 // empty: the test's own
    std::string outputFile{};                // standard output; empty: the test's own
    std::string errorFile{};                 // standard error; empty: into outputFile if set
    // A group of its own, killed as a whole: for a shell whose pipeline must not outlive it. Off
    // by default, since a monitor's senders are meant to outlive a killed monitor.
    bool ownProcessGroup = false;
    // Standard error into a pipe whose reading end is already closed (errorFile is then
    // unused): the child's first write to it raises SIGPIPE, as under a reader that went away.
    bool errorToClosedPipe = false;
};

// How a child ended. `finished` is false when it outlived its limit and was killed.
struct ChildOutcome {
    bool finished = false;
    bool signalled = false;
    int code = -1;       // exit code, or the signal number when signalled
    std::string output;  // what it wrote to outputFile
    std::string errors;  // what it wrote to errorFile when that is a file of its own
};

class ChildProcess {
public:
    // A program that cannot be started counts as ended with code 127, as a shell reports it.
    explicit ChildProcess(ChildOptions options);
    ~ChildProcess();  // kills it if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return mPid; }
    bool Running();
    // Waits at most `limit` for the end; kills it after that.
    ChildOutcome Wait(std::chrono::milliseconds limit);
    void Kill();

private:
    ChildOptions mOptions;
    pid_t mPid = -1;
    int mStatus = 0;
    bool mEnded = false;
};

// This process's environment, "NAME=value" each.
std::vector<std::string> CurrentEnvironment();

}  // namespace pagora::test
