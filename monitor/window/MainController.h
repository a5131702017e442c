#pragma once
// The controller of the main window: builds the monitor's engine on the window's seams (pane,
// painter, waveform), wires the capture controls, the reload, the watches' timer and the
// status lines to it, and takes it down before the window goes.

#include <QObject>
#include <memory>
#include <mutex>

#include "monitor/engine/Monitor.h"
#include "monitor/window/CaptureControls.h"
#include "monitor/window/MainControls.h"
#include "monitor/window/MonitorSetup.h"

namespace pagora {

class AlarmOutputs;
class CaptureWorker;
class ConfigurationReload;
struct IncidentStatus;
class ToneAnalyzer;

class MainController final : public QObject {
    Q_OBJECT
public:
    // Throws SoundCardError when the sound card is missing or unusable and ProcessEndRequest
    // when the start-up checks end the process.
    MainController(ControlledWindow& window, const MonitorSetup& setup);
    ~MainController() override;
    MainController(const MainController&) = delete;
    MainController& operator=(const MainController&) = delete;

    using Status = CaptureControls::Status;
    bool Inactive() const { return mCapture->Inactive(); }
    int BitsPerSample() const { return mCapture->BitsPerSample(); }
    int SampleRate() const { return mCapture->SampleRate(); }
    int TransformPoints() const { return mCapture->TransformPoints(); }
    int HopSize() const { return mCapture->HopSize(); }
    const SpeedScale& Speed() const { return mCapture->Speed(); }
    Status ShownStatus() const { return mCapture->ShownStatus(); }
    CaptureWorker& Worker() { return mMonitor->Worker(); }
    ToneAnalyzer& Analyzer() { return mMonitor->Analyzer(); }
    // The front of the outputs' chain, which the dispatch and the replies talk to.
    AlarmOutputs& Outputs();

public slots:
    void ShowAbout();
    void ShowTestDialog();

private:
    void ConnectControls();
    void OnCaptureState(bool running);
    // Window thread: the incident's tally beside the alarms.
    void ShowIncident(const IncidentStatus& incident);
    MonitorSeams Seams();

    ControlledWindow& mWindow;
    const MainControls& mControls;
    MonitorSetup mSetup;

    // Reports from the engine's threads reach the window thread through this relay, which is
    // cut before the controller goes.
    struct Relay {
        std::mutex mutex;
        QObject* target = nullptr;
    };
    std::shared_ptr<Relay> mRelay = std::make_shared<Relay>();

    std::unique_ptr<Monitor> mMonitor;
    std::unique_ptr<CaptureControls> mCapture;
    ConfigurationReload* mReload = nullptr;
};

}  // namespace pagora
