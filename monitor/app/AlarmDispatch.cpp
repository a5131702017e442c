#include "monitor/app/AlarmDispatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/FileText.h"
#include "common/FormatConstants.h"
#include "common/MessageReporter.h"
#include "common/ProgramDirectory.h"
#include "common/SenderProcess.h"
#include "monitor/app/Watchdogs.h"
#include "monitor/core/Timestamp.h"
#include "sender/dispatch/DispatchPlanning.h"
#include "sender/dispatch/PlanLoader.h"

namespace pagora {

struct AlarmDispatch::Shared {
    explicit Shared(DispatchOptions dispatchOptions) : options(std::move(dispatchOptions)) {}

    // Shared without a lock: the hand-over slot is written only while `pending` is 0 and read
    // only while it is 1; `issued` is written only by RaiseAlarm. `finished` counts the alarms
    // whose launcher is done (sent or not), under turnMutex like the turn sets below.
    std::atomic<int> issued{0};
    std::atomic<int> finished{0};
    std::atomic<int> pending{0};
    std::string handoverName;
    std::chrono::system_clock::time_point handoverTime;
    const DispatchOptions options;

    // One sender at a time, in the order of the alarms, among the alarms that send. An alarm
    // whose decision is quick (`deciding`) keeps later ones waiting until it has decided; one
    // that waits for an answer from elsewhere (a standby's primary) keeps nobody waiting, and
    // once it decides to send it takes the next free turn ahead of later alarms.
    std::mutex turnMutex;
    std::condition_variable turnCompleted;
    std::set<int> deciding;
    std::set<int> waiting;  // decided to send, waiting for their turn
    bool running = false;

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
    void Deciding(int ticket) {
        std::lock_guard lock(turnMutex);
        deciding.insert(ticket);
    }
    void AwaitTurn(int ticket) {
        std::unique_lock lock(turnMutex);
        deciding.erase(ticket);
        waiting.insert(ticket);
        turnCompleted.notify_all();
        turnCompleted.wait(lock, [&] {
            return !running && *waiting.begin() == ticket &&
                   (deciding.empty() || *deciding.begin() > ticket);
        });
        waiting.erase(ticket);
        running = true;
    }
    void CompleteTurn() {
        {
            std::lock_guard lock(turnMutex);
            running = false;
            finished.fetch_add(1, std::memory_order_acq_rel);
        }
        turnCompleted.notify_all();
    }
    // An alarm whose sender does not run: it never took a turn.
    void NoTurn(int ticket) {
        {
            std::lock_guard lock(turnMutex);
            deciding.erase(ticket);
            finished.fetch_add(1, std::memory_order_acq_rel);
        }
        turnCompleted.notify_all();
    }
};

namespace {

// The line is on the disk before the sender starts: after a power cut the log still names every
// alarm that was sent. A link planted in the group-writable directory is not followed.
void AppendLogLine(const std::string& path, const std::string& line) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && WriteFully(fd, line) && fdatasync(fd) == 0;
    const int error = errno;
    if (fd >= 0) close(fd);
    if (!written) {
        // The alarm goes on without its file line; the journal keeps it.
        JournalLine(std::string(kAlarmLogFileName) + " kann nicht geschrieben werden (" +
                    ErrnoReason(error) + "); die Alarmierung läuft trotzdem");
    }
}

// What went wrong in a run that ended other than with 0 and what to do about it: one German
// sentence (UTF-8). loopText names the loop in quotes.
std::string FailedRunSentence(const std::string& loopText, const SenderRun& run,
                              std::uint32_t limitMs, const std::string& runLog) {
    const std::string sender = "Der Sender für die Alarmierung der Schleife " + loopText;
    const std::string code = sender + " endete mit Code " + std::to_string(run.exitCode);
    const std::string checkModems = "die Modems mit 'pagora-admin check' prüfen";
    const std::string nothingSent = ", es wurde keine SMS gesendet; bitte ";
    const std::string rewrite = " mit 'pagora-admin write-config' neu schreiben";
    std::string what;
    if (run.overLimit) {
        what = sender + " lief länger als " + DurationText(limitMs) + " und wurde beendet; bitte " +
               checkModems;
    } else if (run.signal != 0) {
        what = sender + " wurde durch " + SignalText(run.signal) +
               " beendet; bitte im Sendeprotokoll nachsehen, wer keine SMS bekommen hat, und die "
               "Alarmierung nötigenfalls mit 'pagora-admin alarm' wiederholen";
    } else if (run.exitCode == kSenderFailed) {
        what = code +
               ": falsche Argumente oder Mobilfunktelefon nicht erreichbar; bitte pagosend aus "
               "derselben Installation wie den Monitor verwenden und " +
               checkModems;
    } else if (run.exitCode == kSenderNotAllConfirmed) {
        what = "Nicht alle SMS der Alarmierung der Schleife " + loopText +
               " wurden vom Mobilfunktelefon bestätigt (Code 3); bitte " + checkModems;
    } else if (run.exitCode == kSenderPlanUnreadable) {
        what = code + ": der Alarmplan SMSConfig2.dat fehlt, ist beschädigt oder hat ein anderes " +
               "Format" + nothingSent + "die Konfiguration" + rewrite;
    } else if (run.exitCode == kSenderLoopUnknown) {
        what = code + ": die Schleife " + loopText + " steht nicht im Alarmplan" + nothingSent +
               "die Schleife in die Konfiguration aufnehmen und diese" + rewrite;
    } else if (run.exitCode == kSenderSettingsUnreadable) {
        what = code + ": PagoraSystem.toml konnte nicht gelesen werden" + nothingSent +
               "die Konfiguration" + rewrite;
    } else {
        what = code + ", den dieser Monitor nicht kennt; bitte Journal und Sendeprotokoll prüfen";
    }
    return what + " (Sendeprotokoll " + (runLog.empty() ? "keines" : runLog) + ").";
}

// Tells the journal, the pane, the fault command and the outputs how a sender run ended.
void ReportSenderRun(AlarmDispatch::Shared& shared, const std::string& program,
                     const std::string& name, const SenderRun& run, std::uint32_t limitMs,
                     const std::string& runLogName) {
    AlarmOutputs* outputs = shared.options.outputs.get();
    const std::string subject = Cp1252ToUtf8(name);
    const std::string loopText = "'" + subject + "'";
    const auto report = [&](const char* kind, const std::string& sentence) {
        shared.AppendToPane(Cp1252OrAsIs("FEHLER: " + sentence));
        ReportFault(outputs, shared.FaultCommand(), kind, subject, sentence);
    };
    if (!run.started) {
        report(kFaultSender, "Der Sender " + program + " konnte für die Alarmierung der Schleife " +
                                 loopText +
                                 " nicht gestartet werden; es wurde keine SMS gesendet.");
        return;
    }
    const std::string runLog = runLogName.empty() ? "keines" : runLogName;
    const std::string how = run.overLimit     ? "an der Grenze von " + DurationText(limitMs)
                            : run.signal != 0 ? "durch " + SignalText(run.signal)
                                              : "mit Code " + std::to_string(run.exitCode);
    JournalLine("Sender für Schleife " + loopText + " beendet " + how + ", Sendeprotokoll " +
                runLog);
    if (run.finished && run.exitCode == kSenderAllConfirmed) return;
    const bool unconfirmed = run.finished && run.exitCode == kSenderNotAllConfirmed;
    report(unconfirmed ? kFaultSms : kFaultSender,
           FailedRunSentence(loopText, run, limitMs, runLogName));
}

// A line of the sender's output: to the journal, and a fault it reports at once onwards.
void SenderLine(AlarmDispatch::Shared& shared, const std::string& name, const std::string& line) {
    JournalLine(line);
    const std::string prefix = kSenderFaultLinePrefix;
    if (line.compare(0, prefix.size(), prefix) != 0) return;
    const std::string sentence = line.substr(prefix.size());
    shared.AppendToPane(Cp1252OrAsIs("FEHLER: " + sentence));
    ReportFault(shared.options.outputs.get(), shared.FaultCommand(), kFaultSender,
                Cp1252ToUtf8(name), sentence);
}

void SenderLauncher(const std::shared_ptr<AlarmDispatch::Shared>& shared) {
    const std::string name = shared->handoverName;
    const auto alarmTime = shared->handoverTime;
    const int ticket = shared->issued.load(std::memory_order_acquire);
    shared->pending.store(0, std::memory_order_release);
    // No capture restart for the alarm: it would cost the sound right after the tones, the
    // announcement's start and a next loop's call the control centre sends straight after.

    const std::string argument = AlarmSenderArgument(name);
    // Decided before the turn: a standby waiting for its primary's answer holds up no alarm the
    // primary never heard.
    AlarmOutputs* outputs = shared->options.outputs.get();
    if (outputs != nullptr && !outputs->SenderWanted(ticket, name)) {
        shared->NoTurn(ticket);
        return;
    }
    shared->AwaitTurn(ticket);
    const std::string program =
        shared->options.senderProgram.empty() ? SenderProgramPath() : shared->options.senderProgram;
    SenderRunOptions runOptions;
    runOptions.limitMs = shared->options.runLimitMs != 0 ? shared->options.runLimitMs
                                                         : PlanRunLimitMs(program, name);
    runOptions.graceMs = shared->options.graceMs;
    runOptions.environment[kAlarmTimeVariable] =
        std::to_string(std::chrono::system_clock::to_time_t(alarmTime));
    // The sender names its run log first thing; the name is what the outputs and the fault
    // sentences point to.
    std::string runLog;
    runOptions.onLine = [&shared, &name, &runLog, outputs, ticket](const std::string& line) {
        if (auto named = RunLogNameFromLine(line)) runLog = *named;
        if (const auto count = ConfirmedCountFromLine(line); count && outputs != nullptr) {
            outputs->SenderConfirmed(ticket, name, count->confirmed, count->due);
        }
        SenderLine(*shared, name, line);
    };
    JournalLine("Sender für Schleife '" + Cp1252ToUtf8(name) + "' gestartet, Grenze " +
                DurationText(runOptions.limitMs));
    if (outputs != nullptr) outputs->SenderStarted(ticket, name, runOptions.limitMs);
    const SenderRun run = RunSender(program, {argument}, runOptions);
    const std::string directory =
        DataDirectoryOf(std::filesystem::path(program).parent_path().string());
    ReportSenderRun(*shared, program, name, run, runOptions.limitMs, runLog);
    // Before the next turn, so that the outputs tell the runs in their order.
    if (outputs != nullptr) {
        outputs->SenderEnded(ticket, name, run, runLog.empty() ? "" : directory + "/" + runLog);
    }
    shared->CompleteTurn();
}

}  // namespace

