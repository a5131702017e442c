#include "monitor/app/AlarmDispatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/Cp1252.h"
#include "common/FaultReport.h"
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

    // What launchers may still reach after the window has gone: the pane until the dispatch is
    // destroyed, the fault command as last set.
    std::mutex mutex;
    AlarmLogPane* pane = nullptr;
    std::string faultCommand;

    void AppendToPane(const std::string& cp1252) {
        char stamp[64] = "";
        Format(Now(), stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S: ");
        std::lock_guard lock(mutex);
        if (pane == nullptr) return;
        pane->Append(cp1252);
        pane->Append(stamp);
    }
    std::string FaultCommand() {
        std::lock_guard lock(mutex);
        return faultCommand;
    }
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

// The pane holds Windows-1252; a path outside it shows as its raw bytes.
std::string PaneText(const std::string& utf8) { return Utf8ToCp1252(utf8).value_or(utf8); }

// The run log the sender wrote: the newest "*.log" in its directory written since the start.
std::string RunLogOf(const std::string& directory, std::filesystem::file_time_type since) {
    std::error_code error;
    std::string newest;
    std::filesystem::file_time_type newestTime = since;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.path().extension() != ".log" || !entry.is_regular_file(error)) continue;
        const auto written = entry.last_write_time(error);
        if (!error && written >= newestTime) {
            newestTime = written;
            newest = entry.path().filename().string();
        }
    }
    return newest;
}

// Tells the journal, the pane, the fault command and the outputs how a sender run ended.
void ReportSenderRun(AlarmDispatch::Shared& shared, const std::string& program,
                     const std::string& name, const SenderRun& run, const std::string& runLogName) {
    AlarmOutputs* outputs = shared.options.outputs.get();
    const std::string loop = "Schleife '" + Cp1252ToUtf8(name) + "'";
    if (!run.started) {
        const std::string sentence = "Der Sender " + program + " konnte für die Alarmierung der " +
                                     loop + " nicht gestartet werden; es wurde keine SMS gesendet.";
        JournalLine(sentence);
        shared.AppendToPane(PaneText("FEHLER: " + sentence));
        ReportFault(outputs, shared.FaultCommand(), kFaultSender, Cp1252ToUtf8(name), sentence);
        return;
    }
    if (!run.finished) {
        JournalLine("Sender für " + loop +
                    " läuft nach 5 Stunden noch; die nächste Alarmierung "
                    "wartet nicht länger");
        return;
    }
    const std::string runLog = runLogName.empty() ? "keines" : runLogName;
    JournalLine("Sender für " + loop + " beendet mit Code " + std::to_string(run.exitCode) +
                ", Sendeprotokoll " + runLog);
    if (run.exitCode == 0) return;
    const std::string sentence =
        run.exitCode == kSenderNotAllConfirmed
            ? "Nicht alle SMS der Alarmierung der " + loop +
                  " wurden vom Mobilfunktelefon bestätigt (Sendeprotokoll " + runLog + ")."
            : "Der Sender für die Alarmierung der " + loop + " endete mit Code " +
                  std::to_string(run.exitCode) + " (Sendeprotokoll " + runLog + ").";
    shared.AppendToPane(PaneText("FEHLER: " + sentence));
    if (run.exitCode == kSenderNotAllConfirmed) {
        ReportFault(outputs, shared.FaultCommand(), kFaultSms, Cp1252ToUtf8(name), sentence);
    }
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
    JournalLine("Sender für Schleife '" + Cp1252ToUtf8(name) + "' gestartet");
    // A second before the start: run log times are whole seconds.
    const auto startedAt = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
    const SenderRun run = RunSender(program, {argument}, shared->options.senderLimitMs);
    const std::string directory = std::filesystem::path(program).parent_path().string();
    const std::string runLog = run.finished ? RunLogOf(directory, startedAt) : std::string();
    ReportSenderRun(*shared, program, name, run, runLog);
    shared->finished.fetch_add(1, std::memory_order_acq_rel);
    if (outputs != nullptr) {
        outputs->SenderEnded(ticket, name, run, runLog.empty() ? "" : directory + "/" + runLog);
    }
}

}  // namespace

void ReportFault(AlarmOutputs* outputs, const std::string& faultCommand, const char* kind,
                 const std::string& subject, const std::string& sentence) {
    RunFaultCommand(faultCommand, kind, subject, sentence);
    if (outputs != nullptr) outputs->Fault(kind, subject, sentence);
}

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
    : mPane(pane), mShared(std::make_shared<Shared>(restartRequested, std::move(options))) {
    mShared->pane = &mPane;
}

AlarmDispatch::~AlarmDispatch() {
    std::lock_guard lock(mShared->mutex);
    mShared->pane = nullptr;
}

void AlarmDispatch::SetFaultCommand(const std::string& program) {
    std::lock_guard lock(mShared->mutex);
    mShared->faultCommand = program;
}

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
    JournalLine("Alarm: Schleife '" + Cp1252ToUtf8(loopName) + "' erkannt");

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
