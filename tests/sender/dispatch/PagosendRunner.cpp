/*
 * Runs a private copy of the pagosend executable in a scratch directory and returns its exit code
 * and stderr text. Plan bytes and environment overrides set beforehand take effect at the next
 * Run, which spawns the child, polls it against a deadline and kills it if it overruns. Afterwards
 * the run logs found in the directory can be listed and split into lines without their time
 * stamps. Successive runs of one object share the directory, the overrides and the stderr file, so
 * plans and logs stay until something replaces or removes them.
 */
#include "tests/sender/dispatch/PagosendRunner.h"

#include "tests/sender/dispatch/DigitPattern.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "sender/dispatch/PlanLoader.h"
#include "sender/dispatch/PlanWriter.h"

extern char** environ;

namespace pagora::test {

namespace fs = std::filesystem;

namespace {

constexpr auto kDeadline = std::chrono::seconds(60);

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

PagosendRunner::PagosendRunner() {
    char pattern[] = "/tmp/pagosend-run-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    mDir = pattern;
    // mkdtemp grants access to the owner alone; this lets other users enter and read the
    // directory, but not write to it.
    fs::permissions(mDir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(PAGOSEND_PATH, mDir / "pagosend");
    // The stderr file lies outside mDir, so permission changes on that directory do not affect it
    // and listings of mDir do not contain it.
    char stderrPattern[] = "/tmp/pagosend-stderr-XXXXXX";
    const int fd = mkstemp(stderrPattern);
    if (fd < 0) throw std::runtime_error("mkstemp");
    ::close(fd);
    mStderrPath = stderrPattern;
    // A display of the developer's session must not open windows during the tests.
    mEnv = {{"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"QT_QPA_PLATFORM", ""},
            {"PAGORA_SENDER_HIDDEN", "1"}};
}

PagosendRunner::~PagosendRunner() {
    std::error_code ignored;
    // Removing entries needs write permission on the directory, which may have been taken away
    // during a test. The error_code overloads keep the destructor from throwing.
    fs::permissions(mDir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(mDir, ignored);
    fs::remove(mStderrPath, ignored);
}

void PagosendRunner::WritePlanFile(const CAlarmPlan& plan) { WritePlanBytes(WritePlan(plan)); }

void PagosendRunner::WritePlanBytes(const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the plan is complete on disk
    // before a following Run.
    std::ofstream(mDir / kPlanFileName, std::ios::binary) << bytes;
}

void PagosendRunner::SetEnv(const std::string& name, const std::string& value) {
    // Replacing in place keeps names unique, so the child never gets two overrides for one
    // variable.
    for (auto& entry : mEnv) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    mEnv.emplace_back(name, value);
}

ProcessResult PagosendRunner::Run(const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& prefix, bool closedStderr) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Inherited entries with an overridden name are dropped first. An override with an empty
        // value is then not added back, so DISPLAY is unset in the child rather than set to an
        // empty string.
        for (const auto& own : mEnv) replaced = replaced || own.first == name;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& own : mEnv) {
        if (!own.second.empty()) env.push_back(own.first + "=" + own.second);
    }

    // With a prefix, its first element is the program that gets started. posix_spawn does not
    // search PATH, so that element must be a path and not a bare command name.
    std::vector<std::string> argv = prefix;
    argv.push_back((mDir / "pagosend").string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The pointers refer to the buffers inside argv and env, so neither vector may change until
    // the spawn is done.
    std::vector<char*> argPointers;
    for (std::string& a : argv) argPointers.push_back(a.data());
    argPointers.push_back(nullptr);
    std::vector<char*> envPointers;
    for (std::string& e : env) envPointers.push_back(e.data());
    envPointers.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (closedStderr) {
        // A pipe nobody reads any more: writing to it raises SIGPIPE.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        ::close(pipeFds[0]);
        // The duplicate on stderr does not inherit close-on-exec, so it survives exec while the
        // original pipe descriptor is closed.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, mStderrPath.c_str(),
                                         O_WRONLY | O_TRUNC, 0);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argPointers[0], &actions, nullptr, argPointers.data(),
                                    envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    ProcessResult result;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child still runs, which gives the loop the chance to check
        // the deadline.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "pagosend did not end within the deadline";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal, for instance SIGPIPE, has no exit code, so the field keeps its
    // initial value.
    if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    if (!closedStderr) result.Stderr = ReadAll(mStderrPath);
    return result;
}

std::vector<std::string> PagosendRunner::RunLogs() const {
    std::vector<std::string> names;
    // The iteration order is unspecified, so callers must not rely on sorted names.
    for (const auto& entry : fs::directory_iterator(mDir)) {
        const std::string name = entry.path().filename().string();
        if (MatchesDigitPattern(name, kRunLogNamePattern)) names.push_back(name);
    }
    return names;
}

std::vector<std::string> PagosendRunner::RunLogTexts(const std::string& name) const {
    const std::string content = ReadAll(mDir / name);
    std::vector<std::string> texts;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t end = content.find("\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "line without CR LF: " << content.substr(pos);
            break;
        }
        const std::string line = content.substr(pos, end - pos);
        pos = end + 2;
        // The stamp takes the first 22 characters. A line of exactly 22 yields an empty text; a
        // line without a stamp fails the test but the following lines are still read.
        if (line.size() < 22 || !MatchesDigitPattern(line.substr(0, 22), kStampPattern)) {
            ADD_FAILURE() << "line without time stamp: " << line;
            continue;
        }
        texts.push_back(line.substr(22));
    }
    return texts;
}

}  // namespace pagora::test
