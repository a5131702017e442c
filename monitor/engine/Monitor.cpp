#include "monitor/engine/Monitor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/FormatConstants.h"
#include "common/ProgramDirectory.h"
#include "detector/ToneAnalyzer.h"
#include "modem/ModemPort.h"
#include "modem/ReplySpool.h"
#include "monitor/display/StationDisplay.h"
#include "monitor/engine/AlarmDispatch.h"
#include "monitor/engine/AlarmOutputsTap.h"
#include "monitor/engine/AlarmQueue.h"
#include "monitor/engine/AudioBackend.h"
#include "monitor/engine/CaptureSettings.h"
#include "monitor/engine/CaptureWorker.h"
#include "monitor/engine/GatedOutputs.h"
#include "monitor/engine/IncidentDesk.h"
#include "monitor/engine/ModemGate.h"
#include "monitor/engine/ModemWatch.h"
#include "monitor/engine/ProcessState.h"
#include "monitor/engine/ProgressCheck.h"
#include "monitor/engine/RecordingAlarms.h"
#include "monitor/engine/ServiceWatchdog.h"
#include "monitor/engine/SirenLoops.h"
#include "monitor/engine/Startup.h"
#include "monitor/engine/WatchdogSupervisor.h"
#include "outputs/MonitorOutputs.h"

namespace pagora {
namespace {

// The watch's first look and first hold of the ports wait a minute after the start; the system
// tests that bring members' replies shorten that wait.
constexpr const char* kModemWatchStartVariable = "PAGORA_MODEM_WATCH_START_SECONDS";

void ShortenModemWatchStart(ModemWatchOptions& options) {
    const char* text = std::getenv(kModemWatchStartVariable);
    if (text == nullptr) return;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 3600) return;
    options.firstLookAfter = std::chrono::seconds(value);
    options.firstHoldAfter = std::chrono::seconds(value);
}

// The real start-up checks, except that ending the process is left to the program entry, so
// that the window and the application are torn down in order.
class DeferredEndChecks final : public StartupChecks {
public:
    explicit DeferredEndChecks(MessageReporter& reporter) : mReal(reporter) {}
    LockAttempt AcquireInstanceLock() override { return mReal.AcquireInstanceLock(); }
    std::optional<std::string> ReadProgramFile(const std::string& fileName) override {
        return mReal.ReadProgramFile(fileName);
    }
    bool CanOpenProgramFile(const std::string& fileName) override {
        return mReal.CanOpenProgramFile(fileName);
    }
    void ShowWarning(const std::string& caption, const std::string& text) override {
        mReal.ShowWarning(caption, text);
    }
    void EndProcess(int exitCode) override { mExitCode = exitCode; }
    int ExitCode() const { return mExitCode; }

private:
    int mExitCode = 0;
    SystemStartupChecks mReal;
};

// The detector's configuration; the checks end the process on any problem. A configuration
// message ends the monitor with 0, as the user who closed the box expects; a service has
// nobody to read it, so there the code says "failed" and the unit restarts.
Configuration LoadMonitorConfiguration(const EngineSetup& setup, MessageReporter& reporter,
                                       bool headless) {
    std::optional<Configuration> configuration;
    int refusalCode = 0;
    if (setup.loadConfiguration) {
        configuration = setup.loadConfiguration();
    } else {
        DeferredEndChecks checks(reporter);
        configuration = LoadConfiguration(checks);
        refusalCode = checks.ExitCode();
    }
    if (!configuration) {
        throw ProcessEndRequest{refusalCode == 0 && headless ? kHeadlessRefusalExitCode
                                                             : refusalCode};
    }
    return std::move(*configuration);
}

std::atomic<bool> gWorkerAbandoned{false};

}  // namespace

bool WorkerAbandoned() { return gWorkerAbandoned.load(); }

