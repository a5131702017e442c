/*
 * Reports faults as journal lines on standard error, through an external command and through the
 * alarm outputs. ReportFault does all three in that order; RunFaultCommand only shapes arguments
 * and the start note for RunCheckedCommand, which checks, starts and then watches the child from a
 * detached thread. The journal line has a fixed form, so that ReadFaultJournalLine can take it
 * apart again.
 */
#include "common/FaultReport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/AlarmOutputs.h"
#include "common/FaultCommandRule.h"
#include "common/FileText.h"
#include "common/Spawn.h"

extern char** environ;

namespace pagora {

void JournalLine(const std::string& utf8) {
    // Nobody listens when it fails: nothing to be done about it.
    WriteFully(STDERR_FILENO, utf8 + "\n");
}

namespace {

constexpr const char* kFaultJournalPrefix = "Störungsmeldung ";

}  // namespace

std::string FaultJournalLine(const std::string& kind, const std::string& sentence) {
    return kFaultJournalPrefix + kind + ": " + sentence;
}

// Inverse of FaultJournalLine, so both must change together. The first ": " after the prefix ends
// the kind; later ones stay in the sentence. An empty kind or one with a space is refused.
std::optional<FaultLine> ReadFaultJournalLine(const std::string& line) {
    const std::string prefix = kFaultJournalPrefix;
    if (line.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::size_t colon = line.find(": ", prefix.size());
    if (colon == std::string::npos || colon == prefix.size()) return std::nullopt;
    const std::string kind = line.substr(prefix.size(), colon - prefix.size());
    if (kind.find(' ') != std::string::npos) return std::nullopt;
    return FaultLine{kind, line.substr(colon + 2)};
}

// Matches by substring and case, so a fault sentence must not contain one of these wordings, or it
// counts as an all-clear.
bool IsAllClearSentence(const std::string& sentence) {
    // The monitor tells the fault command of a cause that went away too, but it is no fault.
    static constexpr const char* kWordings[] = {"läuft wieder", "ist wieder bereit",
                                                "wieder in Ordnung", "Wieder angekommen"};
    for (const char* words : kWordings) {
        if (sentence.find(words) != std::string::npos) return true;
    }
    return false;
}

void RunCheckedCommand(const std::string& label, const std::string& program,
                       const std::vector<std::string>& arguments, const std::string& startNote,
                       std::uint32_t limitMs) {
    if (program.empty()) return;
    // The rule is asked at each start, for the effective user.
    if (const std::string problem = FaultCommandProblem(program, ::geteuid()); !problem.empty()) {
        JournalLine(problem);
        return;
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // The pointers are taken only once argv is complete; a later insertion could move the strings
    // and leave them dangling. The null at the end closes the list.
    for (std::string& word : argv) pointers.push_back(word.data());
    pointers.push_back(nullptr);

    pid_t pid = -1;
    const int error = SpawnChild(pid, program, pointers.data(), environ, -1);
    if (error != 0) {
        JournalLine(label + " " + program +
                    " konnte nicht gestartet werden: " + std::strerror(error));
        return;
    }
    JournalLine(label + " gestartet: " + program + startNote);
    try {
        // Everything is captured by value because the thread outlives this call and the caller's
        // strings.
        std::thread([pid, program, label, limitMs] {
            // The steady clock keeps the limit right when the system time is set.
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
            int status = 0;
            // With WNOHANG, 0 means still running; the child's pid (ended and reaped) or -1 leaves
            // the loop. At 100 ms per look, a kill can come about that much after the limit. The
            // blocking waitpid after SIGKILL reaps the child so that no zombie remains.
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                    JournalLine(label + " " + program + " nach " + std::to_string(limitMs / 1000) +
                                " s abgebrochen");
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the command runs on unwatched; the launcher reaps no one else's child.
    }
}

void RunFaultCommand(const std::string& program, const std::string& kind,
                     const std::string& subject, const std::string& sentence,
                     std::uint32_t limitMs) {
    RunCheckedCommand("Störungsbefehl", program, {kind, subject, sentence},
                      " " + kind + " '" + subject + "'", limitMs);
}

void ReportFault(AlarmOutputs* outputs, const std::string& faultCommand, const char* kind,
                 const std::string& subject, const std::string& sentence) {
    // The journal comes first, so the fault is on record even if the command is refused or cannot
    // start.
    JournalLine(FaultJournalLine(kind, sentence));
    RunFaultCommand(faultCommand, kind, subject, sentence);
    if (outputs != nullptr) outputs->Fault(kind, subject, sentence);
}

}  // namespace pagora
