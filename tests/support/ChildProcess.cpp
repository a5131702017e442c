/*
 * Starts a program with posix_spawn and tracks it until its end has been collected. The
 * constructor turns the options into file actions, arguments and attributes; Running polls without
 * blocking, and Wait builds on it, then on Kill, then reads the output files. mPid, mStatus and
 * mEnded carry the state between them: once mEnded is set, mStatus is final and the process id is
 * not waited for or signalled again.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "tests/support/WaitUntil.h"

extern char** environ;

namespace pagora::test {

namespace {

std::string ReadWhole(const std::string& path) {
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ChildProcess::ChildProcess(ChildOptions options) : mOptions(std::move(options)) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC;
    if (!mOptions.outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, mOptions.outputFile.c_str(), kCreate, 0600);
    }
    int closedPipe[2] = {-1, -1};
    if (mOptions.errorToClosedPipe && ::pipe2(closedPipe, O_CLOEXEC) == 0) {
        ::close(closedPipe[0]);
        // The duplicate at descriptor 2 survives the exec, while both original ends are
        // close-on-exec, so the child holds no reading end itself.
        posix_spawn_file_actions_adddup2(&actions, closedPipe[1], 2);
    } else if (!mOptions.errorFile.empty() && mOptions.errorFile != mOptions.outputFile) {
        posix_spawn_file_actions_addopen(&actions, 2, mOptions.errorFile.c_str(), kCreate, 0600);
    } else if (!mOptions.outputFile.empty()) {
        // Has to follow the opening of descriptor 1. Sharing that one open file also shares its
        // offset, so the two streams append instead of overwriting each other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // In the child only: changing the test's own directory would race its other threads.
    if (!mOptions.directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, mOptions.directory.c_str());
    }
    std::vector<char*> args;
    for (const std::string& arg : mOptions.argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The child gets just these entries; nothing is inherited, and an empty list means an empty
    // environment.
    std::vector<char*> envp;
    for (const std::string& entry : mOptions.environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (mOptions.ownProcessGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    // posix_spawn returns its error instead of setting errno. An empty argv is turned into EINVAL
    // before anything is spawned.
    const int error = args[0] == nullptr ? EINVAL
                                         : posix_spawn(&mPid, args[0], &actions, &attributes,
                                                       args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (closedPipe[1] >= 0) ::close(closedPipe[1]);
    if (error != 0) {
        mPid = -1;
        mEnded = true;
        // The form waitpid uses for a normal exit, with the code in bits 8 to 15, so WEXITSTATUS
        // gives 127.
        mStatus = 127 << 8;
    }
}

ChildProcess::~ChildProcess() { Kill(); }

bool ChildProcess::Running() {
    if (mEnded) return false;
    if (waitpid(mPid, &mStatus, WNOHANG) == mPid) mEnded = true;
    return !mEnded;
}

ChildOutcome ChildProcess::Wait(std::chrono::milliseconds limit) {
    WaitUntil([&] { return !Running(); }, limit);
    ChildOutcome outcome;
    // Has to be taken before Kill, after which a child that outlived its limit would look finished
    // too.
    outcome.finished = !Running();
    Kill();
    outcome.signalled = WIFSIGNALED(mStatus);
    outcome.code = outcome.signalled ? WTERMSIG(mStatus) : WEXITSTATUS(mStatus);
    outcome.output = ReadWhole(mOptions.outputFile);
    if (mOptions.errorFile != mOptions.outputFile && !mOptions.errorToClosedPipe) {
        outcome.errors = ReadWhole(mOptions.errorFile);
    }
    return outcome;
}

void ChildProcess::Kill() {
    if (!Running()) return;
    // Group 0 at the spawn made the child's own id the group's id, so the negative id reaches the
    // group.
    kill(mOptions.ownProcessGroup ? -mPid : mPid, SIGKILL);
    waitpid(mPid, &mStatus, 0);
    mEnded = true;
}

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    return environment;
}

}  // namespace pagora::test
