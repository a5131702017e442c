#pragma once
// The monitor without its window: loads the configuration and the settings, and builds the
// outputs, the alarm dispatch, the recordings, the detector, the capture worker, the watchdogs,
// the modem watch and the service watchdog in one place, and takes them down in order. The
// window hands in its seams (pane, painter, waveform) and wires its controls to the parts.

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "detector/Configuration.h"
#include "detector/DetectorPorts.h"
#include "detector/SteadyDetectorClock.h"
#include "modem/ReceivedSms.h"
#include "monitor/engine/CaptureOutageTracker.h"
#include "monitor/engine/EngineSetup.h"
#include "monitor/engine/StartSettings.h"
#include "settings/ReplySettings.h"

namespace pagora {

class AlarmDispatch;
class AlarmLogPane;
class AlarmOutputs;
class AlarmOutputsTap;
class AudioBackend;
class CaptureWorker;
class IncidentDesk;
class MessageReporter;
class ModemGate;
class ModemWatch;
class ProgressCheck;
class RecordingAlarms;
class ServiceWatchdog;
class ToneAnalyzer;
class WaveformDrawer;
class WatchdogSupervisor;
struct RecordingDone;

// True once a monitor had to leave a worker thread running that did not end in time; the
// process must then end without destroying the window the worker may still draw into.
bool WorkerAbandoned();

// What the engine needs of the window it runs under (or of a window without a screen).
struct MonitorSeams {
    AlarmLogPane& pane;
    SpectrogramPainter& painter;
    WaveformDrawer& waveform;
    MessageReporter& reporter;
    // No screen: a refusal to start ends with kHeadlessRefusalExitCode instead of 0.
    bool headless = false;
    // From the worker thread, outside the capture lock: capture down (false) or flowing again.
    // Must hand the state on and return.
    std::function<void(bool running)> captureState;
    // The modem watch's status line (UTF-8) after each look, from the watch's thread; the first
    // call, "not yet looked", comes from Start.
    std::function<void(const std::string& line)> modemStatus;
    // A finished recording for the pane.
    std::function<void(const RecordingDone& done)> recordingShown;
};

class Monitor final : public QObject, public CaptureRestarter {
    Q_OBJECT
public:
    // Throws ProcessEndRequest when the start-up checks end the process.
    Monitor(const EngineSetup& setup, MonitorSeams seams, QObject* parent = nullptr);
    // Ends the service watchdog and the modem watch, then the worker (at most 2000 ms), the
    // watchdogs and the rest; a worker that did not end keeps what it may still touch.
    ~Monitor() override;
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Once the capture listens: the start line, a broken settings file, the plan's loops, the
    // modem watch, what an earlier monitor left unsent, the service watchdog.
    void Start();
    // Once the window's parts listen too: READY=1.
    void Ready();

    // Worker thread, capture lock held: Stop and Start; the on/off state stays as it is.
    void RestartCapture() override;
    // Window thread: a capture-state report from the worker, for the journal and the fault.
    void CaptureStateChanged(bool running);
    // A reload with other reply settings: the incidents take them at once.
    void RepliesChanged(const ReplySettings& replies);
    // Where the received SMS go: the incidents count the replies (any thread, never waits).
    ReceivedSmsSink ReceivedReplies();
    // A reload with another com_device: the watch follows; false when no watch runs.
    bool ComDevicesChanged(const std::vector<std::string>& patterns);
    // Journal line, fault command and outputs for a fault (UTF-8 texts).
    void ReportFault(const char* kind, const std::string& subject, const std::string& sentence);
    FaultReporter FaultReporting();

    const EngineSetup& Setup() const { return mSetup; }
    const SystemSettings& System() const { return mStart.system; }
    AudioBackend& Backend() { return mBackend; }
    MessageReporter& Reporter() { return mReporter; }
    std::atomic<bool>& RestartRequested() { return mRestartRequested; }
    CaptureWorker& Worker() { return *mWorker; }
    ToneAnalyzer& Analyzer() { return *mAnalyzer; }
    AlarmDispatch& Dispatch() { return *mDispatch; }
    RecordingAlarms& Recordings() { return *mRecordings; }
    WatchdogSupervisor& Watchdogs() { return *mWatchdogs; }
    CaptureOutageTracker& Outage() { return mOutage; }
    const std::shared_ptr<AlarmOutputsTap>& Tap() const { return mTap; }
    ModemGate& Gate() { return *mModemGate; }
    // True when the settings ask for a modem watch (shown once Start runs it).
    bool WatchesModems() const;

private:
    void BuildOutputs();
    void BuildIncidents();
    void BuildDetector();
    void StartModemWatch();
    // Journal and fault of an outage report; the timer waits for the next fault due.
    void Report(const CaptureOutageTracker::Report& report);

    EngineSetup mSetup;
    MonitorSeams mSeams;
    MessageReporter& mReporter;
    AudioBackend& mBackend;
    std::atomic<bool>& mRestartRequested;
    Configuration mConfiguration;
    StartSettings mStart;
    ServiceNotifyTarget mService;

    std::unique_ptr<WatchdogSupervisor> mWatchdogs;

    // Capture outages for the journal and the fault command.
    CaptureOutageTracker mOutage;
    QTimer* mOutageTimer = nullptr;

    // The outputs' chain, from the real outputs outwards: the gate the runs share with the
    // modem watch, then the tap the test alarms hear alarms and run ends through.
    std::shared_ptr<AlarmOutputs> mModemOutputs;  // the real outputs (null: SMS only)
    std::shared_ptr<ModemGate> mModemGate;
    std::shared_ptr<AlarmOutputsTap> mTap;
    std::shared_ptr<AlarmOutputs> mOutputs;  // what the dispatch and the recordings use

    SteadyDetectorClock mClock;
    // The service watchdog sees the worker, the alarm files' writer and the launchers get on.
    std::shared_ptr<ProgressCheck> mProgress;
    // The incidents and replies; broker replies reach them through the relay, cut before they
    // go.
    struct ReplyRelay {
        std::mutex mutex;
        IncidentDesk* desk = nullptr;
    };
    std::shared_ptr<ReplyRelay> mReplyRelay = std::make_shared<ReplyRelay>();
    std::shared_ptr<IncidentDesk> mIncidents;
    std::unique_ptr<AlarmDispatch> mDispatch;
    std::unique_ptr<RecordingAlarms> mRecordings;  // between the detector and the dispatch
    std::unique_ptr<ToneAnalyzer> mAnalyzer;
    std::unique_ptr<CaptureWorker> mWorker;

    std::unique_ptr<ModemWatch> mModemWatch;
    std::unique_ptr<ServiceWatchdog> mServiceWatchdog;
};

}  // namespace pagora
