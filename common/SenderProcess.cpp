#include "common/SenderProcess.h"

#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "common/FormatConstants.h"
#include "common/ProgramDirectory.h"
#include "common/Scrambler.h"
#include "common/Spawn.h"

extern char** environ;

namespace pagora {

namespace {

using Clock = std::chrono::steady_clock;

// After SIGKILL: how long we wait before leaving a child stuck in the kernel to a reaper.
constexpr std::uint32_t kKilledReapMs = 5000;

std::mutex& ExtraMutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

std::map<std::string, std::string>& ExtraVariables() {
    static auto* const variables = new std::map<std::string, std::string>;
    return *variables;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// A child that does not die even from SIGKILL (stuck in a driver) is reaped when it ends, so
// no zombie stays behind and the next run need not wait for it.
void ReapLater(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread: the child stays a zombie until we end; nothing else to do.
    }
}

// The child's output, cut into lines as it arrives. Reads never block.
class OutputLines {
public:
    OutputLines(int fd, const std::function<void(const std::string&)>& onLine)
        : mFd(fd), mOnLine(onLine), mOpen(fd >= 0) {}

    int Fd() const { return mOpen ? mFd : -1; }

    // Reads what is there without waiting, but no more than a pipe's worth or two, so that a
    // sender writing without pause cannot keep us from its limit. Notes when every writer has
    // closed the pipe.
    void ReadAvailable() {
        char buffer[8192];
        for (int reads = 0; mOpen && reads < 16; ++reads) {
            const ssize_t got = read(mFd, buffer, sizeof buffer);
            if (got > 0) {
                Take(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                mOpen = false;
            } else if (errno == EAGAIN) {
                return;
            }
        }
    }

    // The last line, when it had no line end.
    void Finish() {
        if (!mLine.empty() && !mSkipping) Deliver();
        mLine.clear();
    }

private:
    void Take(const char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes[i] == '\n') {
                if (!mSkipping) Deliver();
                mLine.clear();
                mSkipping = false;
            } else if (!mSkipping) {
                mLine.push_back(bytes[i]);
                if (mLine.size() == kSenderLineCap) {
                    Deliver();
                    mLine.clear();
                    mSkipping = true;
                }
            }
        }
    }
    void Deliver() {
        if (!mLine.empty() && mLine.back() == '\r') mLine.pop_back();
        if (mOnLine) mOnLine(mLine);
    }

    int mFd;
    const std::function<void(const std::string&)>& mOnLine;
    std::string mLine;
    bool mSkipping = false;  // inside a line past the cap
    bool mOpen;
};

// The two arguments of TestSenderArguments.
bool IsTestRun(const std::vector<std::string>& args) {
    return args.size() == 2 && args[0] == Scrambled(kTestMarker);
}

bool HasExited(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves it a zombie: its id cannot go to another process while we still signal its
    // group.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Waits until the child has exited (not yet reaped) or the deadline has passed, reading its
// output meanwhile, so a talkative sender never blocks on a full pipe.
bool AwaitExit(pid_t pid, int processFd, OutputLines& output, Clock::time_point deadline) {
    for (;;) {
        if (HasExited(pid)) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd watched[2];
        nfds_t count = 0;
        const int outputFd = output.Fd();
        if (outputFd >= 0) watched[count++] = {outputFd, POLLIN, 0};
        if (processFd >= 0) watched[count++] = {processFd, POLLIN, 0};
        // Without a process descriptor the exit is noticed on the next tick.
        const decltype(left) tick = processFd >= 0 ? 60000 : 100;
        const int ready = poll(watched, count, static_cast<int>(std::min(left, tick)));
        if (ready > 0 && outputFd >= 0 && watched[0].revents != 0) output.ReadAvailable();
    }
}

void Reap(pid_t pid, SenderRun& run) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
        run.exitCode = 128 + run.signal;
    }
}

