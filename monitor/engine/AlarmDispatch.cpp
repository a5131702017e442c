#include "monitor/engine/AlarmDispatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/FileText.h"
#include "common/FormatConstants.h"
#include "common/LocalTime.h"
#include "common/MessageReporter.h"
#include "common/ProgramDirectory.h"
#include "common/SenderProcess.h"
#include "detector/Timestamp.h"
#include "monitor/engine/AlarmFileWriter.h"
#include "monitor/engine/AlarmQueue.h"
#include "monitor/engine/ModemGate.h"
#include "monitor/engine/ProgressCheck.h"
#include "monitor/engine/Watchdogs.h"
#include "outputs/OutputEvents.h"
#include "plan/DispatchPlanning.h"
#include "plan/PlanLoader.h"

namespace pagora {

struct AlarmDispatch::Shared {
    explicit Shared(DispatchOptions dispatchOptions)
        : options(std::move(dispatchOptions)),
          logPath(options.logPath.empty() ? DataDirectory() + "/" + kAlarmLogFileName
                                          : options.logPath),
          queuePath(options.queuePath.empty()
                        ? std::filesystem::path(logPath).parent_path().string() + "/" +
                              kAlarmQueueFileName
                        : options.queuePath),
          writer(options.progress
                     ? options.progress->Add("das Schreiben von " + std::string(kAlarmLogFileName) +
                                                 " und " + kAlarmQueueFileName,
                                             4 * options.progress->BoundMs())
                     : nullptr) {}

