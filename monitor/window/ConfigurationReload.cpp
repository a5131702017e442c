/*
 * Moves a running monitor onto newly read settings in two stages. Both files are loaded first, and
 * the running configuration stays as it is until both have passed. The analyzer is then changed
 * under the capture lock, and the other parts are told after the lock is released. mSystem is the
 * baseline that decides which settings have changed, so it is replaced only once every comparison
 * is done.
 */
#include "monitor/window/ConfigurationReload.h"

#include <mutex>

#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/ProgramDirectory.h"
#include "detector/ToneAnalyzer.h"
#include "monitor/engine/AlarmDispatch.h"
#include "monitor/engine/AudioBackend.h"
#include "monitor/engine/CaptureOutageTracker.h"
#include "monitor/engine/CaptureWorker.h"
#include "monitor/engine/ConfigurationWatch.h"
#include "monitor/engine/EngineSetup.h"
#include "monitor/engine/PlanCheck.h"
#include "monitor/engine/RecordingAlarms.h"
#include "monitor/engine/SirenLoops.h"
#include "monitor/engine/StartSettings.h"
#include "monitor/engine/Startup.h"
#include "monitor/engine/WatchdogSupervisor.h"
#include "monitor/window/CaptureControls.h"
#include "monitor/window/LogPane.h"