Monitor::Monitor(const EngineSetup& setup, MonitorSeams seams, QObject* parent)
    : QObject(parent),
      mSetup(setup),
      mSeams(std::move(seams)),
      mReporter(mSeams.reporter),
      mBackend(setup.backend != nullptr ? *setup.backend : DefaultAudioBackend()),
      mRestartRequested(setup.restartRequested != nullptr
                            ? *setup.restartRequested
                            : ProcessState::Instance().restartRequested),
      mConfiguration(LoadMonitorConfiguration(mSetup, mReporter, mSeams.headless)),
      mStart(LoadStartSettings(mSetup)),
      mService(mSetup.service ? *mSetup.service : ServiceNotifyTargetOfProcess()) {
    const SystemSettings& system = mStart.system;
    HandSettingsToSenders(system);
    if (mSetup.backend == nullptr) SetDefaultAudioDevice(system.audioDevice);
    mOutage.SetDevice(CaptureDeviceText(system));
    mOutage.SetFaultAfter(CaptureOutageTracker::FaultAfterFromEnvironment());
    mOutageTimer = new QTimer(this);
    mOutageTimer->setSingleShot(true);
    QObject::connect(mOutageTimer, &QTimer::timeout, this,
                     [this] { Report(mOutage.TimeReached(CaptureOutageTracker::Clock::now())); });
    BuildOutputs();
    BuildDetector();
}

void Monitor::BuildOutputs() {
    if (!mSetup.dispatch.outputs) {
        mSetup.dispatch.outputs = MakeMonitorOutputs(
            mStart.system.outputs,
            [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); },
            [relay = mReplyRelay](const std::string& payload) {
                std::lock_guard lock(relay->mutex);
                if (relay->desk != nullptr) relay->desk->BrokerMessage(payload);
            });
    }
    // The station display hears what the outputs hear, the modems' looks included.
    StationDisplay display = StartStationDisplay(mStart.system, mSetup.dispatch.outputs);
    mSetup.dispatch.outputs = display.outputs;
    mDisplay = std::move(display.server);
    mDisplayAddress = display.address;
    mDisplayProblem = display.problem;
    // Runs take the modems from the modem watch through the gate; the watch's state goes to the
    // real outputs.
    mModemOutputs = mSetup.dispatch.outputs;
    mModemGate = std::make_shared<ModemGate>();
    // The test alarms hear of every alarm and run through the outputs' seam.
    mTap = std::make_shared<AlarmOutputsTap>(
        std::make_shared<GatedOutputs>(mModemOutputs, mModemGate));
    mOutputs = mTap;
    mSetup.dispatch.outputs = mOutputs;
}

void Monitor::BuildIncidents() {
    const SystemSettings& system = mStart.system;
    const std::string dataDirectory =
        mSetup.dispatch.logPath.empty()
            ? DataDirectory()
            : std::filesystem::path(mSetup.dispatch.logPath).parent_path().string();
    mIncidents = std::make_shared<IncidentDesk>(IncidentDeskOptions{
        .folder = dataDirectory + "/" + kReplyLogFolderName,
        .settings = system.replies,
        .members = [plan = dataDirectory + "/" + kPlanFileName,
                    replies = system.replies] { return PlanFileMembers(plan, replies); },
        .outputs = mOutputs,
        .journal = [](const std::string& line) { JournalLine(line); }});
    {
        std::lock_guard lock(mReplyRelay->mutex);
        mReplyRelay->desk = mIncidents.get();
    }
    mSetup.dispatch.incidents = mIncidents;
    mSetup.dispatch.modemGate = mModemGate;
}

void Monitor::RepliesChanged(const ReplySettings& replies) { mIncidents->SetSettings(replies); }

ReceivedSmsSink Monitor::ReceivedReplies() { return mIncidents->Sink(); }