// Waits for the child within the limit; past it ends its whole group, gently first.
void Supervise(pid_t pid, OutputLines& output, const SenderRunOptions& options, SenderRun& run) {
    const int processFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const auto ms = [](std::uint32_t value) { return std::chrono::milliseconds(value); };
    if (AwaitExit(pid, processFd, output, Clock::now() + ms(options.limitMs))) {
        run.finished = true;
        Reap(pid, run);
    } else {
        run.overLimit = true;
        const pid_t target = options.ownProcessGroup ? -pid : pid;
        kill(target, SIGTERM);
        AwaitExit(pid, processFd, output, Clock::now() + ms(options.graceMs));
        // Also whatever it started that outlived it; the zombie still holds the group's id.
        kill(target, SIGKILL);
        if (AwaitExit(pid, processFd, output, Clock::now() + ms(kKilledReapMs))) {
            Reap(pid, run);
        } else {
            ReapLater(pid);
        }
    }
    if (processFd >= 0) close(processFd);
}

}  // namespace

void AddSenderEnvironment(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(ExtraMutex());
    ExtraVariables()[name] = value;
}

std::vector<std::string> SenderEnvironment(const std::map<std::string, std::string>& run) {
    std::map<std::string, std::string> extra;
    {
        std::lock_guard<std::mutex> lock(ExtraMutex());
        extra = ExtraVariables();
    }
    for (const auto& [name, value] : run) extra.insert_or_assign(name, value);
    // No static strings: a launcher still starting its sender as the process ends must not
    // read one the exit has destroyed.
    extra.insert_or_assign("PAGORA_SENDER_HIDDEN", "1");
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        const std::string name =
            equals ? std::string(*entry, static_cast<std::size_t>(equals - *entry))
                   : std::string(*entry);
        if (extra.count(name) == 0) {
            environment.emplace_back(*entry);
        }
    }
    for (const auto& [name, value] : extra) {
        std::string line;
        line.reserve(name.size() + 1 + value.size());
        line.append(name).append(1, '=').append(value);
        environment.push_back(std::move(line));
    }
    return environment;
}

SenderRun RunSender(const std::string& program, const std::vector<std::string>& args,
                    const SenderRunOptions& options) {
    SenderRun run;
    std::vector<std::string> argv;
    argv.push_back(program);
    std::map<std::string, std::string> variables = options.environment;
    if (IsTestRun(args)) {
        // The number stays off the command line, where every user of the machine could read it.
        argv.push_back(args[0]);
        variables.insert_or_assign(kTestNumberVariable, args[1]);
    } else {
        argv.insert(argv.end(), args.begin(), args.end());
    }
    variables.insert_or_assign(kRunLimitVariable, std::to_string(options.limitMs));
    std::vector<std::string> environment = SenderEnvironment(variables);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> environmentPointers = Pointers(environment);

    int output[2] = {-1, -1};
    const bool havePipe = pipe2(output, O_CLOEXEC) == 0;
    if (havePipe) {
        // Our end must never block the waiting loop.
        fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
    }

    pid_t pid = -1;
    const int spawned = SpawnChild(pid, program, argvPointers.data(), environmentPointers.data(),
                                   havePipe ? output[1] : -1, options.ownProcessGroup);
    if (havePipe) {
        close(output[1]);
    }
    if (spawned != 0) {
        if (havePipe) close(output[0]);
        return run;
    }
    run.started = true;
    OutputLines lines(havePipe ? output[0] : -1, options.onLine);
    Supervise(pid, lines, options, run);
    if (havePipe) {
        lines.ReadAvailable();
        lines.Finish();
        close(output[0]);
    }
    return run;
}

SenderRun RunSender(const std::string& program, const std::vector<std::string>& args,
                    std::uint32_t limitMs) {
    return RunSender(program, args, SenderRunOptions{.limitMs = limitMs});
}

