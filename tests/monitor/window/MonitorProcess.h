#pragma once
// The real monitor program in a scratch directory of its own: a copy of pagora, configuration
// files, a fake sender that records its argument, and a private instance lock. Used by the
// process tests and the screenshot script's checks.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace pagora::test {

class ScratchMonitor {
public:
    // Copies `pagoraPath` into a new directory under TMPDIR.
    explicit ScratchMonitor(const std::string& pagoraPath);
    ~ScratchMonitor();
    ScratchMonitor(const ScratchMonitor&) = delete;
    ScratchMonitor& operator=(const ScratchMonitor&) = delete;

    const std::string& Directory() const { return mDir; }
    std::string PathOf(const std::string& name) const { return mDir + "/" + name; }
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // SMSConfig1.dat scrambled from a plain text, and any SMSConfig2.dat.
    void WriteConfiguration(const std::string& plainText) const;
    // A pagosend that writes its first argument, byte for byte, to sender-arg-<pid>, and the
    // values of __MSVCRT_HEAP_SELECT and PAGORA_SENDER_HIDDEN, one a line, to sender-env-<pid>.
    void WriteFakeSender() const;
    // What the fake senders wrote.
    std::vector<std::string> SenderArguments() const { return FilesStartingWith("sender-arg-"); }
    std::vector<std::string> SenderEnvironments() const { return FilesStartingWith("sender-env-"); }
    // Contents of the files whose names start so.
    std::vector<std::string> FilesStartingWith(const std::string& prefix) const;

    // Environment for a monitor: no display (it picks the offscreen platform itself) unless
    // keepDisplay, the instance lock in this directory, plus `extra`.
    std::vector<std::string> Environment(const std::map<std::string, std::string>& extra,
                                         bool keepDisplay = false) const;

private:
    std::string mDir;
};

struct ProcessResult {
    int exitCode = -1;  // -1: still running when the limit passed (then it was killed)
    std::string standardError;
};

// The monitor started from its own directory, as a service unit would start it, with its
// standard error in errorFile.
class MonitorProcess : public ChildProcess {
public:
    // `prefix` runs before the program (for instance setpriv to start it as another user).
    MonitorProcess(const std::string& program, const std::vector<std::string>& environment,
                   const std::string& errorFile, const std::vector<std::string>& prefix = {});

    // Waits at most limitMs for the end; kills it after that.
    ProcessResult Wait(int limitMs);
    void Terminate() { Kill(); }
};

// Client settings of the private sound server named by MONITOR_PULSE_DIR (its client.env);
// empty when there is none.
std::map<std::string, std::string> PulseEnvironment();
// Waits until the server's recording streams have stayed the same, and not none, for stableMs
// (each of the monitor's start-up scroll steps restarts its capture, and under load
// a restart can take a second); false after limitMs.
bool WaitForSteadyCapture(const std::map<std::string, std::string>& pulse, int stableMs,
                          int limitMs);
// Plays a sound file into that server with paplay; true when it played.
bool PlayFile(const std::map<std::string, std::string>& pulse, const std::string& path);
// 16-bit mono 44.1 kHz WAV: half a second of silence, the tones one after another, silence.
std::string ToneFile(const std::vector<int>& frequencies, double toneSeconds);

}  // namespace pagora::test
