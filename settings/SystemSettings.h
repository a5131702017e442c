#pragma once
// Settings of this installation that the two configuration files do not hold: which sound
// device to listen to, which devices carry the modems, what to run on a fault. pagora-admin
// writes them beside the programs; monitor and sender read them at start (the monitor again on
// reload). PAGORA_AUDIO_DEVICE and PAGORA_COM_DEVICE override the file for one-off runs.

#include <optional>
#include <string>
#include <vector>

#include "common/FormatConstants.h"
#include "settings/DoubleToneSettings.h"
#include "settings/OutputSettings.h"
#include "settings/RecordingSettings.h"
#include "settings/ReplySettings.h"
#include "settings/WatchSettings.h"

namespace pagora {

struct SystemSettings {
    std::string audioDevice;  // ALSA PCM name; empty: "default"
    // The modems: one device pattern each ("%d" stands for the COM port number); a run sends
    // over all of them at once. Empty: /dev/ttyS(n-1).
    std::vector<std::string> comDevices;
    std::string onFailure;             // program run on a fault; empty: none
    bool softwareFlowControl = false;  // XON/XOFF on the phone's line (off: one XOFF stalls us)
    std::string simPinFile;            // file holding the SIM's PIN (0600/0640); empty: none
    OutputSettings outputs{};          // [system.mqtt] and [[system.webhook]]
    ModemWatchSettings modemWatch{};   // modem_check_minutes, modem_min_dbm, self_number, ...
    // Digital silence or one stuck value this long is a fault of the input; 0: not watched.
    int inputSilenceMinutes = 10;
    std::vector<ExpectedAlarmSettings> expectedAlarms{};  // [[system.expected_alarm]]
    RecordingSettings recording{};                        // [system.recording]
    ReplySettings replies{};  // incident_seconds, [system.replies], functions, re-alarm rules
    DoubleToneSettings doubleTone{};  // [system.double_tone]: the sirens' loops and pairs
    friend bool operator==(const SystemSettings&, const SystemSettings&) = default;
};

// Reads the [system] table of `text`; `sourceName` starts the error message, which names the
// line. Keys this version does not know are left alone (a newer pagora-admin may add some).
bool ParseSystemSettings(const std::string& text, const std::string& sourceName,
                         SystemSettings& settings, std::string& error);

// The settings file of `directory`, then the environment on top. A missing file gives the
// defaults; a file that cannot be read or parsed leaves `settings` untouched, returns false and
// says why in `error` (German, one sentence, with file and line).
bool LoadSystemSettings(const std::string& directory, SystemSettings& settings, std::string& error);

// The overrides of the environment as the process found it at its start: the variables are
// read once, so a reload cannot race a thread that changes the environment.
void ApplyEnvironmentOverrides(SystemSettings& settings);

// The file's text as pagora-admin writes it.
std::string FormatSystemSettings(const SystemSettings& settings);

// The monitor hands its settings to every sender it starts in this variable (the file's text,
// overrides applied), so that a run never uses other settings than the monitor that started it.
inline constexpr const char* kSenderSettingsVariable = "PAGORA_SENDER_SETTINGS";

// A sender's settings: those the monitor handed over when there are any, else the file and the
// environment as LoadSystemSettings reads them. False (with the sentence in error) when neither
// can be read; the sender must then not guess a device.
bool LoadSenderSettings(const std::string& directory, SystemSettings& settings, std::string& error);

// PAGORA_COM_DEVICE names one device pattern or several, separated by commas; blanks around an
// entry, empty entries and repeated ones are dropped.
std::vector<std::string> SplitComDevices(const std::string& text);

// A topic prefix as the programs use it: without surrounding blanks and without trailing "/"
// (both prefixes of [system.mqtt], in pagora-admin and in the monitor alike).
std::string NormalizedTopicPrefix(const std::string& prefix);

// What to say (German, one sentence) when [system.mqtt] sends its login and the alarms in clear
// text through a network: no TLS and a broker that is not this machine. Empty otherwise.
std::string PlainMqttWarning(const MqttSettings& mqtt);

}  // namespace pagora
