#include "monitor/app/MainController.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <atomic>
#include <cstdio>

#include "common/ProgramDirectory.h"
#include "common/SenderProcess.h"
#include "common/SystemSettings.h"
#include "monitor/app/AboutDialog.h"
#include "monitor/app/AlarmDispatch.h"
#include "monitor/app/AudioBackend.h"
#include "monitor/app/CaptureWorker.h"
#include "monitor/app/FrequencyScale.h"
#include "monitor/app/LogPane.h"
#include "monitor/app/MainDialog.h"
#include "monitor/app/Pictures.h"
#include "monitor/app/ProcessState.h"
#include "monitor/app/SpectrogramCanvas.h"
#include "monitor/app/Watchdogs.h"
#include "monitor/app/WaveformView.h"
#include "monitor/app/WinException.h"
#include "monitor/app/WindowMessageReporter.h"
#include "monitor/core/Startup.h"
#include "monitor/core/ToneAnalyzer.h"

namespace pagora {
namespace {

constexpr const char* kActivateText = "Pagora jetzt aktivieren";
constexpr const char* kDeactivateText = "Pagora jetzt deaktivieren";
constexpr int kStartupScrollSteps = 9;

// Format bits of the sound card's capture formats (see CaptureFormatBits).
constexpr std::uint32_t kAny11025 = 0x00F, kAny22050 = 0x0F0, kAny44100 = 0xF00;
constexpr std::uint32_t kAny16Bit = 0xCC | 0xC00;

// The real start-up checks, except that ending the process is left to the program entry, so
// that the window and the application are torn down in order.
class DeferredEndChecks final : public StartupChecks {
public:
    explicit DeferredEndChecks(MessageReporter& reporter) : real_(reporter) {}
    bool AcquireInstanceLock() override { return real_.AcquireInstanceLock(); }
    std::optional<std::string> ReadProgramFile(const std::string& fileName) override {
        return real_.ReadProgramFile(fileName);
    }
    bool CanOpenProgramFile(const std::string& fileName) override {
        return real_.CanOpenProgramFile(fileName);
    }
    void ShowWarning(const std::string& caption, const std::string& text) override {
        real_.ShowWarning(caption, text);
    }
    void EndProcess(int) override {}

private:
    LinuxStartupChecks real_;
};

WindowMessageReporter& DefaultReporter() {
    static WindowMessageReporter reporter;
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
    relay_->target = &context_;
    std::atomic<bool>& restartRequested = setup_.restartRequested != nullptr
                                              ? *setup_.restartRequested
                                              : ProcessState::Instance().RestartRequested;

    // The detector and its configuration. The checks end the process on any problem.
    std::optional<Configuration> configuration;
    if (setup_.loadConfiguration) {
        configuration = setup_.loadConfiguration();
    } else {
        DeferredEndChecks checks(reporter_);
        configuration = LoadConfiguration(checks);
    }
    if (!configuration) throw ProcessEndRequest{0};

    SystemSettings system;
    std::string systemError;
    const bool systemLoaded = setup_.loadSystemSettings
                                  ? setup_.loadSystemSettings(system, systemError)
                                  : LoadSystemSettings(ProgramDirectory(), system, systemError);
    if (!systemLoaded) {
        reporter_.Show(kConfigurationCaption, systemError, MessageIcon::Warning);
        throw ProcessEndRequest{0};
    }
    if (setup.backend == nullptr) SetDefaultAudioDevice(system.AudioDevice);

    dispatch_ = std::make_unique<AlarmDispatch>(*controls_.log, restartRequested, setup_.dispatch);
    analyzer_ = std::make_unique<ToneAnalyzer>(*configuration, clock_, *controls_.spectrogram,
                                               *dispatch_, restartRequested);
    if (setup_.startWatchdogs) {
        const DetectorSettings settings = analyzer_->Settings();
        analyzer_->SetWatchdogStarter([settings, &restartRequested] {
            if (ProcessState::Instance().WatchdogsStarted.exchange(true)) return;
            StartWatchdogs(settings.CpuHighPercent, settings.CpuLowPercent,
                           settings.RestartPeriodMs, restartRequested);
        });
    }
    worker_ =
        std::make_unique<CaptureWorker>(*controls_.waveform, *analyzer_, hopSize_, sampleRate_,
                                        transformPoints_, backend_, reporter_, setup_.timings);
    analyzer_->SetController(this);
    std::shared_ptr<Relay> relay = relay_;
    worker_->SetCaptureStateHandler([relay, this](bool running) {
        std::lock_guard lock(relay->mutex);
        if (relay->target == nullptr) return;
        QMetaObject::invokeMethod(
            relay->target, [this, running] { OnCaptureState(running); }, Qt::QueuedConnection);
    });

    // The sound card.
    if (!backend_.DeviceExists()) throw LastError("No sound card installed !");
    const std::uint32_t formats = CaptureFormatBits(backend_);
    if (formats == 0) throw LastError("Cannot determine sound card capabilities !");

    window_.setWindowIcon(ProgramIcon());
    ShowStatus(Status::On);

    controls_.bits8->setChecked(true);
    bitsPerSample_ = 8;
    if ((formats & kAny16Bit) == 0) controls_.bits16->setEnabled(false);

    ResetSpeedScale();

    auto addRate = [this](int rate) {
        rateList_.Add(rate);
        controls_.rates->addItem(QString::number(rate));
    };
    if (formats & kAny11025) addRate(11025);
    if (formats & kAny22050) addRate(22050);
    if (formats & kAny44100) addRate(44100);
    controls_.rates->setCurrentIndex(0);
    sampleRate_ = rateList_.At(0);

    for (int points : {256, 512, 1024, 2048}) {
        pointsList_.Add(points);
        controls_.points->addItem(QString::number(points));
    }
    controls_.points->setCurrentIndex(2);

    RedrawScale();
    worker_->Resume();
    window_.PostCommand(1003, 0);

    // The fixed capture settings: 44100 Hz, 2048 points, and (after the posted scroll steps)
    // a hop of 1472 samples.
    controls_.rates->setCurrentIndex(rateList_.Count() > 2 ? 2 : -1);
    sampleRate_ = 44100;
    ResetSpeedScale();
    if (!ReconfigureWorker()) setup_.postQuit(1);
    RedrawScale();

    controls_.points->setCurrentIndex(3);
    transformPoints_ = 2048;
    ResetSpeedScale();
    if (!ReconfigureWorker()) setup_.postQuit(1);
    RedrawScale();

    for (int step = 0; step < kStartupScrollSteps; ++step) window_.PostScroll(kLineRight, 0);
}

MainController::~MainController() {
    {
        std::lock_guard lock(relay_->mutex);
        relay_->target = nullptr;
    }
    const bool ended = worker_ ? worker_->Shutdown(2000) : true;
    setup_.postQuit(0);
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

void MainController::Command(int id, int code) {
    constexpr int kClicked = 0, kSelectionConfirmed = 9;
    switch (id) {
        case 1003:
            Toggle();
            break;
        case 1005:
            if (code == kClicked) {
                bitsPerSample_ = 8;
                ApplySettings();
            }
            break;
        case 1006:
            if (code == kClicked) {
                bitsPerSample_ = 16;
                ApplySettings();
            }
            break;
        case 1008:
            if (code == kSelectionConfirmed) {
                sampleRate_ = rateList_.At(controls_.rates->currentIndex());
                ResetSpeedScale();
                ApplySettings();
            }
            break;
        case 1014:
            if (code == kSelectionConfirmed) {
                transformPoints_ = pointsList_.At(controls_.points->currentIndex());
                ResetSpeedScale();
                ApplySettings();
            }
            break;
        case 1019:
            ShowAbout();
            break;
        case 1021:
            ShowTestDialog();
            break;
        default:
            break;
    }
}

void MainController::Toggle() {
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
    WindowMessageReporter::Deferral deferral;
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
    if (!runner) runner = [](const std::vector<std::string>& args) { StartSender(args); };
    TestSmsDialog dialog(&window_, runner);
    window_.SetBusy(true);
    dialog.exec();
    window_.SetBusy(false);
}

}  // namespace pagora
