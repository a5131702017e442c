#pragma once
// The controller of the main window: owns the detector, the alarm dispatch, the capture worker
// and the watchdogs, checks the sound card, fixes the capture settings at start-up, switches
// the alarm function on and handles the window's controls through one slot each.

#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>

#include "common/SystemSettings.h"
#include "monitor/app/MonitorSetup.h"
#include "monitor/app/SpeedScale.h"
#include "monitor/core/DetectorPorts.h"
#include "monitor/core/SteadyDetectorClock.h"

namespace pagora {

class AlarmDispatch;
class AlarmOutputs;
class AudioBackend;
class CaptureWorker;
class ConfigurationWatch;
class MainDialog;
class MessageReporter;
class ToneAnalyzer;
class Watchdogs;
struct MainControls;

// One set of capture settings.
struct CaptureSettings {
    int sampleRate;
    int bitsPerSample;
    int transformPoints;
    int hopSize;
};
// What start-up fixes: 44100 / 1472 = 29 transforms per second.
inline constexpr CaptureSettings kStartupCaptureSettings{44100, 8, 2048, 1472};

// True once a controller had to leave a worker thread running that did not end in time; the
// process must then end without destroying the window the worker may still draw into.
bool WorkerAbandoned();

class MainController final : public QObject, public CaptureRestarter {
    Q_OBJECT
public:
    // Throws SoundCardError when the sound card is missing or unusable and ProcessEndRequest
    // when the start-up checks end the process.
    MainController(MainDialog& window, const MonitorSetup& setup);
    ~MainController() override;
    MainController(const MainController&) = delete;
    MainController& operator=(const MainController&) = delete;

    // Worker thread, capture lock held: Stop and Start; the on/off state stays as it is.
    void RestartCapture() override;

    bool Inactive() const { return inactive_; }
    int BitsPerSample() const { return bitsPerSample_; }
    int SampleRate() const { return sampleRate_; }
    int TransformPoints() const { return transformPoints_; }
    int HopSize() const { return hopSize_; }
    const SpeedScale& Speed() const { return speed_; }
    CaptureWorker& Worker() { return *worker_; }
    ToneAnalyzer& Analyzer() { return *analyzer_; }
    // What the status button shows.
    enum class Status { Off, On, Fault };
    Status ShownStatus() const { return status_; }

public slots:
    // The on/off button.
    void ToggleAlarmFunction();
    // The sample-width buttons "8" and "16".
    void ChooseEightBits();
    void ChooseSixteenBits();
    // A rate or a transform size confirmed in its list.
    void ChooseSampleRate();
    void ChooseTransformPoints();
    // An action of the speed scroll bar (QAbstractSlider::SliderAction).
    void MoveSpeed(int action);
    void ShowAbout();
    void ShowTestDialog();
    // SMSConfig1.dat and the settings file read again (after a change or on SIGHUP): on success
    // loops and detector settings are swapped between two blocks; a file that does not load
    // leaves everything as it runs and is reported.
    void ReloadConfiguration();

private:
    void ConnectControls();
    void ApplyStartupSettings(const CaptureSettings& settings);
    void StartWatchdogs();
    std::unique_ptr<Watchdogs> MakeWatchdogs(const DetectorSettings& settings);
    void UpdateWatchdogs(const DetectorSettings& settings);
    bool LoadSystem(SystemSettings& system, std::string& error);
    void ApplySystemSettings(const SystemSettings& system);
    void ReportReloadFailure(const std::string& file, const std::string& sentence);
    // Journal line, fault command and outputs for a fault (UTF-8 texts).
    void ReportFault(const char* kind, const std::string& subject, const std::string& sentence);
    void HorizontalScroll(int code, int thumbPosition);
    void ShowStatus(Status status);
    void OnCaptureState(bool running);
    void ResetSpeedScale();
    void ShowSpeed();
    bool ReconfigureWorker();
    void ApplySettings();
    void RedrawScale();

    MainDialog& window_;
    const MainControls& controls_;
    MonitorSetup setup_;
    MessageReporter& reporter_;
    AudioBackend& backend_;

    bool inactive_ = true;
    int bitsPerSample_ = 16;
    int sampleRate_ = 11025;
    int transformPoints_ = 1024;
    int hopSize_ = 512;
    bool firstToggle_ = true;
    Status status_ = Status::Off;
    ValueList rateList_;
    ValueList pointsList_;
    SpeedScale speed_;

    // Capture-state reports come from the worker; they reach the window thread through this
    // relay, which is cut before the controller goes.
    struct Relay {
        std::mutex mutex;
        QObject* target = nullptr;
    };
    std::shared_ptr<Relay> relay_ = std::make_shared<Relay>();

    // Started by the analyzer's first block on the worker thread; stopped with the controller.
    std::mutex watchdogsMutex_;
    bool watchdogsEnded_ = false;
    DetectorSettings watchdogSettings_;  // the settings the watchdogs run (or will run) with
    std::unique_ptr<Watchdogs> watchdogs_;
    std::atomic<bool>* restartRequested_ = nullptr;

    SystemSettings system_;                // as loaded at start or by the last reload
    ConfigurationWatch* watch_ = nullptr;  // null when tests bring their own configuration

    // Capture outages for the journal and the fault command.
    std::string audioDevice_;
    std::string faultCommand_;
    QTimer* outageTimer_ = nullptr;
    bool captureDown_ = false;
    bool outageReported_ = false;

    SteadyDetectorClock clock_;
    std::shared_ptr<AlarmOutputs> outputs_;  // null: SMS only
    std::unique_ptr<AlarmDispatch> dispatch_;
    std::unique_ptr<ToneAnalyzer> analyzer_;
    std::unique_ptr<CaptureWorker> worker_;
};

}  // namespace pagora
