/*
 * Takes changed configuration files into the running monitor without a restart of the program.
 * Reload reads the system settings and then the loop configuration, and changes nothing until both
 * have been accepted; a failure of either is reported and the old state stays in force. The
 * analyser is switched under the capture lock, which it shares with the worker, and after that the
 * system settings are compared with the last applied ones so that only real differences act.
 */
#include "monitor/app/ConfigurationReload.h"

#include <mutex>

#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/ProgramDirectory.h"
#include "common/SenderProcess.h"
#include "monitor/app/AlarmDispatch.h"
#include "monitor/app/AudioBackend.h"
#include "monitor/app/CaptureControls.h"
#include "monitor/app/CaptureOutageTracker.h"
#include "monitor/app/CaptureWorker.h"
#include "monitor/app/ConfigurationWatch.h"
#include "monitor/app/LogPane.h"
#include "monitor/app/MonitorSetup.h"
#include "monitor/app/WatchdogSupervisor.h"
#include "monitor/core/Startup.h"
#include "monitor/core/ToneAnalyzer.h"

namespace pagora {
namespace {

// The pane holds Windows-1252; what has no such character shows as its bytes.
std::string PaneText(const std::string& utf8) { return Utf8ToCp1252(utf8).value_or(utf8); }

}  // namespace

// A loader in the setup replaces reading from the program directory; both report failure through
// the result and the error text.
bool LoadMonitorSystemSettings(const MonitorSetup& setup, SystemSettings& system,
                               std::string& error) {
    return setup.loadSystemSettings ? setup.loadSystemSettings(system, error)
                                    : LoadSystemSettings(ProgramDirectory(), system, error);
}

void HandSettingsToSenders(const SystemSettings& system) {
    AddSenderEnvironment(kSenderSettingsVariable, FormatSystemSettings(system));
}

std::string CaptureDeviceText(const SystemSettings& system) {
    return system.AudioDevice.empty() ? "default" : system.AudioDevice;
}

// The settings passed in are only the baseline for later comparisons; nothing is applied here.
ConfigurationReload::ConfigurationReload(Parts parts, const SystemSettings& system, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), system_(system) {}

void ConfigurationReload::WatchFiles() {
    watch_ = new ConfigurationWatch(ProgramDirectory(),
                                    {kMonitorConfigFile, kSystemSettingsFileName}, this);
    connect(watch_, &ConfigurationWatch::ReloadWanted, this, &ConfigurationReload::Reload);
}

void ConfigurationReload::Reload() {
    // Later changes count from what is read now, so a damaged file is reported once.
    if (watch_ != nullptr) watch_->TakeCurrentFiles();
    // Read into a local, so a failure here or in the next check leaves system_ as it was.
    SystemSettings system;
    std::string error;
    if (!LoadMonitorSystemSettings(parts_.setup, system, error)) {
        ReportFailure(kSystemSettingsFileName, error);
        return;
    }
    SystemStartupChecks checks(parts_.reporter);
    const ReloadAttempt attempt = ReloadConfiguration(checks);
    if (!attempt.configuration) {
        ReportFailure(kMonitorConfigFile, attempt.problem + ".");
        return;
    }
    std::string description;
    {
        // Between two blocks: the worker analyses under this lock.
        std::lock_guard lock(parts_.worker.CaptureLock());
        // Must come before the replacement: it compares the loops still in use with the new ones.
        description = DescribeReload(parts_.analyzer.Loops(), *attempt.configuration);
        parts_.analyzer.ReplaceConfiguration(*attempt.configuration);
    }
    JournalLine(description);
    parts_.log.Append(PaneText(description));
    // From here on the new configuration is in force, and no later step can turn the reload back.
    ApplySystemSettings(system);
    parts_.watchdogs.Update(attempt.configuration->settings);
}

void ConfigurationReload::ApplySystemSettings(const SystemSettings& system) {
    if (system.OnFailure != system_.OnFailure) parts_.dispatch.SetFaultCommand(system.OnFailure);
    if (system.AudioDevice != system_.AudioDevice) {
        // A backend supplied by the setup keeps its own device, so the default is set only without
        // one.
        if (parts_.setup.backend == nullptr) SetDefaultAudioDevice(system.AudioDevice);
        parts_.outage.SetDevice(CaptureDeviceText(system));
        JournalLine("Aufnahme wechselt auf das Gerät '" + parts_.outage.Device() + "'");
        // The next block restarts the capture on it; a capture that is down retries on it.
        if (!parts_.capture.Inactive()) parts_.restartRequested.store(true);
    }
    if (!(system.Outputs == system_.Outputs)) {
        JournalLine(
            "Geänderte Einstellungen für MQTT und Webhooks gelten erst nach einem "
            "Neustart des Monitors (systemctl --user restart pagora)");
    }
    // Becomes the baseline for the next reload. Replaced only after all comparisons, otherwise no
    // difference would be seen; a repeated reload of the same files then restarts no capture and
    // repeats no notice.
    system_ = system;
    HandSettingsToSenders(system);
}

void ConfigurationReload::ReportFailure(const std::string& file, const std::string& sentence) {
    // The count is taken under the lock because the worker shares the analyser; the lock is
    // released again before the pane and the fault report are called.
    const int loops = [this] {
        std::lock_guard lock(parts_.worker.CaptureLock());
        return parts_.analyzer.LoopCount();
    }();
    const std::string text = "Neue Konfiguration nicht übernommen: " + sentence +
                             " Der Monitor arbeitet mit der bisherigen Konfiguration (" +
                             std::to_string(loops) + (loops == 1 ? " Schleife" : " Schleifen") +
                             ") weiter; bitte die Dateien mit 'pagora-admin write-config' neu "
                             "schreiben.";
    // Only the pane gets the prefix and the Windows-1252 form; the fault report takes the UTF-8
    // sentence.
    parts_.log.Append(PaneText("FEHLER: " + text));
    parts_.reportFault(kFaultConfig, file, text);
}

}  // namespace pagora
