/*
 * Builds the running monitor around a finished window and takes it down again. Construction
 * follows the dependencies: configuration and system settings first, then outputs, dispatch,
 * analyzer, watchdogs, worker and capture controls, and at the end the reload object, which works
 * on all of them. Capture-state changes go from the worker's handler straight to the outputs and,
 * through the relay, to the window thread, where the outage tracker turns them into journal lines,
 * faults and a timer. Destruction cuts the relay and shuts the worker down before it frees what
 * the worker uses.
 */
#include "monitor/app/MainController.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "common/FaultReport.h"
#include "common/ProgramDirectory.h"
#include "common/SenderProcess.h"
#include "common/SystemSettings.h"
#include "common/qt/MessageBoxes.h"
#include "common/qt/QueueOnObject.h"
#include "monitor/app/AboutDialog.h"
#include "monitor/app/AlarmDispatch.h"
#include "monitor/app/AudioBackend.h"
#include "monitor/app/CaptureWorker.h"
#include "monitor/app/ConfigurationReload.h"
#include "monitor/app/LogPane.h"
#include "monitor/app/MainDialog.h"
#include "monitor/app/Pictures.h"
#include "monitor/app/ProcessState.h"
#include "monitor/app/SpectrogramCanvas.h"
#include "monitor/app/WatchdogSupervisor.h"
#include "monitor/app/WaveformView.h"
#include "monitor/core/Startup.h"
#include "monitor/core/ToneAnalyzer.h"
#include "outputs/MonitorOutputs.h"

