#include "monitor/app/MainController.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <atomic>
#include <cstdio>
#include <system_error>

#include "common/Cp1252.h"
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
#include "monitor/app/ConfigurationWatch.h"
#include "monitor/app/FrequencyScale.h"
#include "monitor/app/LogPane.h"
#include "monitor/app/MainDialog.h"
#include "monitor/app/Pictures.h"
#include "monitor/app/ProcessState.h"
#include "monitor/app/SpectrogramCanvas.h"
#include "monitor/app/Watchdogs.h"
#include "monitor/app/WaveformView.h"
#include "monitor/app/SoundCardError.h"
#include "monitor/core/Startup.h"
#include "monitor/core/ToneAnalyzer.h"
#include "outputs/MonitorOutputs.h"

namespace pagora {
namespace {

// The pane and the outputs hold Windows-1252; what has no such character shows as its bytes.
std::string PaneText(const std::string& utf8) { return Utf8ToCp1252(utf8).value_or(utf8); }

constexpr const char* kActivateText = "Pagora jetzt aktivieren";
constexpr const char* kDeactivateText = "Pagora jetzt deaktivieren";
// A capture outage this long calls the fault command (once per outage).
constexpr int kCaptureOutageFaultMs = 60000;

// Format bits of the sound card's capture formats (see CaptureFormatBits).
constexpr std::uint32_t kAny11025 = 0x00F, kAny22050 = 0x0F0, kAny44100 = 0xF00;
constexpr std::uint32_t kAny16Bit = 0xCC | 0xC00;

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
    void EndProcess(int exitCode) override { exitCode_ = exitCode; }
    int ExitCode() const { return exitCode_; }

private:
    int exitCode_ = 0;
    SystemStartupChecks real_;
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

// Scroll bar actions as the speed scale's scroll codes.
int ScrollCodeOf(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            return kLineLeft;
        case QAbstractSlider::SliderSingleStepAdd:
            return kLineRight;
        case QAbstractSlider::SliderPageStepSub:
            return kPageLeft;
        case QAbstractSlider::SliderPageStepAdd:
            return kPageRight;
        case QAbstractSlider::SliderMove:
            return kThumbTrack;
        case QAbstractSlider::SliderToMinimum:
            return kLeftEnd;
        case QAbstractSlider::SliderToMaximum:
            return kRightEnd;
        default:
            return kEndScroll;
    }
}

// Senders run with what the monitor runs with: a file broken by hand must not send through
// another device than the monitor's, which keeps what it read last.
void HandSettingsToSenders(const SystemSettings& system) {
    AddSenderEnvironment(kSenderSettingsVariable, FormatSystemSettings(system));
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
    relay_->target = this;
    std::atomic<bool>& restartRequested = setup_.restartRequested != nullptr
                                              ? *setup_.restartRequested
                                              : ProcessState::Instance().RestartRequested;
    restartRequested_ = &restartRequested;

    // The detector and its configuration. The checks end the process on any problem.
    std::optional<Configuration> configuration;
    int refusalCode = 0;
    if (setup_.loadConfiguration) {
        configuration = setup_.loadConfiguration();
    } else {
        DeferredEndChecks checks(reporter_);
        configuration = LoadConfiguration(checks);
        refusalCode = checks.ExitCode();
    }
    if (!configuration) throw ProcessEndRequest{ConfigurationExitCode(refusalCode)};

    SystemSettings system;
    std::string systemError;
    if (!LoadSystem(system, systemError)) {
        reporter_.Show(kConfigurationCaption, systemError, MessageIcon::Warning);
        throw ProcessEndRequest{ConfigurationExitCode(0)};
    }
    system_ = system;
    HandSettingsToSenders(system);
    if (setup.backend == nullptr) SetDefaultAudioDevice(system.AudioDevice);
    audioDevice_ = system.AudioDevice.empty() ? "default" : system.AudioDevice;
    faultCommand_ = system.OnFailure;
    outageTimer_ = new QTimer(this);
    outageTimer_->setSingleShot(true);
    outageTimer_->setInterval(kCaptureOutageFaultMs);
    QObject::connect(outageTimer_, &QTimer::timeout, this, [this] {
        outageReported_ = true;
        ReportFault(kFaultCapture, audioDevice_,
                    "Die Aufnahme vom Gerät '" + audioDevice_ +
                        "' ist seit 60 Sekunden ausgefallen; Alarme werden nicht erkannt.");
    });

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
    watchdogSettings_ = analyzer_->Settings();
    if (setup_.startWatchdogs) StartWatchdogs();
    worker_ =
        std::make_unique<CaptureWorker>(*controls_.waveform, *analyzer_, hopSize_, sampleRate_,
                                        transformPoints_, backend_, reporter_, setup_.timings);
    analyzer_->SetController(this);
    std::shared_ptr<Relay> relay = relay_;
    worker_->SetCaptureStateHandler([relay, this, outputs = outputs_](bool running) {
        if (outputs) outputs->CaptureState(running);
        std::lock_guard lock(relay->mutex);
        if (relay->target == nullptr) return;
        QueueOnObject(relay->target, [this, running] { OnCaptureState(running); });
    });

    // The sound card.
    if (!backend_.DeviceExists()) throw LastError("No sound card installed !");
    const std::uint32_t formats = CaptureFormatBits(backend_);
    if (formats == 0) throw LastError("Cannot determine sound card capabilities !");

    window_.setWindowIcon(ProgramIcon());
    ShowStatus(Status::On);

    if ((formats & kAny16Bit) == 0) controls_.bits16->setEnabled(false);
    auto addRate = [this](int rate) {
        rateList_.Add(rate);
        controls_.rates->addItem(QString::number(rate));
    };
    if (formats & kAny11025) addRate(11025);
    if (formats & kAny22050) addRate(22050);
    if (formats & kAny44100) addRate(44100);
    for (int points : {256, 512, 1024, 2048}) {
        pointsList_.Add(points);
        controls_.points->addItem(QString::number(points));
    }

    worker_->Resume();
    ApplyStartupSettings(kStartupCaptureSettings);
    ConnectControls();

    // Tests that bring their own configuration have no files to watch.
    if (!setup_.loadConfiguration) {
        watch_ = new ConfigurationWatch(ProgramDirectory(),
                                        {kMonitorConfigFile, kSystemSettingsFileName}, this);
        connect(watch_, &ConfigurationWatch::ReloadWanted, this,
                &MainController::ReloadConfiguration);
    }
}

bool MainController::LoadSystem(SystemSettings& system, std::string& error) {
    return setup_.loadSystemSettings ? setup_.loadSystemSettings(system, error)
                                     : LoadSystemSettings(ProgramDirectory(), system, error);
}

void MainController::ApplyStartupSettings(const CaptureSettings& settings) {
    // Rate, width and transform size now; the alarm function goes on once the message loop
    // runs (a first start that fails shows its message over a window that is up), and the hop
    // size follows it, rebuilding the running capture once.
    bitsPerSample_ = settings.bitsPerSample;
    (settings.bitsPerSample == 16 ? controls_.bits16 : controls_.bits8)->setChecked(true);
    sampleRate_ = settings.sampleRate;
    // The rate list shows its third entry, whatever it holds; on a card with fewer rates it
    // shows none, and the rate is requested from the card all the same.
    controls_.rates->setCurrentIndex(rateList_.Count() > 2 ? 2 : -1);
    transformPoints_ = settings.transformPoints;
    controls_.points->setCurrentIndex(pointsList_.PositionOf(settings.transformPoints));
    ResetSpeedScale();
    ApplySettings();
    const int hopPosition = speed_.PositionOf(settings.hopSize);
    QueueOnObject(this, [this, hopPosition] {
        ToggleAlarmFunction();
        if (hopPosition > 0) HorizontalScroll(kThumbPosition, hopPosition);
    });
}

void MainController::ConnectControls() {
    const MainControls& c = controls_;
    connect(c.toggle, &QPushButton::clicked, this, &MainController::ToggleAlarmFunction);
    connect(c.about, &QPushButton::clicked, this, &MainController::ShowAbout);
    connect(c.testAlarm, &QPushButton::clicked, this, &MainController::ShowTestDialog);
    connect(c.bits8, &QRadioButton::clicked, this, &MainController::ChooseEightBits);
    connect(c.bits16, &QRadioButton::clicked, this, &MainController::ChooseSixteenBits);
    connect(c.rates, &QComboBox::activated, this, &MainController::ChooseSampleRate);
    connect(c.points, &QComboBox::activated, this, &MainController::ChooseTransformPoints);
    connect(c.speed, &QScrollBar::actionTriggered, this, &MainController::MoveSpeed);
}

void MainController::StartWatchdogs() {
    // Runs on the worker thread with the first block.
    analyzer_->SetWatchdogStarter([this] {
        std::lock_guard lock(watchdogsMutex_);
        if (watchdogsEnded_ || watchdogs_) return;
        watchdogs_ = MakeWatchdogs(watchdogSettings_);
    });
}

std::unique_ptr<Watchdogs> MainController::MakeWatchdogs(const DetectorSettings& settings) {
    try {
        return std::make_unique<Watchdogs>(settings.CpuHighPercent, settings.CpuLowPercent,
                                           settings.RestartPeriodMs, *restartRequested_);
    } catch (const std::system_error& error) {
        // No threads to be had: the monitor runs on without its watchdogs, and says so.
        JournalLine(std::string("Überwachung der Aufnahme nicht gestartet (") + error.what() +
                    "); der Monitor hört ohne sie weiter");
        return nullptr;
    }
}

void MainController::UpdateWatchdogs(const DetectorSettings& settings) {
    std::lock_guard lock(watchdogsMutex_);
    const bool same = settings.CpuHighPercent == watchdogSettings_.CpuHighPercent &&
                      settings.CpuLowPercent == watchdogSettings_.CpuLowPercent &&
                      settings.RestartPeriodMs == watchdogSettings_.RestartPeriodMs;
    watchdogSettings_ = settings;
    if (same || watchdogsEnded_ || !watchdogs_) return;
    watchdogs_.reset();  // stops both and waits for them
    watchdogs_ = MakeWatchdogs(settings);
}

void MainController::ReloadConfiguration() {
    // Later changes count from what is read now, so a damaged file is reported once.
    if (watch_ != nullptr) watch_->TakeCurrentFiles();
    SystemSettings system;
    std::string error;
    if (!LoadSystem(system, error)) {
        ReportReloadFailure(kSystemSettingsFileName, error);
        return;
    }
    SystemStartupChecks checks(reporter_);
    const ReloadAttempt attempt = pagora::ReloadConfiguration(checks);
    if (!attempt.configuration) {
        ReportReloadFailure(kMonitorConfigFile, attempt.problem + ".");
        return;
    }
    std::string description;
    {
        // Between two blocks: the worker analyses under this lock.
        std::lock_guard lock(worker_->CaptureLock());
        description = DescribeReload(analyzer_->Loops(), *attempt.configuration);
        analyzer_->ReplaceConfiguration(*attempt.configuration);
    }
    JournalLine(description);
    controls_.log->Append(PaneText(description));
    ApplySystemSettings(system);
    UpdateWatchdogs(attempt.configuration->settings);
}

void MainController::ApplySystemSettings(const SystemSettings& system) {
    if (system.OnFailure != system_.OnFailure) {
        faultCommand_ = system.OnFailure;
        dispatch_->SetFaultCommand(system.OnFailure);
    }
    if (system.AudioDevice != system_.AudioDevice) {
        if (setup_.backend == nullptr) SetDefaultAudioDevice(system.AudioDevice);
        audioDevice_ = system.AudioDevice.empty() ? "default" : system.AudioDevice;
        JournalLine("Aufnahme wechselt auf das Gerät '" + audioDevice_ + "'");
        // The next block restarts the capture on it; a capture that is down retries on it.
        if (!inactive_) restartRequested_->store(true);
    }
    if (!(system.Outputs == system_.Outputs)) {
        JournalLine(
            "Geänderte Einstellungen für MQTT und Webhooks gelten erst nach einem "
            "Neustart des Monitors (systemctl --user restart pagora)");
    }
    system_ = system;
    HandSettingsToSenders(system);
}

void MainController::ReportReloadFailure(const std::string& file, const std::string& sentence) {
    const int loops = [this] {
        std::lock_guard lock(worker_->CaptureLock());
        return analyzer_->LoopCount();
    }();
    const std::string text = "Neue Konfiguration nicht übernommen: " + sentence +
                             " Der Monitor arbeitet mit der bisherigen Konfiguration (" +
                             std::to_string(loops) + (loops == 1 ? " Schleife" : " Schleifen") +
                             ") weiter; bitte die Dateien mit 'pagora-admin write-config' neu "
                             "schreiben.";
    controls_.log->Append(PaneText("FEHLER: " + text));
    ReportFault(kFaultConfig, file, text);
}

void MainController::ReportFault(const char* kind, const std::string& subject,
                                 const std::string& sentence) {
    JournalLine(sentence);
    RunFaultCommand(faultCommand_, kind, subject, sentence);
    if (outputs_) outputs_->Fault(kind, subject, sentence);
}

MainController::~MainController() {
    {
        std::lock_guard lock(relay_->mutex);
        relay_->target = nullptr;
    }
    const bool ended = worker_ ? worker_->Shutdown(2000) : true;
    setup_.postQuit(0);
    std::unique_ptr<Watchdogs> watchdogs;
    {
        std::lock_guard lock(watchdogsMutex_);
        watchdogsEnded_ = true;
        watchdogs.swap(watchdogs_);
    }
    watchdogs.reset();  // stops both and waits for them
    if (!ended) {
        // The worker is stuck (for instance in a sound-device call). It may still touch the
        // detector and the views, so they are left alone; the program entry ends the process
        // without tearing the window down.
        gWorkerAbandoned.store(true);
        (void)worker_.release();
        (void)analyzer_.release();
        (void)dispatch_.release();
        return;
    }
    worker_.reset();
    analyzer_.reset();
    dispatch_.reset();
}

void MainController::ChooseEightBits() {
    bitsPerSample_ = 8;
    ApplySettings();
}

void MainController::ChooseSixteenBits() {
    bitsPerSample_ = 16;
    ApplySettings();
}

void MainController::ChooseSampleRate() {
    sampleRate_ = rateList_.At(controls_.rates->currentIndex());
    ResetSpeedScale();
    ApplySettings();
}

void MainController::ChooseTransformPoints() {
    transformPoints_ = pointsList_.At(controls_.points->currentIndex());
    ResetSpeedScale();
    ApplySettings();
}

void MainController::MoveSpeed(int action) {
    HorizontalScroll(ScrollCodeOf(action), controls_.speed->sliderPosition());
}

void MainController::ToggleAlarmFunction() {
    const bool startup = firstToggle_;
    firstToggle_ = false;
    if (!inactive_) {
        worker_->Stop();
        inactive_ = true;
        controls_.toggle->setText(QString::fromUtf8(kActivateText));
        ShowStatus(Status::Off);
        return;
    }
    const bool ok = worker_->Start();
    if (ok) {
        inactive_ = false;
        controls_.toggle->setText(QString::fromUtf8(kDeactivateText));
        ShowStatus(Status::On);
    } else if (startup) {
        // At boot the sound server may not be up yet: keep trying like after an outage rather
        // than staying deaf until someone clicks.
        worker_->Watch(true);
        inactive_ = false;
        controls_.toggle->setText(QString::fromUtf8(kDeactivateText));
        ShowStatus(Status::Fault);
    } else {
        controls_.toggle->setText(QString::fromUtf8(kActivateText));
        ShowStatus(Status::Off);
    }
}

void MainController::OnCaptureState(bool running) {
    if (running && captureDown_) {
        captureDown_ = false;
        outageTimer_->stop();
        JournalLine("Aufnahme vom Gerät '" + audioDevice_ + "' läuft wieder");
        if (outageReported_) {
            outageReported_ = false;
            ReportFault(kFaultCapture, audioDevice_,
                        "Die Aufnahme vom Gerät '" + audioDevice_ +
                            "' läuft wieder; Alarme werden wieder erkannt.");
        }
    } else if (!running && !captureDown_) {
        captureDown_ = true;
        JournalLine("Aufnahme vom Gerät '" + audioDevice_ +
                    "' ausgefallen (Grund in der Meldung davor); neuer Versuch läuft");
        outageTimer_->start();
    }
    if (inactive_) return;  // switched off meanwhile: the off picture stays
    ShowStatus(running ? Status::On : Status::Fault);
}

void MainController::ShowStatus(Status status) {
    status_ = status;
    QPixmap picture;
    switch (status) {
        case Status::Off:
            picture = StatusOffPicture();
            break;
        case Status::On:
            picture = StatusOnPicture();
            break;
        case Status::Fault:
            picture = CaptureFaultPicture();
            break;
    }
    controls_.status->setIcon(picture);
    controls_.status->setProperty("status", static_cast<int>(status));
}

void MainController::RestartCapture() { worker_->Restart(); }

void MainController::ResetSpeedScale() {
    speed_.Reset(transformPoints_);
    QScrollBar* bar = controls_.speed;
    const QSignalBlocker quiet(bar);
    bar->setRange(0, speed_.Count() - 1);
    bar->setPageStep(SpeedScale::kPageStep);
    bar->setSingleStep(1);
    hopSize_ = transformPoints_;
    bar->setValue(0);
    ShowSpeed();
}

void MainController::ShowSpeed() {
    const int perSecond = hopSize_ > 0 ? sampleRate_ / hopSize_ : 0;
    controls_.speedText->setText(QString::number(perSecond));
}

void MainController::HorizontalScroll(int code, int thumbPosition) {
    const int before = speed_.Position();
    const int position = speed_.Scroll(code, thumbPosition);
    if (position != before) {
        const QSignalBlocker quiet(controls_.speed);
        controls_.speed->setValue(position);
    }
    hopSize_ = speed_.HopSize();
    if (!ReconfigureWorker()) setup_.postQuit(1);
    ShowSpeed();
}

bool MainController::ReconfigureWorker() {
    // A message box of a failed start must not open while the capture lock is held.
    MessageBoxReporter::Deferral deferral;
    return worker_->Reconfigure(hopSize_, sampleRate_, transformPoints_, bitsPerSample_);
}

void MainController::ApplySettings() {
    if (!ReconfigureWorker()) setup_.postQuit(1);
    RedrawScale();
}

void MainController::RedrawScale() {
    const auto [size, rate] = worker_->TransformShape();
    controls_.scale->Redraw(size, rate);
}

void MainController::ShowAbout() {
    AboutDialog about(&window_, setup_.openUrl);
    window_.SetBusy(true);
    about.exec();
    window_.SetBusy(false);
}

void MainController::ShowTestDialog() {
    TestSmsDialog::SenderRunner runner = setup_.runSender;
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