namespace pagora {

ConfigurationReload::ConfigurationReload(Parts parts, const SystemSettings& system, QObject* parent)
    : QObject(parent), mParts(std::move(parts)), mSystem(system) {}

// Until this is called mWatch is null, and Reload then works without it. The watch is created as a
// child of this object, so Qt deletes it along with the parent.
void ConfigurationReload::WatchFiles() {
    mWatch = new ConfigurationWatch(DataDirectory(),
                                    {kMonitorConfigFileName, kSystemSettingsFileName}, this);
    connect(mWatch, &ConfigurationWatch::ReloadWanted, this, &ConfigurationReload::Reload);
}

void ConfigurationReload::Reload() {
    // Later changes count from what is read now, so a damaged file is reported once.
    if (mWatch != nullptr) mWatch->TakeCurrentFiles();
    // Loaded into a local, so a failed read leaves mSystem untouched.
    SystemSettings system;
    std::string error;
    if (!LoadMonitorSystemSettings(mParts.setup, system, error)) {
        ReportFailure(kSystemSettingsFileName, error);
        return;
    }
    // A file read again without fault ends the fault it had (at the start or a reload before).
    Cleared(kSystemSettingsFileName, " wieder in Ordnung: neu geladen.");
    SystemStartupChecks checks(mParts.reporter);
    const ReloadAttempt attempt = ReloadConfiguration(checks);
    // Returning here also drops the settings just loaded. As mSystem still holds the old ones,
    // their differences are found again by the next reload in which both files load.
    if (!attempt.configuration) {
        ReportFailure(kMonitorConfigFileName, attempt.problem + ".");
        return;
    }
    Cleared(kMonitorConfigFileName, " wieder in Ordnung: neu geladen.");
    std::string description;
    {
        // Between two blocks: the worker analyses under this lock.
        std::lock_guard lock(mParts.worker.CaptureLock());
        // The description compares the analyzer's present loops with the new ones, so it must be
        // made before ReplaceConfiguration.
        description = DescribeReload(mParts.analyzer.Loops(), *attempt.configuration);
        mParts.analyzer.ReplaceConfiguration(*attempt.configuration);
        if (!(system.doubleTone == mSystem.doubleTone)) {
            mParts.analyzer.SetDoubleTone(SirenLoops(system.doubleTone));
        }
    }
    // Journal and pane are written after the lock is released, so the worker does not wait for
    // them.
    JournalLine(description);
    mParts.log.Append(Cp1252OrAsIs(description));
    ApplySystemSettings(system);
    mParts.watchdogs.Update(attempt.configuration->settings);
    if (CheckPlanCoversLoops(mParts.setup, attempt.configuration->loops, mParts.log,
                             mParts.reportFault)) {
        Cleared(kPlanFileName, " wieder in Ordnung: der Alarmplan nennt jede Schleife.");
    }
}

// Runs after each good read, whether or not a fault was open. The fault kind and file name are the
// same pair that ReportFailure passes, which lets an all-clear be matched to its fault.
void ConfigurationReload::Cleared(const std::string& file, const std::string& how) {
    if (mParts.clearFault) mParts.clearFault(kFaultConfig, file, file + how);
}

void ConfigurationReload::ApplySystemSettings(const SystemSettings& system) {
    if (system.onFailure != mSystem.onFailure) mParts.dispatch.SetFaultCommand(system.onFailure);
    if (system.audioDevice != mSystem.audioDevice) {
        // The default device is set only when the setup brings no backend of its own.
        if (mParts.setup.backend == nullptr) SetDefaultAudioDevice(system.audioDevice);
        // The device is changed before restartRequested is set, so a restart that sees the flag
        // finds the new device.
        mParts.outage.SetDevice(CaptureDeviceText(system));
        JournalLine("Aufnahme wechselt auf das Gerät '" + mParts.outage.Device() + "'");
        // The next block restarts the capture on it; a capture that is down retries on it.
        if (!mParts.capture.Inactive()) mParts.restartRequested.store(true);
    }
    if (mParts.recordings != nullptr && !(system.recording == mSystem.recording)) {
        // Recordings already under way keep the rules they began with.
        mParts.recordings->SetSettings(system.recording);
    }
    if (system.comDevices != mSystem.comDevices) {
        // The runs take it with the settings handed to them below.
        const bool watched =
            mParts.comDevicesChanged && mParts.comDevicesChanged(system.comDevices);
        std::string modems;
        // Two devices a and b give "a, b". An empty list leaves the text empty, which selects the
        // 'com_port' wording below.
        for (const std::string& device : system.comDevices) {
            modems += (modems.empty() ? "" : ", ") + device;
        }
        JournalLine("Modems geändert: Läufe" + std::string(watched ? " und Modemwache" : "") +
                    " verwenden ab jetzt " +
                    (modems.empty() ? "den Port 'com_port' des Alarmplans (/dev/ttyS…)"
                                    : "'com_device' " + modems));
    }
    if (mParts.repliesChanged && !(system.replies == mSystem.replies)) {
        mParts.repliesChanged(system.replies);
    }
    // These settings are only announced here, not applied. mSystem takes them over all the same,
    // so the notice comes once per change and not again at the next reload.
    if (!(system.outputs == mSystem.outputs)) {
        JournalLine(
            "Geänderte Einstellungen für MQTT und Webhooks gelten erst nach einem "
            "Neustart des Monitors (systemctl --user restart pagora)");
    }
    if (!(system.modemWatch == mSystem.modemWatch) ||
        system.inputSilenceMinutes != mSystem.inputSilenceMinutes ||
        !(system.expectedAlarms == mSystem.expectedAlarms)) {
        JournalLine(
            "Geänderte Einstellungen der Modemwache, der Eingangswache und der Probealarme "
            "gelten erst nach einem Neustart des Monitors (systemctl --user restart pagora)");
    }
    // Must follow all comparisons above; earlier, old and new would be equal and no change would
    // be noticed.
    mSystem = system;
    HandSettingsToSenders(system);
}

void ConfigurationReload::ReportFailure(const std::string& file, const std::string& sentence) {
    // The lambda limits the lock to reading the count, so it is free again before the log and the
    // fault reporter are called.
    const int loops = [this] {
        std::lock_guard lock(mParts.worker.CaptureLock());
        return mParts.analyzer.LoopCount();
    }();
    const std::string text = "Neue Konfiguration nicht übernommen: " + sentence +
                             " Der Monitor arbeitet mit der bisherigen Konfiguration (" +
                             std::to_string(loops) + (loops == 1 ? " Schleife" : " Schleifen") +
                             ") weiter; bitte die Dateien mit 'pagora-admin write-config' neu "
                             "schreiben.";
    mParts.log.Append(Cp1252OrAsIs("FEHLER: " + text));
    mParts.reportFault(kFaultConfig, file, text);
}

}  // namespace pagora
