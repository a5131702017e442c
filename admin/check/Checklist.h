#pragma once
// The set-up checklist of pagora-admin check: one line per point, printed as it is checked, so
// the operator sees progress while the modem or the sound device takes its time.

#include <cstdint>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "settings/OutputSettings.h"
#include "settings/SystemSettings.h"

namespace pagora {

class Checklist {
public:
    explicit Checklist(std::ostream& out) : mOut(out) {}
    void Ok(const std::string& point, const std::string& detail);
    void Fault(const std::string& point, const std::string& detail);
    // Worth a look, but the installation works.
    void Warning(const std::string& point, const std::string& detail);
    int Faults() const { return mFaults; }

private:
    void Line(const char* mark, const std::string& point, const std::string& detail);
    std::ostream& mOut;
    int mFaults = 0;
};

struct CheckOptions {
    std::string directory;    // where SMSConfig1.dat, SMSConfig2.dat and the programs lie
    std::string user;         // the service's user; empty: the user running the check
    std::string audioDevice;  // the setting; PAGORA_AUDIO_DEVICE overrides it
    std::string simPinFile;   // the setting; empty: none
    int soundSeconds = 3;
    OutputSettings outputs;  // the settings' broker and webhooks
    bool sendTest = false;   // a test event to each webhook
    // The settings' test alarms.
    std::vector<ExpectedAlarmSettings> expectedAlarms;
    ReplySettings replies;  // the settings' replies, functions and re-alarm rules
    // The settings' sirens: the loops that wait for the double tone, their silent signals.
    DoubleToneSettings doubleTone;
};

// The settings file beside the programs; fills in the audio device, the SIM's PIN file and the
// serial device patterns it gives (the environment still overriding).
void CheckSettings(CheckOptions& options, Checklist& list);
// The configuration files, their permissions and contents; the loops' groups.
void CheckFiles(const CheckOptions& options, Checklist& list);
// The sound device: opens, delivers sound, its level.
void CheckSound(const CheckOptions& options, Checklist& list);
// Every modem of the plan's port, one after the other (com_device may name several): device
// path, open, AT, SIM, network, signal, SMS centre.
void CheckModem(const CheckOptions& options, Checklist& list);

// The broker (connect, log in, a test message under the topic prefix) and each webhook
// (reachable; a test event only with sendTest). Nothing when neither is set up.
void CheckOutputs(const CheckOptions& options, Checklist& list);

// When each test alarm of the settings is next expected, seen at `now`. Nothing when none is.
void CheckExpectedAlarms(const CheckOptions& options, Checklist& list, std::time_t now);

// Whether members are told how to answer, the functions and each loop's re-alarm in words, and
// keys that do not do what they seem to. Nothing when replies were never set up.
void CheckReplies(const CheckOptions& options, Checklist& list);
// What each siren's loop does with the double tone after its call: the wait, the pairs it
// tells apart, the signals that alarm nobody. Nothing when no loop waits for one.
void CheckSirens(const CheckOptions& options, Checklist& list);

// Signal strength of a +CSQ <rssi> in dBm (0 is -113 dBm or less, 31 is -51 dBm or more);
// nothing for 99 (unknown) and values outside 0..31.
std::optional<int> SignalDbm(int rssi);

}  // namespace pagora
