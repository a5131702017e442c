#include "monitor/window/MainController.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>

#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/ProgramDirectory.h"
#include "common/SenderProcess.h"
#include "common/qt/MessageBoxes.h"
#include "common/qt/QueueOnObject.h"
#include "detector/ToneAnalyzer.h"
#include "modem/ModemPort.h"
#include "monitor/display/StationDisplay.h"
#include "monitor/engine/AlarmDispatch.h"
#include "monitor/engine/AlarmOutputsTap.h"
#include "monitor/engine/AlarmQueue.h"
#include "monitor/engine/AudioBackend.h"
#include "monitor/engine/CaptureWorker.h"
#include "monitor/engine/GatedOutputs.h"
#include "monitor/engine/ModemGate.h"
#include "monitor/engine/ModemWatch.h"
#include "monitor/engine/ProcessState.h"
#include "monitor/engine/ProgressCheck.h"
#include "monitor/engine/RecordingAlarms.h"
#include "monitor/engine/ServiceWatchdog.h"
#include "monitor/engine/Startup.h"
#include "monitor/engine/WatchdogSupervisor.h"
#include "monitor/window/AboutDialog.h"
#include "monitor/window/ConfigurationReload.h"
#include "monitor/window/LogPane.h"
#include "monitor/window/MonitorWatches.h"
#include "monitor/window/Pictures.h"
#include "monitor/window/SpectrogramCanvas.h"
#include "monitor/window/WaveformView.h"
#include "outputs/MonitorOutputs.h"
#include "settings/SystemSettings.h"