    // `issued` is written only by RaiseAlarm. `finished` counts the alarms whose launcher is
    // done (sent or not), under turnMutex like the turn sets below. `queued` numbers the
    // alarms in the queue file (a ticket is given back when no launcher starts; an id never).
    std::atomic<int> issued{0};
    std::atomic<int> finished{0};
    std::atomic<int> queued{0};
    const DispatchOptions options;
    const std::string host = HostName();  // as the outputs name the alarms
    const std::string logPath;
    const std::string queuePath;
    AlarmFileWriter writer;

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

// What the operator does about a file of the data directory that cannot be written.
std::string DataFileFix(int error, const std::string& path) {
    switch (error) {
        case kNotRegularFile:
        case EISDIR:
        case ELOOP:
            return "bitte entfernen, was dort liegt (rm " + path +
                   "); der Monitor legt die Datei selbst neu an";
        case ENOSPC:
        case EDQUOT:
            return "bitte Platz auf dem Datenträger schaffen";
        case EROFS:
            return "bitte das Dateisystem wieder beschreibbar machen";
        case ENOENT:
        case ENOTDIR:
            return "bitte prüfen, ob das Datenverzeichnis besteht";
        case EACCES:
        case EPERM:
            return "bitte die Rechte prüfen (Datenverzeichnis der Gruppe pagora, 2775; Datei "
                   "beschreibbar für den Monitor)";
        default:
            return "bitte den Datenträger prüfen";
    }
}

// A file of the data directory that took no line: the alarm goes on without it.
void ReportFileFault(const std::weak_ptr<AlarmDispatch::Shared>& weak, const std::string& path,
                     int error, const std::string& loop, const char* what);

// The line is on the disk before the sender starts: after a power cut the log still names every
// alarm that was sent. Opened without following a link or waiting for a FIFO planted in the
// group-writable directory.
bool AppendLogLine(const std::string& path, const std::string& line, int& error) {
    const int fd = OpenDataFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    const bool written = fd >= 0 && WriteFully(fd, line) && fdatasync(fd) == 0;
    error = errno;
    if (fd >= 0) close(fd);
    return written;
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

// One alarm on its way from RaiseAlarm to its launcher.
struct RaisedAlarm {
    std::string name;
    std::chrono::system_clock::time_point time;
    int ticket = 0;
    int queueId = 0;
    std::shared_ptr<JobDone> written;  // its line is on the disk (or could not be written)
    std::string incidentId = {};       // empty: no incident
    std::optional<SirenSignal> signal = std::nullopt;  // the double tone after the call
};

// The incident of an alarm and the outputs told of it; on the thread that raises the alarm.
// left: an alarm an earlier monitor left, judged at its own moment.
std::string OpenIncident(AlarmDispatch::Shared& shared, const RaisedAlarm& alarm, bool left) {
    if (!shared.options.incidents) return {};
    const std::string alarmId =
        AlarmId(AlarmEvent{alarm.name, alarm.time, shared.host, alarm.ticket});
    const std::optional<std::int64_t> heardAt =
        left ? std::optional<std::int64_t>(std::chrono::system_clock::to_time_t(alarm.time))
             : std::nullopt;
    std::string incidentId = shared.options.incidents->Alarm(alarmId, alarm.name, heardAt);
    if (!incidentId.empty() && shared.options.outputs) {
        shared.options.outputs->AlarmIncident(alarm.ticket, incidentId);
    }
    return incidentId;
}

// The variables of a run of an incident: its id and whom it reached before.
void IncidentEnvironment(AlarmDispatch::Shared& shared, const std::string& incidentId,
                         std::map<std::string, std::string>& environment) {
    if (incidentId.empty() || !shared.options.incidents) return;
    environment[kIncidentIdVariable] = incidentId;
    std::string sent;
    for (const std::string& number : shared.options.incidents->SentNumbers(incidentId)) {
        if (!sent.empty()) sent += ',';
        sent += number;
    }
    environment[kIncidentSentVariable] = sent;
}

// A confirmed SMS of an incident's run goes to the incident, not to the journal: the line
// holds a member's number.
bool TakeSentLine(AlarmDispatch::Shared& shared, const std::string& incidentId,
                  const std::string& line) {
    const std::optional<SentSmsLine> sent = SentSmsFromLine(line);
    if (!sent) return false;
    if (!incidentId.empty() && shared.options.incidents) {
        shared.options.incidents->Sent(incidentId, sent->personId, sent->number);
    }
    return true;
}

void SenderLauncher(const std::shared_ptr<AlarmDispatch::Shared>& shared,
                    const RaisedAlarm& alarm) {
    const std::string& name = alarm.name;
    const auto alarmTime = alarm.time;
    const int ticket = alarm.ticket;
    // No capture restart for the alarm: it would cost the sound right after the tones, the
    // announcement's start and a next loop's call the control centre sends straight after.
    std::shared_ptr<ProgressPart> part;
    if (shared->options.progress) {
        part = shared->options.progress->Add(
            "der Start des Senders für die Schleife '" + Cp1252ToUtf8(name) + "'",
            shared->options.progress->BoundMs());
    }
    // The alarm's line first: after a power cut the log names every alarm that was sent. A disk
    // that hangs holds up the SMS only so long.
    if (alarm.written && !alarm.written->WaitFor(shared->options.lineWait)) {
        JournalLine(std::string(kAlarmLogFileName) + " ist nach " +
                    DurationText(static_cast<std::uint32_t>(shared->options.lineWait.count())) +
                    " noch nicht auf dem Datenträger; der Sender für die Schleife '" +
                    Cp1252ToUtf8(name) + "' startet trotzdem");
    }
    const int queueId = alarm.queueId;
    const std::string queuePath = shared->queuePath;
    const auto record = [&shared, &queuePath](const std::string& line) {
        shared->writer.Post([queuePath, line] {
            // Its alarm line has reported the file already.
            if (!AppendQueueLine(queuePath, line)) {
                JournalLine(std::string(kAlarmQueueFileName) + " kann nicht geschrieben werden (" +
                            ErrnoReason(errno) + ")");
            }
        });
    };

    const std::string argument = AlarmSenderArgument(name);
    // Decided before the turn: a standby waiting for its primary's answer holds up no alarm the
    // primary never heard.
    AlarmOutputs* outputs = shared->options.outputs.get();
    if (outputs != nullptr && !outputs->SenderWanted(ticket, name)) {
        record(QueueEndLine(queueId));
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
    IncidentEnvironment(*shared, alarm.incidentId, runOptions.environment);
    // Set empty without a signal, so that none the monitor was started with reaches the text.
    runOptions.environment[kAlarmSignalVariable] = alarm.signal ? alarm.signal->name : "";
    // The sender names its run log first thing; the name is what the outputs and the fault
    // sentences point to.
    std::string runLog;
    runOptions.onLine = [&shared, &name, &runLog, outputs, ticket,
                         &alarm](const std::string& line) {
        if (TakeSentLine(*shared, alarm.incidentId, line)) return;
        if (auto named = RunLogNameFromLine(line)) runLog = *named;
        if (const auto count = ConfirmedCountFromLine(line); count && outputs != nullptr) {
            outputs->SenderConfirmed(ticket, name, count->confirmed, count->due);
        }
        SenderLine(*shared, name, line);
    };
    // The run may take its limit and the grace after it; anything beyond is a launcher stuck.
    ProgressStep step(part.get(), static_cast<std::int64_t>(runOptions.limitMs) +
                                      runOptions.graceMs + (part ? part->DefaultBoundMs() : 0));
    record(QueueStartLine(queueId));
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
    record(QueueEndLine(queueId));
    shared->CompleteTurn();
}

// The alarm plan beside the sender; false when it cannot be read.
bool LoadPlanBeside(const std::string& senderProgram, AlarmPlan& plan) {
    const std::string path =
        DataDirectoryOf(std::filesystem::path(senderProgram).parent_path().string()) + "/" +
        kPlanFileName;
    SilentReporter silent;
    return LoadPlan(path, plan, silent) == PlanLoadResult::Loaded;
}

// The limit of a run to the given groups of the plan beside the sender.
std::uint32_t GroupsRunLimitMs(const std::string& senderProgram,
                               const std::vector<std::string>& groups) {
    AlarmPlan plan;
    int recipients = 0;
    if (LoadPlanBeside(senderProgram, plan)) {
        SentList sent;
        for (const std::string& name : groups) {
            if (const PlanGroup* group = plan.FindGroup(name)) {
                recipients += static_cast<int>(CollectRecipients(*group, sent).size());
            }
        }
    }
    return RunLimitMs(SenderRunLimitMs(recipients, plan.timeoutMs, plan.waitMs));
}

void FollowUpLauncher(const std::shared_ptr<AlarmDispatch::Shared>& shared, int ticket,
                      const FollowUpRun& followUp) {
    const std::string& name = followUp.loop;
    std::shared_ptr<ProgressPart> part;
    if (shared->options.progress) {
        part = shared->options.progress->Add("der Start des Senders (" + followUp.scenario +
                                                 ") für die Schleife '" + Cp1252ToUtf8(name) + "'",
                                             shared->options.progress->BoundMs());
    }
    shared->AwaitTurn(ticket);
    ModemGate* gate = shared->options.modemGate.get();
    if (gate != nullptr) gate->AwaitPortsFree(ModemGate::kGiveWayLimit);
    const std::string program =
        shared->options.senderProgram.empty() ? SenderProgramPath() : shared->options.senderProgram;
    SenderRunOptions runOptions;
    runOptions.limitMs = shared->options.runLimitMs != 0
                             ? shared->options.runLimitMs
                             : GroupsRunLimitMs(program, followUp.groups);
    runOptions.graceMs = shared->options.graceMs;
    runOptions.environment[kAlarmTimeVariable] =
        std::to_string(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    IncidentEnvironment(*shared, followUp.incidentId, runOptions.environment);
    std::string groups;
    for (const std::string& group : followUp.groups) groups += group + "\n";
    runOptions.environment[kRunGroupsVariable] = groups;
    runOptions.environment[kRunTextVariable] = followUp.text;
    runOptions.environment[kRunScenarioVariable] = followUp.scenario;
    std::string runLog;
    runOptions.onLine = [&shared, &name, &runLog, &followUp](const std::string& line) {
        if (TakeSentLine(*shared, followUp.incidentId, line)) return;
        if (auto named = RunLogNameFromLine(line)) runLog = *named;
        SenderLine(*shared, name, line);
    };
    ProgressStep step(part.get(), static_cast<std::int64_t>(runOptions.limitMs) +
                                      runOptions.graceMs + (part ? part->DefaultBoundMs() : 0));
    JournalLine("Sender (" + followUp.scenario + ") für Schleife '" + Cp1252ToUtf8(name) +
                "' gestartet, Grenze " + DurationText(runOptions.limitMs));
    const SenderRun run = RunSender(program, {AlarmSenderArgument(name)}, runOptions);
    ReportSenderRun(*shared, program, name, run, runOptions.limitMs, runLog);
    if (gate != nullptr) gate->RunEnded();
    shared->CompleteTurn();
}

void ReportFileFault(const std::weak_ptr<AlarmDispatch::Shared>& weak, const std::string& path,
                     int error, const std::string& loop, const char* what) {
    const std::string file = std::filesystem::path(path).filename().string();
    const std::string sentence = file + " kann nicht geschrieben werden (" + ErrnoReason(error) +
                                 "); die Alarmierung der Schleife '" + Cp1252ToUtf8(loop) +
                                 "' läuft trotzdem, ohne " + what + "; " +
                                 DataFileFix(error, path) + ".";
    const std::shared_ptr<AlarmDispatch::Shared> shared = weak.lock();
    if (!shared) {
        JournalLine(FaultJournalLine(kFaultFile, sentence));
        return;
    }
    shared->AppendToPane(Cp1252OrAsIs("FEHLER: " + sentence));
    ReportFault(shared->options.outputs.get(), shared->FaultCommand(), kFaultFile, file, sentence);
}

}  // namespace

std::uint32_t PlanRunLimitMs(const std::string& senderProgram,
                             const std::optional<std::string>& loop) {
    AlarmPlan plan;
    int recipients = 0;
    if (!LoadPlanBeside(senderProgram, plan)) {
        // Nothing to count: the sender ends at once.
    } else if (!loop) {
        recipients = 1;
    } else {
        recipients = LoopRecipientBound(plan, *loop);
    }
    return RunLimitMs(SenderRunLimitMs(recipients, plan.timeoutMs, plan.waitMs));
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

void AlarmDispatch::RaiseAlarm(const std::string& loopName) { Raise(loopName, std::nullopt); }

void AlarmDispatch::RaiseSirenAlarm(const std::string& loopName,
                                    const std::optional<SirenSignal>& signal,
                                    std::int64_t /*sinceCallMs*/) {
    Raise(loopName, signal);
}

void AlarmDispatch::Raise(const std::string& loopName, const std::optional<SirenSignal>& signal) {
    Shared& shared = *mShared;
    char stamp[64] = "";
    const auto when = std::chrono::system_clock::now();
    Format(Now(), stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S: ");
    // The loop's name is Windows-1252 bytes; the signal's is UTF-8.
    const std::string suffix = signal ? Cp1252OrAsIs(SirenSignalSuffix(*signal)) : "";
    const bool silent = signal && signal->silent;
    const std::string entry = "ALARMIERUNG: " + loopName + suffix;
    // The pane shows the newest entry on top, so the time stamp lands above its alarm line.
    mPane.Append(entry);
    mPane.Append(stamp);

    RaisedAlarm alarm{.name = loopName,
                      .time = when,
                      .ticket = shared.issued.fetch_add(1, std::memory_order_acq_rel) + 1,
                      .queueId = shared.queued.fetch_add(1, std::memory_order_acq_rel) + 1,
                      .written = std::make_shared<JobDone>(),
                      .signal = signal};
    // The files and the journal on the writer's thread, in the order of the alarms.
    shared.writer.Post([weak = std::weak_ptr(mShared), logPath = shared.logPath,
                        queuePath = shared.queuePath, line = std::string(stamp) + entry + "\r\n",
                        queueLine = QueueAlarmLine(
                            alarm.queueId, std::chrono::system_clock::to_time_t(when), loopName),
                        name = loopName, written = alarm.written, silent,
                        said = signal ? SirenSignalSuffix(*signal) : ""] {
        JournalLine("Alarm: Schleife '" + Cp1252ToUtf8(name) + "' erkannt" + said);
        int error = 0;
        if (!AppendLogLine(logPath, line, error)) {
            ReportFileFault(weak, logPath, error, name, "ihre Zeile im Alarmprotokoll");
        }
        // Queued only once its line is written: a new monitor sends what this one left. A
        // silent signal leaves nothing to send.
        if (!silent && !AppendQueueLine(queuePath, queueLine)) {
            ReportFileFault(weak, queuePath, errno, name, "ihre Warteschlange");
        }
        written->Set();
    });

    const int ticket = alarm.ticket;
    // A silent signal alarms nobody: no incident, so no re-alarm or summary for it either.
    if (!silent) alarm.incidentId = OpenIncident(shared, alarm, false);
    AlarmOutputs* outputs = shared.options.outputs.get();
    if (outputs != nullptr && signal) outputs->AlarmSignal(ticket, *signal);
    if (outputs != nullptr) outputs->AlarmRaised(ticket, loopName, when);
    if (silent) {
        // Heard and told, but nobody is alarmed: no turn, no sender.
        if (outputs != nullptr) outputs->AlarmSilent(ticket, loopName);
        shared.NoTurn(ticket);
        return;
    }
    const bool answeredElsewhere = outputs != nullptr && outputs->SenderDecisionPending(ticket);
    if (!answeredElsewhere) shared.Deciding(ticket);
    const auto& start =
        shared.options.startThread ? shared.options.startThread : StartDetachedThread;
    if (start([forLauncher = mShared, alarm] { SenderLauncher(forLauncher, alarm); })) return;
    // Nobody will take the alarm: give the ticket back so later alarms do not wait for a turn
    // that never comes, and let the outputs (the modem gate among them) know that no run is on
    // its way. The queue keeps the alarm for the next start of the monitor.
    shared.issued.fetch_sub(1, std::memory_order_acq_rel);
    {
        std::lock_guard lock(shared.turnMutex);
        shared.deciding.erase(ticket);
    }
    if (outputs != nullptr) outputs->SenderEnded(ticket, loopName, SenderRun{}, "");
    shared.writer.Post([weak = std::weak_ptr(mShared), name = loopName] {
        const std::shared_ptr<Shared> alive = weak.lock();
        const std::string sentence =
            "Für die Alarmierung der Schleife '" + Cp1252ToUtf8(name) +
            "' konnte kein Thread gestartet werden (zu wenig Speicher oder zu viele Threads); es "
            "wurde keine SMS gesendet. Bitte den Monitor neu starten (systemctl --user restart "
            "pagora): er sendet die Alarmierung dann nach.";
        if (!alive) {
            JournalLine(FaultJournalLine(kFaultSender, sentence));
            return;
        }
        alive->AppendToPane(Cp1252OrAsIs("FEHLER: " + sentence));
        ReportFault(alive->options.outputs.get(), alive->FaultCommand(), kFaultSender,
                    Cp1252ToUtf8(name), sentence);
    });
}

void AlarmDispatch::RunAfterAlarm(FollowUpRun run) {
    Shared& shared = *mShared;
    const int ticket = shared.issued.fetch_add(1, std::memory_order_acq_rel) + 1;
    shared.Deciding(ticket);
    if (shared.options.modemGate) shared.options.modemGate->RunComing();
    const auto& start =
        shared.options.startThread ? shared.options.startThread : StartDetachedThread;
    const std::string loop = run.loop;
    if (start([forLauncher = mShared, ticket, run = std::move(run)] {
            FollowUpLauncher(forLauncher, ticket, run);
        })) {
        return;
    }
    shared.NoTurn(ticket);
    if (shared.options.modemGate) shared.options.modemGate->RunEnded();
    shared.writer.Post([weak = std::weak_ptr(mShared), loop] {
        const std::string sentence = "Für einen Lauf nach der Alarmierung der Schleife '" +
                                     Cp1252ToUtf8(loop) +
                                     "' konnte kein Thread gestartet werden; diese SMS gehen "
                                     "nicht hinaus.";
        const std::shared_ptr<Shared> alive = weak.lock();
        if (!alive) {
            JournalLine(FaultJournalLine(kFaultSender, sentence));
            return;
        }
        alive->AppendToPane(Cp1252OrAsIs("FEHLER: " + sentence));
        ReportFault(alive->options.outputs.get(), alive->FaultCommand(), kFaultSender,
                    Cp1252ToUtf8(loop), sentence);
    });
}

void AlarmDispatch::SendLeftAlarms() {
    Shared& shared = *mShared;
    std::string text;
    int error = 0;
    const FileRead read = ReadDataFile(shared.queuePath, text, error);
    if (read != FileRead::Ok) {
        if (error != ENOENT) {
            ReportFault(shared.options.outputs.get(), shared.FaultCommand(), kFaultFile,
                        kAlarmQueueFileName,
                        std::string(kAlarmQueueFileName) + " kann nicht gelesen werden (" +
                            ErrnoReason(error) +
                            "); Alarmierungen, die ein früherer Monitor nicht mehr senden konnte, "
                            "gehen verloren; " +
                            DataFileFix(error, shared.queuePath) + ".");
        }
        return;
    }
    if (text.empty()) return;
    const LeftQueue left = ReadLeftQueue(text);
    for (const std::string& hung : left.hung) {
        const std::string sentence =
            "Der vorige Monitor hing und wurde von systemd neu "
            "gestartet: " +
            hung;
        shared.AppendToPane(Cp1252OrAsIs("FEHLER: " + sentence));
        ReportFault(shared.options.outputs.get(), shared.FaultCommand(), kFaultMonitor, "pagora",
                    sentence);
    }
    const std::int64_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // Members whose SMS of the alarm's incident was confirmed are left out of its run again.
    const bool skips = shared.options.incidents && shared.options.incidents->SkipsWhoHadIt();
    std::vector<LeftAlarm> resend;
    for (const LeftAlarm& alarm : left.alarms) {
        const std::string stamp =
            FormatLocalTime(static_cast<std::time_t>(alarm.alarmSeconds), "%d.%m.%Y %H:%M:%S");
        const std::string loop = "'" + Cp1252ToUtf8(alarm.loop) + "' vom " + stamp;
        std::string sentence;
        if (now - alarm.alarmSeconds > kQueuedAlarmMaxAgeSeconds) {
            sentence = "Die Alarmierung der Schleife " + loop +
                       " hat der vorige Monitor nicht mehr gesendet; sie ist älter als eine Stunde "
                       "und wird nicht nachgeholt.";
        } else {
            sentence = "Die Alarmierung der Schleife " + loop +
                       " hat der vorige Monitor nicht mehr " +
                       (!alarm.started ? "gesendet; sie wird jetzt nachgeholt."
                        : skips ? "zu Ende gesendet; sie wird jetzt nachgeholt (wer ihre SMS "
                                  "schon bestätigt bekam, bekommt sie nicht noch einmal)."
                                : "zu Ende gesendet; sie wird jetzt nachgeholt (wer ihre "
                                  "SMS schon hatte, bekommt sie zweimal).");
            resend.push_back(alarm);
        }
        shared.AppendToPane(Cp1252OrAsIs("FEHLER: " + sentence));
        ReportFault(shared.options.outputs.get(), shared.FaultCommand(), kFaultMonitor,
                    Cp1252ToUtf8(alarm.loop), sentence);
    }
    // The file from now on: only what is still to send, under the ids this monitor goes on from.
    if (!ReplaceQueueFile(shared.queuePath, RenumberedQueue(resend))) {
        ReportFileFault(mShared, shared.queuePath, errno, resend.empty() ? "" : resend[0].loop,
                        "ihre Warteschlange");
    }
    for (const LeftAlarm& left : resend) {
        const auto when = std::chrono::system_clock::from_time_t(left.alarmSeconds);
        RaisedAlarm alarm{.name = left.loop,
                          .time = when,
                          .ticket = shared.issued.fetch_add(1, std::memory_order_acq_rel) + 1,
                          .queueId = shared.queued.fetch_add(1, std::memory_order_acq_rel) + 1,
                          .written = nullptr};
        alarm.incidentId = OpenIncident(shared, alarm, true);
        AlarmOutputs* outputs = shared.options.outputs.get();
        if (outputs != nullptr) outputs->AlarmRaised(alarm.ticket, alarm.name, when);
        if (outputs == nullptr || !outputs->SenderDecisionPending(alarm.ticket)) {
            shared.Deciding(alarm.ticket);
        }
        const auto& start =
            shared.options.startThread ? shared.options.startThread : StartDetachedThread;
        if (!start([forLauncher = mShared, alarm] { SenderLauncher(forLauncher, alarm); })) {
            shared.NoTurn(alarm.ticket);
            if (outputs != nullptr) outputs->SenderEnded(alarm.ticket, alarm.name, SenderRun{}, "");
        }
    }
}

std::string AlarmDispatch::QueuePath() const { return mShared->queuePath; }

int AlarmDispatch::AlarmsIssued() const { return mShared->issued.load(); }

int AlarmDispatch::AlarmsFinished() const { return mShared->finished.load(); }

}  // namespace pagora
