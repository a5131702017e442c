/*
 * Settles which settings the monitor runs with and words the texts that tell the operator about
 * them. A loader brought by the setup takes precedence over the files in the data directory. If
 * loading fails, a kept copy or the defaults step in, and a sentence about the problem travels
 * with them. The plan check, the senders' copy and the start line work on whatever settings and
 * loops the caller passes in.
 */
#include "monitor/engine/StartSettings.h"

#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/FileText.h"
#include "common/ProgramDirectory.h"
#include "common/SenderProcess.h"
#include "monitor/engine/AlarmDispatch.h"
#include "monitor/engine/EngineSetup.h"
#include "monitor/engine/PlanCheck.h"

namespace pagora {

bool LoadMonitorSystemSettings(const EngineSetup& setup, SystemSettings& system,
                               std::string& error) {
    return setup.loadSystemSettings ? setup.loadSystemSettings(system, error)
                                    : LoadSystemSettings(DataDirectory(), system, error);
}

StartSettings LoadStartSettings(const EngineSetup& setup) {
    StartSettings start;
    std::string error;
    if (LoadMonitorSystemSettings(setup, start.system, error)) return start;
    const std::string kept = DataDirectory() + "/" + kLastGoodSettingsFileName;
    std::string text;
    int readError = 0;
    std::string keptError;
    SystemSettings lastGood;
    // The copy counts only if it both reads and parses. Its own errors are dropped, so the
    // operator is told just why the main settings failed.
    const bool haveKept = ReadDataFile(kept, text, readError) == FileRead::Ok &&
                          ParseSystemSettings(text, kept, lastGood, keptError);
    std::string runsWith;
    if (haveKept) {
        // Both fallbacks get the environment's overrides, here before the copy is taken over and
        // below on top of the defaults.
        ApplyEnvironmentOverrides(lastGood);
        start.system = lastGood;
        runsWith = std::string("mit den zuletzt von pagora-admin geschriebenen Einstellungen (") +
                   kLastGoodSettingsFileName + ")";
    } else {
        // Starts from fresh defaults, because the failed load was handed this same object and may
        // have filled part of it.
        start.system = SystemSettings{};
        ApplyEnvironmentOverrides(start.system);
        runsWith =
            "mit den Voreinstellungen (Aufnahmegerät default, ohne Broker, Webhooks und "
            "Störungsbefehl)";
    }
    start.problem = error + " Der Monitor hört trotzdem zu und alarmiert " + runsWith + "; bitte " +
                    kSystemSettingsFileName +
                    " berichtigen oder mit 'pagora-admin write-config' neu schreiben.";
    return start;
}

bool CheckPlanCoversLoops(const EngineSetup& setup, const std::vector<LoopEntry>& loops,
                          AlarmLogPane& log, const FaultReporter& reportFault) {
    if (setup.loadConfiguration) return true;
    const std::string sentence = PlanMismatchSentence(loops, DataDirectory() + "/" + kPlanFileName);
    if (sentence.empty()) return true;
    // The pane takes Windows-1252, while the fault report below gets the same sentence in UTF-8.
    log.Append(Cp1252OrAsIs("FEHLER: " + sentence));
    reportFault(kFaultConfig, kPlanFileName, sentence);
    return false;
}

void HandSettingsToSenders(const SystemSettings& system) {
    AddSenderEnvironment(kSenderSettingsVariable, FormatSystemSettings(system));
}

std::string CaptureDeviceText(const SystemSettings& system) {
    return system.audioDevice.empty() ? "default" : system.audioDevice;
}

namespace {

// Broker 'mq' on port 1883 with two webhooks gives "MQTT an mq:1883 und 2 Webhooks"; with neither
// configured the text is "nur SMS".
std::string OutputsText(const OutputSettings& outputs) {
    std::string text;
    if (outputs.mqtt.enabled) {
        text = "MQTT an " + outputs.mqtt.host + ":" + std::to_string(outputs.mqtt.port) +
               (outputs.mqtt.role == "standby" ? " als Zweitempfänger" : "");
    }
    if (const std::size_t hooks = outputs.webhooks.size(); hooks > 0) {
        text += (text.empty() ? "" : " und ") + std::to_string(hooks) +
                (hooks == 1 ? " Webhook" : " Webhooks");
    }
    return text.empty() ? "nur SMS" : text;
}

}  // namespace

std::string MonitorStartLine(const std::string& device, const std::vector<LoopEntry>& loops,
                             const SystemSettings& system) {
    std::string line = "Monitor gestartet: Aufnahme vom Gerät '" + device + "'; " +
                       std::to_string(loops.size()) +
                       (loops.size() == 1 ? " Schleife" : " Schleifen");
    // The first name brings the colon, so a configuration without loops reads "0 Schleifen" with
    // nothing dangling after it.
    for (std::size_t i = 0; i < loops.size(); ++i) {
        line += (i == 0 ? ": " : ", ") + Cp1252ToUtf8(loops[i].name);
    }
    const std::vector<std::string>& modems = system.comDevices;
    if (modems.empty()) {
        line += "; Modem am Port 'com_port' des Alarmplans (/dev/ttyS…, com_device nicht gesetzt)";
    } else {
        line += modems.size() == 1 ? "; Modem " : "; Modems ";
        for (std::size_t i = 0; i < modems.size(); ++i) line += (i == 0 ? "" : ", ") + modems[i];
    }
    return line + "; Ausgaben: " + OutputsText(system.outputs);
}

}  // namespace pagora