namespace pagora {
namespace {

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

// A configuration message ends the monitor with 0, as the user who closed the box expects; a
// service has nobody to read it, so there the code says "failed" and the unit restarts.
int ConfigurationExitCode(int code) {
    return code == 0 && MessageBoxReporter::Headless() ? kHeadlessRefusalExitCode : code;
}

MessageReporter& DefaultReporter() {
    static MessageBoxReporter reporter(MessageBoxReporter::kMonitor);
    return reporter;
}

}  // namespace

std::atomic<bool> gWorkerAbandoned{false};

bool WorkerAbandoned() { return gWorkerAbandoned.load(); }

MainController::MainController(ControlledWindow& window, const MonitorSetup& setup)
    : mWindow(window),
      mControls(window.Controls()),
      mSetup(setup),
      mReporter(setup.reporter != nullptr ? *setup.reporter : DefaultReporter()),
      mBackend(setup.backend != nullptr ? *setup.backend : DefaultAudioBackend()) {
    mRelay->target = this;
    std::atomic<bool>& restartRequested = mSetup.restartRequested != nullptr
                                              ? *mSetup.restartRequested
                                              : ProcessState::Instance().restartRequested;

    // The detector and its configuration. The checks end the process on any problem.
    std::optional<Configuration> configuration;
    int refusalCode = 0;
    if (mSetup.loadConfiguration) {
        configuration = mSetup.loadConfiguration();
    } else {
        DeferredEndChecks checks(mReporter);
        configuration = LoadConfiguration(checks);
        refusalCode = checks.ExitCode();
    }
    if (!configuration) throw ProcessEndRequest{ConfigurationExitCode(refusalCode)};

    const StartSettings start = LoadStartSettings(mSetup);
    const SystemSettings& system = start.system;
    HandSettingsToSenders(system);
    if (setup.backend == nullptr) SetDefaultAudioDevice(system.audioDevice);
    mOutage.SetDevice(CaptureDeviceText(system));
    mOutage.SetFaultAfter(CaptureOutageTracker::FaultAfterFromEnvironment());
    mOutageTimer = new QTimer(this);
    mOutageTimer->setSingleShot(true);
    QObject::connect(mOutageTimer, &QTimer::timeout, this,
                     [this] { Report(mOutage.TimeReached(CaptureOutageTracker::Clock::now())); });

    if (!mSetup.dispatch.outputs) {
        mSetup.dispatch.outputs = MakeMonitorOutputs(system.outputs, [](const std::string& line) {
            std::fprintf(stderr, "%s\n", line.c_str());
        });
    }
    // The station display hears what the outputs hear, the modems' looks included.
    StationDisplay display = StartStationDisplay(system, mSetup.dispatch.outputs);
    mSetup.dispatch.outputs = display.outputs;
    mDisplay = std::move(display.server);
    mModemGate = std::make_shared<ModemGate>();
    mModemOutputs = mSetup.dispatch.outputs;
    mSetup.dispatch.outputs = std::make_shared<GatedOutputs>(mModemOutputs, mModemGate);
    // The test alarms hear of every alarm and run through the outputs' seam.
    const auto tap = std::make_shared<AlarmOutputsTap>(mSetup.dispatch.outputs);
    mSetup.dispatch.outputs = tap;
    mOutputs = mSetup.dispatch.outputs;
    const ServiceNotifyTarget service =
        mSetup.service ? *mSetup.service : ServiceNotifyTargetOfProcess();
    mProgress = std::make_shared<ProgressCheck>(StuckBoundMs(service));
    mSetup.dispatch.progress = mProgress;
    mDispatch = std::make_unique<AlarmDispatch>(*mControls.log, mSetup.dispatch);
    mDispatch->SetFaultCommand(system.onFailure);
    mRecordings = std::make_unique<RecordingAlarms>(
        RecordingAlarms::Parts{.dispatch = *mDispatch,
                               .folder = RecordingFolder(mSetup.dispatch.logPath),
                               .settings = system.recording,
                               .outputs = mOutputs,
                               .shown = std::bind_front(&LogPane::ShowRecording, mControls.log),
                               .reportFault = [this](const char* kind, const std::string& subject,
                                                     const std::string& sentence) {
                                   ReportFault(kind, subject, sentence);
                               }});
    mAnalyzer = std::make_unique<ToneAnalyzer>(*configuration, mClock, *mControls.spectrogram,
                                               *mRecordings, restartRequested);
    mRecordings->SetAnalyzer(mAnalyzer.get());
    mWatchdogs = std::make_unique<WatchdogSupervisor>(mAnalyzer->Settings(), restartRequested);
    if (mSetup.startWatchdogs) mWatchdogs->StartWithFirstBlock(*mAnalyzer);
    const CaptureSettings& initial = kInitialCaptureSettings;
    mWorker = std::make_unique<CaptureWorker>(*mControls.waveform, *mAnalyzer, initial.hopSize,
                                              initial.sampleRate, initial.transformPoints, mBackend,
                                              mReporter, mSetup.timings);
    mAnalyzer->SetController(this);
    mWorker->SetProgressPart(mProgress->Add("die Erfassung", mProgress->BoundMs()));
    mWorker->SetBlockTap([recordings = mRecordings.get()](const double* values, int count,
                                                          double fullScale, int sampleRate) {
        recordings->Push(values, count, fullScale, sampleRate);
    });
    std::shared_ptr<Relay> relay = mRelay;
    mWorker->SetCaptureStateHandler([relay, this, outputs = mOutputs](bool running) {
        if (outputs) outputs->CaptureState(running);
        std::lock_guard lock(relay->mutex);
        if (relay->target == nullptr) return;
        QueueOnObject(relay->target, [this, running] { OnCaptureState(running); });
    });
    mCapture = std::make_unique<CaptureControls>(mControls, *mWorker, mBackend, mSetup.postQuit);

    // The sound card.
    const std::uint32_t formats = mCapture->ProbeFormats();
    mWindow.Widget().setWindowIcon(ProgramIcon());
    mCapture->OfferFormats(formats);

    mWorker->Resume();
    mCapture->ApplyStartupSettings(kStartupCaptureSettings);
    ConnectControls();

    auto reportFault = [this](const char* kind, const std::string& subject,
                              const std::string& sentence) {
        ReportFault(kind, subject, sentence);
    };
    const std::string startLine = MonitorStartLine(mOutage.Device(), configuration->loops, system);
    JournalLine(startLine);
    mControls.log->Append(Cp1252OrAsIs(startLine));
    // Told once everything listens: the fault command is the one of the settings in use.
    if (!start.problem.empty()) {
        mControls.log->Append(Cp1252OrAsIs("FEHLER: " + start.problem));
        reportFault(kFaultConfig, kSystemSettingsFileName, start.problem);
    }
    if (!display.address.empty()) JournalLine("Stationsanzeige: " + display.address);
    if (!display.problem.empty()) {
        mControls.log->Append(Cp1252OrAsIs("FEHLER: " + display.problem));
        reportFault(kFaultConfig, kSystemSettingsFileName, display.problem);
    }
    CheckPlanCoversLoops(mSetup, configuration->loops, *mControls.log, reportFault);
    mReload = new ConfigurationReload({.setup = mSetup,
                                       .reporter = mReporter,
                                       .worker = *mWorker,
                                       .analyzer = *mAnalyzer,
                                       .log = *mControls.log,
                                       .dispatch = *mDispatch,
                                       .watchdogs = *mWatchdogs,
                                       .outage = mOutage,
                                       .capture = *mCapture,
                                       .restartRequested = restartRequested,
                                       .reportFault = reportFault,
                                       .recordings = mRecordings.get(),
                                       .comDevicesChanged =
                                           [this](const std::vector<std::string>& patterns) {
                                               return ComDevicesChanged(patterns);
                                           }},
                                      system, this);
    // Tests that bring their own configuration have no files to watch.
    if (!mSetup.loadConfiguration) mReload->WatchFiles();
    StartModemWatch(system);
    // What an earlier monitor left unsent goes out before anything new is heard.
    mDispatch->SendLeftAlarms();
    mServiceWatchdog = std::make_unique<ServiceWatchdog>(
        service, *mProgress, [queue = mDispatch->QueuePath()](const std::string& sentence) {
            // Straight from the watchdog's thread: the writer may be the part that is stuck.
            JournalLine(FaultJournalLine(kFaultMonitor, sentence));
            AppendQueueLine(queue, QueueHungLine(std::chrono::system_clock::to_time_t(
                                                     std::chrono::system_clock::now()),
                                                 sentence));
        });
    new MonitorWatches({.worker = *mWorker,
                        .outputs = tap,
                        .reportFault = reportFault,
                        .pane = *mControls.log,
                        .device = [this] { return mOutage.Device(); }},
                       system, this);
    mServiceWatchdog->Ready();
}

void MainController::ConnectControls() {
    const MainControls& c = mControls;
    CaptureControls* capture = mCapture.get();
    connect(c.toggle, &QPushButton::clicked, capture, &CaptureControls::ToggleAlarmFunction);
    connect(c.about, &QPushButton::clicked, this, &MainController::ShowAbout);
    connect(c.testAlarm, &QPushButton::clicked, this, &MainController::ShowTestDialog);
    connect(c.bits8, &QRadioButton::clicked, capture, &CaptureControls::ChooseEightBits);
    connect(c.bits16, &QRadioButton::clicked, capture, &CaptureControls::ChooseSixteenBits);
    connect(c.rates, &QComboBox::activated, capture, &CaptureControls::ChooseSampleRate);
    connect(c.points, &QComboBox::activated, capture, &CaptureControls::ChooseTransformPoints);
    connect(c.speed, &QScrollBar::actionTriggered, capture, &CaptureControls::MoveSpeed);
}

void MainController::ReportFault(const char* kind, const std::string& subject,
                                 const std::string& sentence) {
    pagora::ReportFault(mOutputs.get(), mDispatch->FaultCommand(), kind, subject, sentence);
}

MainController::~MainController() {
    mServiceWatchdog.reset();
    mDisplay.reset();
    mModemWatch.reset();  // its faults go through the dispatch
    {
        std::lock_guard lock(mRelay->mutex);
        mRelay->target = nullptr;
    }
    const bool ended = mWorker ? mWorker->Shutdown(2000) : true;
    mSetup.postQuit(0);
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

void MainController::OnCaptureState(bool running) {
    Report(mOutage.CaptureState(running, CaptureOutageTracker::Clock::now()));
    mCapture->ShowCaptureState(running);
}

void MainController::Report(const CaptureOutageTracker::Report& report) {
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

void MainController::StartModemWatch(const SystemSettings& system) {
    const ModemWatchSettings& settings = system.modemWatch;
    // Tests that bring their own configuration have no modems.
    if (mSetup.loadConfiguration || (settings.checkMinutes == 0 && settings.selfNumber.empty())) {
        return;
    }
    SetSoftwareFlowControl(system.softwareFlowControl);
    mControls.modemStatus->setText(QStringLiteral("Modem: noch nicht geprüft"));
    mControls.modemStatus->show();
    const std::string directory = DataDirectory();
    ModemWatchOptions options{
        .settings = settings,
        .devices = [directory,
                    patterns = system.comDevices] { return PlanModemDevices(directory, patterns); },
        .simPinFile = system.simPinFile,
        .stateDirectory = directory};
    options.firstLookAfter = ModemWatch::FirstLookFromEnvironment();
    ModemWatchSinks sinks;
    sinks.fault = [this](const std::string& subject, const std::string& sentence) {
        mControls.log->Append(Cp1252OrAsIs("FEHLER: " + sentence));
        ReportFault(kFaultModem, subject, sentence);
    };
    sinks.journal = [](const std::string& line) { JournalLine(line); };
    sinks.cleared = [outputs = mModemOutputs](const std::string& subject, const std::string& line) {
        if (outputs) outputs->FaultCleared(kFaultModem, subject, line);
    };
    sinks.state = [this, relay = mRelay,
                   outputs = mModemOutputs](const std::vector<ModemStatus>& modems) {
        if (outputs) outputs->ModemState(modems);
        const QString line = QString::fromStdString(ModemStatusLine(modems));
        std::lock_guard lock(relay->mutex);
        if (relay->target == nullptr) return;
        QueueOnObject(relay->target, [this, line] { mControls.modemStatus->setText(line); });
    };
    mModemWatch = std::make_unique<ModemWatch>(std::move(options), *mModemGate,
                                               SystemModemWatchClock(), std::move(sinks));
    mModemWatch->Start();
}

bool MainController::ComDevicesChanged(const std::vector<std::string>& patterns) {
    if (!mModemWatch) return false;
    mModemWatch->SetDevices(
        [directory = DataDirectory(), patterns] { return PlanModemDevices(directory, patterns); });
    return true;
}

void MainController::RestartCapture() { mWorker->Restart(); }

void MainController::ShowAbout() {
    AboutDialog about(&mWindow.Widget(), mSetup.openUrl);
    mWindow.SetBusy(true);
    about.exec();
    mWindow.SetBusy(false);
}

void MainController::ShowTestDialog() {
    TestSmsDialog::SenderRunner runner = mSetup.runSender;
    if (!runner) {
        runner = [](const std::vector<std::string>& args) {
            const std::string program = SenderProgramPath();
            RunSender(program, args,
                      {.limitMs = PlanRunLimitMs(program, std::nullopt), .onLine = JournalLine});
        };
    }
    // The test run takes the modems from the modem watch like an alarm's run.
    runner = [gate = mModemGate, runner](const std::vector<std::string>& args) {
        gate->RunComing();
        gate->AwaitPortsFree(ModemGate::kGiveWayLimit);
        runner(args);
        gate->RunEnded();
    };
    TestSmsDialog dialog(&mWindow.Widget(), runner);
    mWindow.SetBusy(true);
    dialog.exec();
    mWindow.SetBusy(false);
}

}  // namespace pagora
