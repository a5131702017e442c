#include "monitor/app/AlarmDispatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "common/ProgramDirectory.h"
#include "common/SenderProcess.h"
#include "monitor/app/Watchdogs.h"
#include "monitor/core/Timestamp.h"

namespace pagora {

struct AlarmDispatch::Shared {
    Shared(std::atomic<bool>& restart, DispatchOptions dispatchOptions)
        : restartRequested(restart), options(std::move(dispatchOptions)) {}

    // Shared without a lock: the hand-over slot is written only while `pending` is 0 and read
    // only while it is 1; `issued` is written only by RaiseAlarm, `finished` only by the
    // launcher whose turn it is.
    std::atomic<int> issued{0};
    std::atomic<int> finished{0};
    std::atomic<int> pending{0};
    std::string handoverName;
    std::atomic<bool>& restartRequested;
    const DispatchOptions options;
};

namespace {

void AppendLogLine(const std::string& path, const std::string& line) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;  // the alarm goes on without its file line
    }
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = write(fd, line.data() + written, line.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    close(fd);
}

void SenderLauncher(const std::shared_ptr<AlarmDispatch::Shared>& shared) {
    const std::string name = shared->handoverName;
    const int ticket = shared->issued.load(std::memory_order_acquire);
    shared->pending.store(0, std::memory_order_release);
    shared->restartRequested.store(true);

    const std::string argument = AlarmSenderArgument(name);

    do {
        SleepMs(shared->options.turnPollMs);
    } while (shared->finished.load(std::memory_order_acquire) < ticket - 1);

    AlarmOutputs* outputs = shared->options.outputs.get();
    if (outputs != nullptr && !outputs->SenderWanted(ticket, name)) {
        shared->finished.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    const std::string program =
        shared->options.senderProgram.empty() ? SenderProgramPath() : shared->options.senderProgram;
    const SenderRun run = RunSender(program, {argument}, shared->options.senderLimitMs);
    shared->finished.fetch_add(1, std::memory_order_acq_rel);
    if (outputs != nullptr) outputs->SenderEnded(ticket, name, run);
}

}  // namespace

bool StartDetachedThread(std::function<void()> job) {
    try {
        std::thread(std::move(job)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

AlarmDispatch::AlarmDispatch(AlarmLogPane& pane, std::atomic<bool>& restartRequested,
                             DispatchOptions options)
    : mPane(pane), mShared(std::make_shared<Shared>(restartRequested, std::move(options))) {}

AlarmDispatch::~AlarmDispatch() = default;

void AlarmDispatch::RaiseAlarm(const std::string& loopName) {
    Shared& shared = *mShared;
    const std::string logPath = shared.options.logPath.empty()
                                    ? ProgramDirectory() + "/PagoraLog.txt"
                                    : shared.options.logPath;
    char stamp[64] = "";
    const auto when = std::chrono::system_clock::now();
    Format(Now(), stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S: ");
    const std::string entry = "ALARMIERUNG: " + loopName;
    // The pane shows the newest entry on top, so the time stamp lands above its alarm line.
    mPane.Append(entry);
    mPane.Append(stamp);
    AppendLogLine(logPath, std::string(stamp) + entry + "\r\n");

    shared.handoverName = loopName;
    const int ticket = shared.issued.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (shared.options.outputs) shared.options.outputs->AlarmRaised(ticket, loopName, when);
    shared.pending.store(1, std::memory_order_release);
    std::shared_ptr<Shared> forLauncher = mShared;
    const auto& start =
        shared.options.startThread ? shared.options.startThread : StartDetachedThread;
    if (!start([forLauncher] { SenderLauncher(forLauncher); })) {
        // Nobody will take the name: give the ticket back so later alarms do not wait for a turn
        // that never comes.
        shared.issued.fetch_sub(1, std::memory_order_acq_rel);
        shared.pending.store(0, std::memory_order_release);
        return;
    }
    while (shared.pending.load(std::memory_order_acquire) != 0) {
        SleepMs(5);
    }
}

int AlarmDispatch::AlarmsIssued() const { return mShared->issued.load(); }

int AlarmDispatch::AlarmsFinished() const { return mShared->finished.load(); }

}  // namespace pagora
