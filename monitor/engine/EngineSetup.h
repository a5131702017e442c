#pragma once
// What the monitor's engine is built from. The program entry leaves it empty for the real parts;
// tests put a fake sound device, their own configuration, settings and sender.

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "detector/Configuration.h"
#include "monitor/engine/AlarmDispatch.h"
#include "monitor/engine/CaptureWorker.h"
#include "monitor/engine/ServiceWatchdog.h"
#include "settings/SystemSettings.h"

namespace pagora {

class AudioBackend;
class MessageReporter;

// Thrown out of the monitor's construction when the process is to end at once with this code
// (second monitor, missing or broken configuration, no sound card without a display).
struct ProcessEndRequest {
    int exitCode = 0;
};

// Exit code of a headless monitor that refused to run (configuration, second monitor).
inline constexpr int kHeadlessRefusalExitCode = 2;

struct EngineSetup {
    AudioBackend* backend = nullptr;      // null: the ALSA back end
    MessageReporter* reporter = nullptr;  // null: message boxes (standard error when headless)
    // Start-up checks and SMSConfig1.dat; nothing when the process is to end with exit code 0
    // (the checks have shown their message). Null: the real checks in the program directory.
    std::function<std::optional<Configuration>()> loadConfiguration;
    // The installation's settings; false with a German sentence when they cannot be read.
    // Null: PagoraSystem.toml in the program directory and the environment.
    std::function<bool(SystemSettings&, std::string&)> loadSystemSettings;
    std::atomic<bool>* restartRequested = nullptr;  // null: the process-wide flag
    DispatchOptions dispatch;
    CaptureTimings timings;
    bool startWatchdogs = true;
    // Where READY=1 and the watchdog's pings go. None: what systemd handed the process.
    std::optional<ServiceNotifyTarget> service;
};

}  // namespace pagora
