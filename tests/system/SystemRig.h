#pragma once
// The whole chain in one scratch directory, as a user has it: copies of pagora, pagosend,
// pagora-admin and the fake phone side by side, configuration files written by
// pagora-admin, a private sound server and the phone on a real pseudo-terminal.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/monitor/window/MonitorProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WaitUntil.h"

namespace pagora::test {

using Child = ChildProcess;
using Outcome = ChildOutcome;

// The chain's configuration: loop "Nord" alarms two persons, loop "Süd" one, each by a number
// of its own so that a PDU tells which alarm it belongs to. Short waits and hold-off.
std::string ChainConfiguration();
// The [system.mqtt] table for a broker on 127.0.0.1 at `port` with topics under `prefix`, and
// more lines of that table after it (role, primary_prefix).
std::string MqttTable(int port, const std::string& prefix, const std::string& more = "");
// The destination field of a PDU to an international number of twelve digits ("0C91" and the
// digits in swapped pairs), to find it in the phone's hex PDUs.
std::string DestinationField(const std::string& digits);
// Bytes of a seeded generator, for damaged files.
std::string RandomBytes(std::size_t count, unsigned seed);

class SystemRig {
public:
    SystemRig();
    ~SystemRig();
    SystemRig(const SystemRig&) = delete;
    SystemRig& operator=(const SystemRig&) = delete;

    std::string Path(const std::string& name) const { return mScratch.PathOf(name); }
    std::string Read(const std::string& name) const { return mScratch.ReadFile(name); }
    void Write(const std::string& name, const std::string& bytes) const {
        mScratch.WriteFile(name, bytes);
    }

    // Writes the TOML text and turns it into SMSConfig1.dat and SMSConfig2.dat.
    ::testing::AssertionResult Configure(const std::string& toml) const;
    // Runs one of the copied programs (argv[0] is its name) in the scratch directory.
    Outcome Run(std::vector<std::string> argv, int limitMs,
                const std::map<std::string, std::string>& extra = {}) const;

    ::testing::AssertionResult StartSoundServer();
    ::testing::AssertionResult StopSoundServer();
    // Listens to the sound server another rig started, as a second installation at the same
    // radio; this rig then neither starts nor stops one.
    void ShareSoundServer(const SystemRig& other) { mPulse = other.mPulse; }

    // The fake phone with extra options (--reply ...), reached by a link of its own in the
    // scratch directory; PAGORA_COM_DEVICE names it from then on, unless only the settings are
    // to name it. KillPhone unplugs it: the phone ends and its link goes.
    ::testing::AssertionResult StartPhone(const std::vector<std::string>& options = {});
    void KillPhone();
    const std::string& PhonePath() const { return mPhonePath; }
    void NamePhoneInSettingsOnly() { mPhoneInEnvironment = false; }
    // The PDUs the phone has received, one hex text each, in arrival order.
    std::vector<std::string> Pdus() const;

    // The monitor, headless, until its capture stream at the sound server has settled; extra
    // variables on top of the rig's (PAGORA_RUN_LIMIT_MS for runs that are to end soon).
    ::testing::AssertionResult StartMonitor(const std::map<std::string, std::string>& extra = {});
    Child& Monitor() { return *mMonitor; }
    ::testing::AssertionResult WaitForSteadyCapture(int limitMs) const;
    // Writes the loop's tone sequence (twice, as the radio sends it) to a sound file, once.
    ::testing::AssertionResult MakeAlarm(const std::string& loop);
    // Plays that file into the sound server.
    ::testing::AssertionResult PlayAlarm(const std::string& loop);
    // Plays any sound file into the sound server.
    ::testing::AssertionResult PlaySound(const std::string& path) const;

    // Names of the sender's run logs, oldest first, and the lines of one without CR LF.
    std::vector<std::string> RunLogs() const;
    std::vector<std::string> Lines(const std::string& name) const;
    // Lines of the monitor's standard error so far.
    std::string MonitorErrors() const { return Read("monitor.stderr"); }
    // Whether the monitor's journal (its standard error) holds a line containing `part`.
    bool JournalHas(const std::string& part) const {
        return MonitorErrors().find(part) != std::string::npos;
    }

    std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) const;

    // A [system] table naming fault.sh as the fault command, with more keys of that table after
    // it; fault.sh records each call's arguments in a file of its own.
    std::string FaultCommandTable(const std::string& extraKeys = {}) const;
    // The calls of the fault command so far, each its arguments joined with "|" (and ending so).
    std::vector<std::string> FaultCalls() const;

private:
    ScratchMonitor mScratch;
    std::map<std::string, std::string> mPulse;
    std::string mPhonePath;
    int mPhonesStarted = 0;
    bool mPhoneInEnvironment = true;
    std::map<std::string, std::string> mAlarmFiles;
    std::unique_ptr<Child> mPhone;
    std::unique_ptr<Child> mMonitor;
};

}  // namespace pagora::test