std::uint32_t SenderRunLimitMs(int recipients, std::int32_t timeoutMs, std::int32_t waitMs) {
    constexpr std::uint64_t kMarginMs = 120000;
    constexpr std::uint64_t kLeastMs = 300000;
    const auto positive = [](std::int64_t value) {
        return static_cast<std::uint64_t>(value > 0 ? value : 0);
    };
    const std::uint64_t each = positive(timeoutMs) + positive(waitMs);
    const std::uint64_t limit = positive(recipients) * each + kMarginMs;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::max(limit, kLeastMs), std::numeric_limits<std::uint32_t>::max() / 2));
}

std::uint32_t RunLimitMs(std::uint32_t fromPlan) {
    const char* text = std::getenv(kRunLimitVariable);
    if (text == nullptr) return fromPlan;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    const bool number = end != text && *end == '\0' && *text != '-';
    return number && value > 0 && value <= std::numeric_limits<std::uint32_t>::max() / 2
               ? static_cast<std::uint32_t>(value)
               : fromPlan;
}

std::string AlarmSenderArgument(const std::string& loopName) {
    std::string argument = Scrambled(loopName);
    const std::size_t zero = argument.find('\0');
    if (zero != std::string::npos) {
        argument.resize(zero);
    }
    return argument;
}

std::vector<std::string> TestSenderArguments(const std::string& number) {
    return {Scrambled(kTestMarker), number};
}

std::string ConfirmedLine(int confirmed, int due) {
    return kConfirmedLinePrefix + std::to_string(confirmed) + " von " + std::to_string(due);
}

std::optional<ConfirmedCount> ConfirmedCountFromLine(const std::string& line) {
    const std::string prefix = kConfirmedLinePrefix;
    if (line.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    ConfirmedCount count;
    char tail = '\0';
    if (std::sscanf(line.c_str() + prefix.size(), "%d von %d%c", &count.confirmed, &count.due,
                    &tail) != 2 ||
        count.confirmed < 1 || count.due < count.confirmed) {
        return std::nullopt;
    }
    return count;
}

std::string SentLine(std::int32_t personId, const std::string& number) {
    return kSentLinePrefix + std::to_string(personId) + " an " + number;
}

std::optional<SentSmsLine> SentSmsFromLine(const std::string& line) {
    const std::string prefix = kSentLinePrefix;
    if (line.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string rest = line.substr(prefix.size());
    const std::size_t gap = rest.find(" an ");
    if (gap == std::string::npos || gap == 0 || gap > 10) return std::nullopt;
    const std::string id = rest.substr(0, gap);
    if (id.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    SentSmsLine sent;
    sent.number = rest.substr(gap + 4);
    const bool plain = !sent.number.empty() && sent.number.size() <= 32 &&
                       sent.number.find_first_not_of("+0123456789") == std::string::npos;
    const long long value = std::stoll(id);
    if (!plain || value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    sent.personId = static_cast<std::int32_t>(value);
    return sent;
}

std::optional<std::string> RunLogNameFromLine(const std::string& line) {
    const std::string prefix = kRunLogLinePrefix;
    if (line.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string name = line.substr(prefix.size());
    const std::string ending = ".log";
    const bool plain = name.size() > ending.size() && name.front() != '.' &&
                       name.find('/') == std::string::npos &&
                       name.find('\0') == std::string::npos &&
                       name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
    if (!plain) return std::nullopt;
    return name;
}

std::string SenderProgramPath() { return ProgramDirectory() + "/pagosend"; }

std::string DurationText(std::uint32_t ms) {
    if (ms >= 60000) {
        const std::uint32_t minutes = (ms + 30000) / 60000;
        return std::to_string(minutes) + (minutes == 1 ? " Minute" : " Minuten");
    }
    const std::uint32_t seconds = std::max<std::uint32_t>(1, (ms + 500) / 1000);
    return std::to_string(seconds) + (seconds == 1 ? " Sekunde" : " Sekunden");
}

std::string SignalText(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return "Signal " + std::to_string(signal) +
           (abbreviation != nullptr ? std::string(" (SIG") + abbreviation + ")" : std::string());
}

}  // namespace pagora
