/*
 * Gives each runner object its own program directory and its own file for standard error, and
 * removes both when the object goes. A test puts a plan and variables in place, starts the child
 * with a rebuilt environment, then reads the run logs found beside the binary. A missed deadline
 * or a badly formed log line is recorded as a test failure while the call still returns, so the
 * caller continues with a partial result.
 */
#include "tests/sender/app/PagosendRunner.h"

#include "tests/sender/dispatch/DigitPattern.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "plan/PlanLoader.h"
#include "plan/PlanWriter.h"
#include "tests/support/ChildProcess.h"

namespace pagora::test {

namespace fs = std::filesystem;

namespace {

constexpr auto kDeadline = std::chrono::milliseconds(60000);

// Binary mode keeps CR LF intact for RunLogTexts. A file that cannot be opened reads as an empty
// string.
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
    // mkdtemp creates the directory for its owner alone. Group and others need read and execute so
    // that a prefix program that changes the user can still start the copy.
    fs::permissions(mDir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(PAGOSEND_PATH, mDir / "pagosend");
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
    // A test may have taken the owner's write permission away, and remove_all could then not
    // delete the entries. The error_code overloads keep the destructor from throwing.
    fs::permissions(mDir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(mDir, ignored);
    fs::remove(mStderrPath, ignored);
}

void PagosendRunner::WritePlanFile(const AlarmPlan& plan) { WritePlanBytes(WritePlan(plan)); }

void PagosendRunner::WritePlanBytes(const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so a following Run
    // sees the whole file. An earlier plan is overwritten.
    std::ofstream(mDir / kPlanFileName, std::ios::binary) << bytes;
}

// Keeps each name once in mEnv. An empty value makes Run leave the variable out altogether, even
// if the test's own environment has it.
void PagosendRunner::SetEnv(const std::string& name, const std::string& value) {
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
    for (const std::string& entry : CurrentEnvironment()) {
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Inherited entries named in mEnv are dropped here, so the child never gets two values for
        // one name.
        for (const auto& own : mEnv) replaced = replaced || own.first == name;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& own : mEnv) {
        if (!own.second.empty()) env.push_back(own.first + "=" + own.second);
    }
    std::vector<std::string> argv = prefix;
    argv.push_back((mDir / "pagosend").string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    ChildOptions options;
    options.argv = std::move(argv);
    options.environment = std::move(env);
    options.outputFile = "/dev/null";
    options.errorFile = mStderrPath.string();
    options.errorToClosedPipe = closedStderr;
    ChildProcess child(std::move(options));
    const ChildOutcome outcome = child.Wait(kDeadline);
    ProcessResult result;
    // The default result goes back here: exit code -1 and no error output.
    if (!outcome.finished) {
        ADD_FAILURE() << "pagosend did not end within the deadline";
        return result;
    }
    if (outcome.code == 127 && !outcome.signalled) ADD_FAILURE() << "cannot start pagosend";
    if (!outcome.signalled) result.exitCode = outcome.code;
    result.errorOutput = outcome.errors;
    return result;
}

// The directory iterator gives no defined order, so sort the names before comparing several logs.
std::vector<std::string> PagosendRunner::RunLogs() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(mDir)) {
        const std::string name = entry.path().filename().string();
        if (MatchesDigitPattern(name, kRunLogNamePattern)) names.push_back(name);
    }
    return names;
}

// A missing or empty log gives an empty list without a failure. A last line without CR LF ends the
// loop, while a line with a bad stamp is only skipped.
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
        // The stamp fills the first 22 characters: a line of 25 characters yields a text of 3, and
        // one of exactly 22 yields an empty text.
        if (line.size() < 22 || !MatchesDigitPattern(line.substr(0, 22), kStampPattern)) {
            ADD_FAILURE() << "line without time stamp: " << line;
            continue;
        }
        texts.push_back(line.substr(22));
    }
    return texts;
}

}  // namespace pagora::test