void Monitor::BuildDetector() {
    const SystemSettings& system = mStart.system;
    mProgress = std::make_shared<ProgressCheck>(StuckBoundMs(mService));
    mSetup.dispatch.progress = mProgress;
    BuildIncidents();
    mDispatch = std::make_unique<AlarmDispatch>(mSeams.pane, mSetup.dispatch);
    mIncidents->SetFollowUp(
        [dispatch = mDispatch.get()](FollowUpRun run) { dispatch->RunAfterAlarm(std::move(run)); });
    mDispatch->SetFaultCommand(system.onFailure);
    mRecordings = std::make_unique<RecordingAlarms>(
        RecordingAlarms::Parts{.dispatch = *mDispatch,
                               .folder = RecordingFolder(mSetup.dispatch.logPath),
                               .settings = system.recording,
                               .outputs = mOutputs,
                               .shown = mSeams.recordingShown,
                               .reportFault = FaultReporting()});
    mAnalyzer = std::make_unique<ToneAnalyzer>(mConfiguration, mClock, mSeams.painter, *mRecordings,
                                               mRestartRequested);
    mRecordings->SetAnalyzer(mAnalyzer.get());
    mAnalyzer->SetDoubleTone(SirenLoops(system.doubleTone));
    mWatchdogs = std::make_unique<WatchdogSupervisor>(mAnalyzer->Settings(), mRestartRequested);
    if (mSetup.startWatchdogs) mWatchdogs->StartWithFirstBlock(*mAnalyzer);
    const CaptureSettings& initial = kInitialCaptureSettings;
    mWorker = std::make_unique<CaptureWorker>(mSeams.waveform, *mAnalyzer, initial.hopSize,
                                              initial.sampleRate, initial.transformPoints, mBackend,
                                              mReporter, mSetup.timings);
    mAnalyzer->SetController(this);
    mWorker->SetProgressPart(mProgress->Add("die Erfassung", mProgress->BoundMs()));
    mWorker->SetBlockTap([recordings = mRecordings.get()](const double* values, int count,
                                                          double fullScale, int sampleRate) {
        recordings->Push(values, count, fullScale, sampleRate);
    });
    // Copies, not this: a worker left running at the end may still call it.
    mWorker->SetCaptureStateHandler(
        [outputs = mOutputs, shown = mSeams.captureState](bool running) {
            if (outputs) outputs->CaptureState(running);
            if (shown) shown(running);
        });
}

void Monitor::Start() {
    const SystemSettings& system = mStart.system;
    const FaultReporter reportFault = FaultReporting();
    const std::string startLine = MonitorStartLine(mOutage.Device(), mConfiguration.loops, system);
    JournalLine(startLine);
    mSeams.pane.Append(Cp1252OrAsIs(startLine));
    // Told once everything listens: the fault command is the one of the settings in use.
    if (!mStart.problem.empty()) {
        mSeams.pane.Append(Cp1252OrAsIs("FEHLER: " + mStart.problem));
        reportFault(kFaultConfig, kSystemSettingsFileName, mStart.problem);
    }
    if (!mDisplayAddress.empty()) JournalLine("Stationsanzeige: " + mDisplayAddress);
    if (!mDisplayProblem.empty()) {
        mSeams.pane.Append(Cp1252OrAsIs("FEHLER: " + mDisplayProblem));
        reportFault(kFaultConfig, kSystemSettingsFileName, mDisplayProblem);
    }
    CheckPlanCoversLoops(mSetup, mConfiguration.loops, mSeams.pane, reportFault);
    StartModemWatch();
    // What an earlier monitor left unsent goes out before anything new is heard.
    mDispatch->SendLeftAlarms();
    mServiceWatchdog = std::make_unique<ServiceWatchdog>(
        mService, *mProgress, [queue = mDispatch->QueuePath()](const std::string& sentence) {
            // Straight from the watchdog's thread: the writer may be the part that is stuck.
            JournalLine(FaultJournalLine(kFaultMonitor, sentence));
            AppendQueueLine(queue, QueueHungLine(std::chrono::system_clock::to_time_t(
                                                     std::chrono::system_clock::now()),
                                                 sentence));
        });
}

void Monitor::Ready() { mServiceWatchdog->Ready(); }

Monitor::~Monitor() {
    mServiceWatchdog.reset();
    mDisplay.reset();
    // No reply and no run after an alarm reaches what goes now; launchers still running keep
    // the desk itself.
    {
        std::lock_guard lock(mReplyRelay->mutex);
        mReplyRelay->desk = nullptr;
    }
    if (mIncidents) mIncidents->SetFollowUp({});
    mModemWatch.reset();  // its faults go through the dispatch
    const bool ended = mWorker ? mWorker->Shutdown(2000) : true;
    if (mWatchdogs) mWatchdogs->Stop();
    if (!ended) {
        // The worker is stuck (for instance in a sound-device call). It may still touch the
        // detector and the views, so they are left alone; the program entry ends the process
        // without tearing the window down.
        gWorkerAbandoned.store(true);
        (void)mWorker.release();
        (void)mAnalyzer.release();
        (void)mRecordings.release();
        (void)mDispatch.release();
        return;
    }
    mWorker.reset();
    mAnalyzer.reset();
    mRecordings.reset();  // finishes a recording under way with what has arrived
    mDispatch.reset();
}

