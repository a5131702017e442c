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
#include "monitor/engine/StartSettings.h"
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
struct EngineSetup;

class ConfigurationReload final : public QObject {
    Q_OBJECT
public:
    // Journal line, fault command and outputs for a fault (UTF-8 texts).
    using FaultReporter = pagora::FaultReporter;
    // What a reload reaches; all of it outlives the reload.
    struct Parts {
        const EngineSetup& setup;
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
        // Takes changed reply settings (windows, functions, re-alarm rules) at once.
        std::function<void(const ReplySettings&)> repliesChanged = {};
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