std::uint32_t PlanRunLimitMs(const std::string& senderProgram,
                             const std::optional<std::string>& loop) {
    const std::string path =
        DataDirectoryOf(std::filesystem::path(senderProgram).parent_path().string()) + "/" +
        kPlanFileName;
    AlarmPlan plan;
    SilentReporter silent;
    int recipients = 0;
    if (LoadPlan(path, plan, silent) != PlanLoadResult::Loaded) {
        // Nothing to count: the sender ends at once.
    } else if (!loop) {
        recipients = 1;
    } else {
        recipients = LoopRecipientBound(plan, *loop);
    }
    return RunLimitMs(SenderRunLimitMs(recipients, plan.TimeoutMs, plan.WaitMs));
}

void ReportFault(AlarmOutputs* outputs, const std::string& faultCommand, const char* kind,
                 const std::string& subject, const std::string& sentence) {
    JournalLine(FaultJournalLine(kind, sentence));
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

AlarmDispatch::AlarmDispatch(AlarmLogPane& pane, DispatchOptions options)
    : mPane(pane), mShared(std::make_shared<Shared>(std::move(options))) {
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

std::string AlarmDispatch::FaultCommand() const { return mShared->FaultCommand(); }

void AlarmDispatch::RaiseAlarm(const std::string& loopName) {
    Shared& shared = *mShared;
    const std::string logPath = shared.options.logPath.empty()
                                    ? DataDirectory() + "/" + kAlarmLogFileName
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
    shared.handoverTime = when;
    const int ticket = shared.issued.fetch_add(1, std::memory_order_acq_rel) + 1;
    AlarmOutputs* outputs = shared.options.outputs.get();
    if (outputs != nullptr) outputs->AlarmRaised(ticket, loopName, when);
    const bool answeredElsewhere = outputs != nullptr && outputs->SenderDecisionPending(ticket);
    if (!answeredElsewhere) shared.Deciding(ticket);
    shared.pending.store(1, std::memory_order_release);
    std::shared_ptr<Shared> forLauncher = mShared;
    const auto& start =
        shared.options.startThread ? shared.options.startThread : StartDetachedThread;
    if (!start([forLauncher] { SenderLauncher(forLauncher); })) {
        // Nobody will take the name: give the ticket back so later alarms do not wait for a turn
        // that never comes.
        shared.issued.fetch_sub(1, std::memory_order_acq_rel);
        shared.pending.store(0, std::memory_order_release);
        std::lock_guard lock(shared.turnMutex);
        shared.deciding.erase(ticket);
        return;
    }
    while (shared.pending.load(std::memory_order_acquire) != 0) {
        SleepMs(5);
    }
}

int AlarmDispatch::AlarmsIssued() const { return mShared->issued.load(); }

int AlarmDispatch::AlarmsFinished() const { return mShared->finished.load(); }

}  // namespace pagora