void Monitor::ReportFault(const char* kind, const std::string& subject,
                          const std::string& sentence) {
    pagora::ReportFault(mOutputs.get(), mDispatch->FaultCommand(), kind, subject, sentence);
}

FaultReporter Monitor::FaultReporting() {
    return [this](const char* kind, const std::string& subject, const std::string& sentence) {
        ReportFault(kind, subject, sentence);
    };
}

void Monitor::CaptureStateChanged(bool running) {
    Report(mOutage.CaptureState(running, CaptureOutageTracker::Clock::now()));
}

void Monitor::Report(const CaptureOutageTracker::Report& report) {
    for (const std::string& line : report.journal) JournalLine(line);
    if (report.fault) ReportFault(kFaultCapture, mOutage.Device(), *report.fault);
    const auto due = mOutage.FaultDue();
    if (!due) {
        mOutageTimer->stop();
    } else if (!mOutageTimer->isActive()) {
        // A timer that fires early is set again for the rest.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*due - CaptureOutageTracker::Clock::now());
        mOutageTimer->start(std::max<std::chrono::milliseconds>(left, {}));
    }
}

bool Monitor::WatchesModems() const {
    const ModemWatchSettings& settings = mStart.system.modemWatch;
    // Tests that bring their own configuration have no modems. With replies on, the watch holds
    // the modems even when its looks are off: members' answers come between runs as well.
    return !mSetup.loadConfiguration &&
           (settings.checkMinutes != 0 || !settings.selfNumber.empty() ||
            mStart.system.replies.enabled);
}

void Monitor::StartModemWatch() {
    if (!WatchesModems()) return;
    const SystemSettings& system = mStart.system;
    SetSoftwareFlowControl(system.softwareFlowControl);
    if (mSeams.modemStatus) mSeams.modemStatus("Modem: noch nicht geprüft");
    const std::string directory = DataDirectory();
    ModemWatchOptions options{
        .settings = system.modemWatch,
        .devices = [directory,
                    patterns = system.comDevices] { return PlanModemDevices(directory, patterns); },
        .simPinFile = system.simPinFile,
        .stateDirectory = directory,
        .spoolPath = ReplySpoolPath(directory),
        .countryCode = system.replies.countryCode};
    ShortenModemWatchStart(options);
    ModemWatchSinks sinks;
    // Each member's SMS once it is in the spool, from the spool's own thread.
    sinks.reply = ReceivedReplies();
    sinks.fault = [this](const std::string& subject, const std::string& sentence) {
        mSeams.pane.Append(Cp1252OrAsIs("FEHLER: " + sentence));
        ReportFault(kFaultModem, subject, sentence);
    };
    sinks.journal = [](const std::string& line) { JournalLine(line); };
    sinks.cleared = [outputs = mModemOutputs](const std::string& subject, const std::string& line) {
        if (outputs) outputs->FaultCleared(kFaultModem, subject, line);
    };
    sinks.state = [outputs = mModemOutputs,
                   shown = mSeams.modemStatus](const std::vector<ModemStatus>& modems) {
        if (outputs) outputs->ModemState(modems);
        if (shown) shown(ModemStatusLine(modems));
    };
    mModemWatch = std::make_unique<ModemWatch>(std::move(options), *mModemGate,
                                               SystemModemWatchClock(), std::move(sinks));
    mModemWatch->Start();
}

bool Monitor::ComDevicesChanged(const std::vector<std::string>& patterns) {
    if (!mModemWatch) return false;
    mModemWatch->SetDevices(
        [directory = DataDirectory(), patterns] { return PlanModemDevices(directory, patterns); });
    return true;
}

void Monitor::RestartCapture() { mWorker->Restart(); }

}  // namespace pagora
