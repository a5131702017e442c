#pragma once
// The controller of the main window: runs the start-up checks, builds the detector, the alarm
// dispatch, the capture worker and the parts around them (capture controls, outage tracking,
// watchdogs, reload), wires them to the window and takes them down in order.

#include <QObject>
#include <QTimer>
#include <memory>
#include <mutex>

#include "detector/DetectorPorts.h"
#include "detector/SteadyDetectorClock.h"
#include "monitor/engine/CaptureOutageTracker.h"
#include "monitor/window/CaptureControls.h"
#include "monitor/window/MainControls.h"
#include "monitor/window/MonitorSetup.h"

namespace pagora {

class AlarmDispatch;
class AlarmOutputs;
class DisplayServer;
class AudioBackend;
class CaptureWorker;
class ConfigurationReload;
class MessageReporter;
class ModemGate;
class ModemWatch;
class ProgressCheck;
class ServiceWatchdog;
class RecordingAlarms;
class ToneAnalyzer;
struct SystemSettings;
class WatchdogSupervisor;

// True once a controller had to leave a worker thread running that did not end in time; the
// process must then end without destroying the window the worker may still draw into.
bool WorkerAbandoned();

class MainController final : public QObject, public CaptureRestarter {
    Q_OBJECT
public:
    // Throws SoundCardError when the sound card is missing or unusable and ProcessEndRequest
    // when the start-up checks end the process.
    MainController(ControlledWindow& window, const MonitorSetup& setup);
    ~MainController() override;
    MainController(const MainController&) = delete;
    MainController& operator=(const MainController&) = delete;

    // Worker thread, capture lock held: Stop and Start; the on/off state stays as it is.
    void RestartCapture() override;

    using Status = CaptureControls::Status;
    bool Inactive() const { return mCapture->Inactive(); }
    int BitsPerSample() const { return mCapture->BitsPerSample(); }
    int SampleRate() const { return mCapture->SampleRate(); }
    int TransformPoints() const { return mCapture->TransformPoints(); }
    int HopSize() const { return mCapture->HopSize(); }
    const SpeedScale& Speed() const { return mCapture->Speed(); }
    Status ShownStatus() const { return mCapture->ShownStatus(); }
    CaptureWorker& Worker() { return *mWorker; }
    ToneAnalyzer& Analyzer() { return *mAnalyzer; }

public slots:
    void ShowAbout();
    void ShowTestDialog();

private:
    void ConnectControls();
    // Journal line, fault command and outputs for a fault (UTF-8 texts).
    void ReportFault(const char* kind, const std::string& subject, const std::string& sentence);
    void OnCaptureState(bool running);
    // The modem watch of the settings, when they ask for one.
    void StartModemWatch(const SystemSettings& system);
    // A reload with another com_device: the watch and the status follow.
    bool ComDevicesChanged(const std::vector<std::string>& patterns);
    // Journal and fault of an outage report; the timer waits for the next fault due.
    void Report(const CaptureOutageTracker::Report& report);

    ControlledWindow& mWindow;
    const MainControls& mControls;
    MonitorSetup mSetup;
    MessageReporter& mReporter;
    AudioBackend& mBackend;

    // Capture-state reports come from the worker; they reach the window thread through this
    // relay, which is cut before the controller goes.
    struct Relay {
        std::mutex mutex;
        QObject* target = nullptr;
    };
    std::shared_ptr<Relay> mRelay = std::make_shared<Relay>();

    std::unique_ptr<WatchdogSupervisor> mWatchdogs;

    // Capture outages for the journal and the fault command.
    CaptureOutageTracker mOutage;
    QTimer* mOutageTimer = nullptr;

    SteadyDetectorClock mClock;
    std::shared_ptr<AlarmOutputs> mOutputs;  // null: SMS only
    std::unique_ptr<AlarmDispatch> mDispatch;
    std::unique_ptr<RecordingAlarms> mRecordings;  // between the detector and the dispatch
    std::unique_ptr<ToneAnalyzer> mAnalyzer;
    std::unique_ptr<CaptureWorker> mWorker;
    std::unique_ptr<CaptureControls> mCapture;
    ConfigurationReload* mReload = nullptr;

    // Runs take the modems from the modem watch through the gate; the watch's state goes to the
    // real outputs (null: none).
    std::shared_ptr<ModemGate> mModemGate;
    std::shared_ptr<AlarmOutputs> mModemOutputs;
    std::unique_ptr<DisplayServer> mDisplay;  // the station display; null: off
    std::unique_ptr<ModemWatch> mModemWatch;

    // The service watchdog sees the worker, the alarm files' writer and the launchers get on.
    std::shared_ptr<ProgressCheck> mProgress;
    std::unique_ptr<ServiceWatchdog> mServiceWatchdog;
};

}  // namespace pagora
