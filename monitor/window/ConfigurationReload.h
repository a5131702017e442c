#pragma once
// SMSConfig1.dat and the settings file read again (after a change or on SIGHUP): on success
// loops and detector settings are swapped between two blocks and the watchdogs, the fault
// command and the capture device follow; a file that does not load leaves everything as it
// runs and is reported.

#include <QObject>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "detector/Configuration.h"
#include "settings/SystemSettings.h"

namespace pagora {

class AlarmDispatch;
class CaptureControls;
class CaptureOutageTracker;
class CaptureWorker;
class ConfigurationWatch;
class LogPane;
class MessageReporter;
class RecordingAlarms;
class ToneAnalyzer;
class WatchdogSupervisor;
struct MonitorSetup;

// The installation's settings as the setup reads them (its own loader or the files beside the
// program); false with a German sentence when they cannot be read.
bool LoadMonitorSystemSettings(const MonitorSetup& setup, SystemSettings& system,
                               std::string& error);
// The settings the monitor starts with. A settings file broken by hand must not stop detection:
// then the copy pagora-admin kept of the last file it wrote, or the defaults (outputs off). The
// sentence says which and what to do; empty when the file was read.
struct StartSettings {
    SystemSettings system;
    std::string problem;
};
StartSettings LoadStartSettings(const MonitorSetup& setup);
// Journal line, pane line and fault `config` when the alarm plan lacks a loop of `loops` (only
// for an installation's files: tests that bring their own configuration have no plan); true when
// the plan covers them.
using FaultReporter =
    std::function<void(const char* kind, const std::string& subject, const std::string& sentence)>;
bool CheckPlanCoversLoops(const MonitorSetup& setup, const std::vector<LoopEntry>& loops,
                          LogPane& log, const FaultReporter& reportFault);
// Senders run with what the monitor runs with: a file broken by hand must not send through
// another device than the monitor's, which keeps what it read last.
void HandSettingsToSenders(const SystemSettings& system);
// The capture device as journal and fault texts name it.
std::string CaptureDeviceText(const SystemSettings& system);

class ConfigurationReload final : public QObject {
    Q_OBJECT
public:
    // Journal line, fault command and outputs for a fault (UTF-8 texts).
    using FaultReporter = pagora::FaultReporter;
    // What a reload reaches; all of it outlives the reload.
    struct Parts {
        const MonitorSetup& setup;
        MessageReporter& reporter;
        CaptureWorker& worker;
        ToneAnalyzer& analyzer;
        LogPane& log;
        AlarmDispatch& dispatch;
        WatchdogSupervisor& watchdogs;
        CaptureOutageTracker& outage;
        const CaptureControls& capture;
        std::atomic<bool>& restartRequested;
        FaultReporter reportFault;
        // The cause of a fault went away (the outputs' all-clear); may be empty.
        FaultReporter clearFault;
        RecordingAlarms* recordings = nullptr;  // takes [system.recording] at once
        // Takes a changed com_device (the modem watch and the status); false: no watch runs.
        std::function<bool(const std::vector<std::string>& comDevices)> comDevicesChanged;
    };
    // `system`: the settings loaded at start.
    ConfigurationReload(Parts parts, const SystemSettings& system, QObject* parent);

    // Reloads when a file changes or SIGHUP comes.
    void WatchFiles();

public slots:
    void Reload();

private:
    void ApplySystemSettings(const SystemSettings& system);
    void ReportFailure(const std::string& file, const std::string& sentence);
    // The all-clear of a fault of that file, if one is open: "<file><how>".
    void Cleared(const std::string& file, const std::string& how);

    Parts mParts;
    SystemSettings mSystem;                // as loaded at start or by the last reload
    ConfigurationWatch* mWatch = nullptr;  // null when tests bring their own configuration
};

}  // namespace pagora