namespace pagora {
namespace {

// The real start-up checks, except that ending the process is left to the program entry, so
// that the window and the application are torn down in order.
class DeferredEndChecks final : public StartupChecks {
public:
    explicit DeferredEndChecks(MessageReporter& reporter) : real_(reporter) {}
    LockAttempt AcquireInstanceLock() override { return real_.AcquireInstanceLock(); }
    std::optional<std::string> ReadProgramFile(const std::string& fileName) override {
        return real_.ReadProgramFile(fileName);
    }
    bool CanOpenProgramFile(const std::string& fileName) override {
        return real_.CanOpenProgramFile(fileName);
    }
    void ShowWarning(const std::string& caption, const std::string& text) override {
        real_.ShowWarning(caption, text);
    }
    // Returns to the caller, unlike a real process end. The code is kept until LoadConfiguration
    // is back and ExitCode() is read; it stays 0 when no check asked for an end.
    void EndProcess(int exitCode) override { exitCode_ = exitCode; }
    int ExitCode() const { return exitCode_; }

private:
    int exitCode_ = 0;
    SystemStartupChecks real_;
};

// A configuration message ends the monitor with 0, as the user who closed the box expects; a
// service has nobody to read it, so there the code says "failed" and the unit restarts.
int ConfigurationExitCode(int code) {
    // Only 0 is replaced, and only when headless; another code passes through unchanged.
    return code == 0 && MessageBoxReporter::Headless() ? kHeadlessRefusalExitCode : code;
}

MessageReporter& DefaultReporter() {
    // Built on first use and kept until the program exits, so the reference a controller holds in
    // reporter_ stays valid.
    static MessageBoxReporter reporter(MessageBoxReporter::kMonitor);
    return reporter;
}

}  // namespace

std::atomic<bool> gWorkerAbandoned{false};

bool WorkerAbandoned() { return gWorkerAbandoned.load(); }

MainController::MainController(MainDialog& window, const MonitorSetup& setup)
    : window_(window),
      controls_(window.Controls()),
      setup_(setup),
      reporter_(setup.reporter != nullptr ? *setup.reporter : DefaultReporter()),
      backend_(setup.backend != nullptr ? *setup.backend : DefaultAudioBackend()) {
    // No lock is needed yet: the worker whose handler reads the target is created further down.
    relay_->target = this;
    std::atomic<bool>& restartRequested = setup_.restartRequested != nullptr
                                              ? *setup_.restartRequested
                                              : ProcessState::Instance().RestartRequested;

    // The detector and its configuration. The checks end the process on any problem.
    std::optional<Configuration> configuration;
    // Stays 0 for an injected loader, so an empty result from it counts as a plain configuration
    // refusal.
    int refusalCode = 0;
    if (setup_.loadConfiguration) {
        configuration = setup_.loadConfiguration();
    } else {
        DeferredEndChecks checks(reporter_);
        configuration = LoadConfiguration(checks);
        refusalCode = checks.ExitCode();
    }
    // A throw from here skips ~MainController, so no quit is posted; the exception alone tells the
    // caller to end.
    if (!configuration) throw ProcessEndRequest{ConfigurationExitCode(refusalCode)};

    SystemSettings system;
    std::string systemError;
    if (!LoadMonitorSystemSettings(setup_, system, systemError)) {
        reporter_.Show(kConfigurationCaption, systemError, MessageIcon::Warning);
        throw ProcessEndRequest{ConfigurationExitCode(0)};
    }
    HandSettingsToSenders(system);
    // Only the default backend is told the device; an injected one is left as it came.
    if (setup.backend == nullptr) SetDefaultAudioDevice(system.AudioDevice);
    outage_.SetDevice(CaptureDeviceText(system));
    outageTimer_ = new QTimer(this);
    outageTimer_->setSingleShot(true);
    QObject::connect(outageTimer_, &QTimer::timeout, this,
                     [this] { Report(outage_.TimeReached(CaptureOutageTracker::Clock::now())); });

    // Written back into setup_.dispatch because AlarmDispatch is built from it: dispatch,
    // capture-state handler and ReportFault then share one outputs object. It may still be null,
    // so the handler tests it.
    if (!setup_.dispatch.outputs) {
        setup_.dispatch.outputs = MakeMonitorOutputs(system.Outputs, [](const std::string& line) {
            std::fprintf(stderr, "%s\n", line.c_str());
        });
    }
    outputs_ = setup_.dispatch.outputs;
    dispatch_ = std::make_unique<AlarmDispatch>(*controls_.log, restartRequested, setup_.dispatch);
    dispatch_->SetFaultCommand(system.OnFailure);
    analyzer_ = std::make_unique<ToneAnalyzer>(*configuration, clock_, *controls_.spectrogram,
                                               *dispatch_, restartRequested);
    watchdogs_ = std::make_unique<WatchdogSupervisor>(analyzer_->Settings(), restartRequested);
    if (setup_.startWatchdogs) watchdogs_->StartWithFirstBlock(*analyzer_);
    const CaptureSettings& initial = kInitialCaptureSettings;
    worker_ = std::make_unique<CaptureWorker>(*controls_.waveform, *analyzer_, initial.hopSize,
                                              initial.sampleRate, initial.transformPoints, backend_,
                                              reporter_, setup_.timings);
    // RestartCapture() dereferences worker_, so the analyzer learns of the controller only once
    // the worker exists.
    analyzer_->SetController(this);
    std::shared_ptr<Relay> relay = relay_;
    // The handler holds its own shares of the relay and the outputs, so both stay valid even if a
    // stuck worker outlives the controller. The target is tested and used under one lock, which
    // the destructor also takes; the controller therefore cannot go away between the test and the
    // queued call.
    worker_->SetCaptureStateHandler([relay, this, outputs = outputs_](bool running) {
        if (outputs) outputs->CaptureState(running);
        std::lock_guard lock(relay->mutex);
        if (relay->target == nullptr) return;
        QueueOnObject(relay->target, [this, running] { OnCaptureState(running); });
    });
    capture_ = std::make_unique<CaptureControls>(controls_, *worker_, backend_, setup_.postQuit);

    // The sound card.
    const std::uint32_t formats = capture_->ProbeFormats();
    window_.setWindowIcon(ProgramIcon());
    capture_->OfferFormats(formats);

    worker_->Resume();
    // Replaces the kInitialCaptureSettings the worker was built with. The controls are connected
    // afterwards, so no slot runs while start-up is still choosing settings.
    capture_->ApplyStartupSettings(kStartupCaptureSettings);
    ConnectControls();

    auto reportFault = [this](const char* kind, const std::string& subject,
                              const std::string& sentence) {
        ReportFault(kind, subject, sentence);
    };
    reload_ = new ConfigurationReload({.setup = setup_,
                                       .reporter = reporter_,
                                       .worker = *worker_,
                                       .analyzer = *analyzer_,
                                       .log = *controls_.log,
                                       .dispatch = *dispatch_,
                                       .watchdogs = *watchdogs_,
                                       .outage = outage_,
                                       .capture = *capture_,
                                       .restartRequested = restartRequested,
                                       .reportFault = reportFault},
                                      system, this);
    // Tests that bring their own configuration have no files to watch.
    if (!setup_.loadConfiguration) reload_->WatchFiles();
}

void MainController::ConnectControls() {
    // Qt emits clicked, activated and actionTriggered for user actions, not for setChecked,
    // setCurrentIndex or setValue. Code can therefore update these controls without calling the
    // slots back.
    const MainControls& c = controls_;
    CaptureControls* capture = capture_.get();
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
    JournalLine(sentence);
    // The qualifier is needed because the member of the same name hides the namespace function.
    // The fault command is read from the dispatch at each fault, so a command set there later
    // takes effect without a copy here. Needs dispatch_ to exist.
    pagora::ReportFault(outputs_.get(), dispatch_->FaultCommand(), kind, subject, sentence);
}

MainController::~MainController() {
    {
        // Comes first, and waits for a handler that is just queueing a call. State reports the
        // worker makes while shutting down still reach the outputs but no longer this object.
        std::lock_guard lock(relay_->mutex);
        relay_->target = nullptr;
    }
    const bool ended = worker_ ? worker_->Shutdown(2000) : true;
    // Posted on both paths, whether the worker ended or not; the same holds for stopping the
    // watchdogs.
    setup_.postQuit(0);
    if (watchdogs_) watchdogs_->Stop();
    if (!ended) {
        // The worker is stuck (for instance in a sound-device call). It may still touch the
        // detector and the views, so they are left alone; the program entry ends the process
        // without tearing the window down.
        gWorkerAbandoned.store(true);
        (void)worker_.release();
        (void)analyzer_.release();
        (void)dispatch_.release();
        // The released pointers are null now, so the member destructors that run after this return
        // do not delete what the worker may be using.
        return;
    }
    // Users go before what they use: the worker holds the analyzer, and the analyzer holds the
    // dispatch.
    worker_.reset();
    analyzer_.reset();
    dispatch_.reset();
}

void MainController::OnCaptureState(bool running) {
    Report(outage_.CaptureState(running, CaptureOutageTracker::Clock::now()));
    capture_->ShowCaptureState(running);
}

// Handles what the tracker returns for a state change or a timer hit, then brings the timer in
// line with the tracker: stopped when no fault is due, started when one is due and the timer is
// idle. A running timer keeps its deadline, so repeated reports do not push the fault back.
void MainController::Report(const CaptureOutageTracker::Report& report) {
    for (const std::string& line : report.journal) JournalLine(line);
    if (report.fault) ReportFault(kFaultCapture, outage_.Device(), *report.fault);
    const auto due = outage_.FaultDue();
    if (!due) {
        outageTimer_->stop();
    } else if (!outageTimer_->isActive()) {
        // A timer that fires early is set again for the rest.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*due - CaptureOutageTracker::Clock::now());
        outageTimer_->start(std::max<std::chrono::milliseconds>(left, {}));
    }
}

void MainController::RestartCapture() { worker_->Restart(); }

void MainController::ShowAbout() {
    AboutDialog about(&window_, setup_.openUrl);
    // exec() runs a nested event loop in which a close event can arrive. While the window is busy
    // closeEvent refuses it; otherwise the controller would be destroyed with this method still
    // running. ShowTestDialog relies on the same flag.
    window_.SetBusy(true);
    about.exec();
    window_.SetBusy(false);
}

void MainController::ShowTestDialog() {
    TestSmsDialog::SenderRunner runner = setup_.runSender;
    // An injected runner wins. The default captures nothing from the controller and looks up the
    // sender program anew for each run, which also sets the time limit.
    if (!runner) {
        runner = [](const std::vector<std::string>& args) {
            const std::string program = SenderProgramPath();
            RunSender(program, args,
                      {.limitMs = PlanRunLimitMs(program, std::nullopt), .onLine = JournalLine});
        };
    }
    TestSmsDialog dialog(&window_, runner);
    window_.SetBusy(true);
    dialog.exec();
    window_.SetBusy(false);
}

}  // namespace pagora
