/*
 * Runs the monitor program in a temporary directory and provides the sound that the live tests
 * feed it. ScratchMonitor sets up the directory, its files and the environment; MonitorProcess
 * then starts the copy there and turns its end into an exit code and error text. The remaining
 * functions read the sound server's client settings, wait until its capture streams settle, and
 * write and play a tone file. A ScratchMonitor has to outlive the process started from it, because
 * its destructor deletes the directory.
 */
#include "tests/monitor/window/MonitorProcess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/Scrambler.h"
#include "common/synth/ToneSynthesizer.h"

namespace pagora::test {
namespace fs = std::filesystem;

// mkdtemp replaces the six X in place, hence the writable buffer, and creates the directory for
// its owner alone. A test that starts the program as another user has to widen the permissions
// itself.
ScratchMonitor::ScratchMonitor(const std::string& pagoraPath) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pagora-monitor-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    mDir = pattern;
    fs::copy_file(pagoraPath, PathOf("pagora"));
    fs::permissions(PathOf("pagora"), fs::perms::owner_all);
    fs::create_directory(PathOf("runtime"));
    // This directory serves as XDG_RUNTIME_DIR, which by convention belongs to its user with mode
    // 0700.
    fs::permissions(PathOf("runtime"), fs::perms::owner_all);
}

ScratchMonitor::~ScratchMonitor() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(mDir, ignored);
}

void ScratchMonitor::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary);
    out << bytes;
}

std::string ScratchMonitor::ReadFile(const std::string& name) const {
    // A file that does not exist reads as an empty string, so callers can poll for one that is
    // still to be written.
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool ScratchMonitor::Exists(const std::string& name) const { return fs::exists(PathOf(name)); }

void ScratchMonitor::WriteConfiguration(const std::string& plainText) const {
    WriteFile("SMSConfig1.dat", Scrambled(plainText));
    WriteFile("SMSConfig2.dat", "plan");
}

void ScratchMonitor::WriteFakeSender() const {
    // $$ is the shell's process id, so each run leaves its own pair of files. The redirection
    // creates a file before printf fills it, so a polling reader can briefly find it empty. An
    // unset variable still gives its own, empty line.
    WriteFile("pagosend",
              "#!/bin/sh\n"
              "dir=$(dirname \"$0\")\n"
              "printf '%s\\n%s\\n' \"${__MSVCRT_HEAP_SELECT-}\" \"${PAGORA_SENDER_HIDDEN-}\" "
              "> \"$dir/sender-env-$$\"\n"
              "printf '%s' \"$1\" > \"$dir/sender-arg-$$\"\n");
    fs::permissions(PathOf("pagosend"), fs::perms::owner_all);
}

std::vector<std::string> ScratchMonitor::FilesStartingWith(const std::string& prefix) const {
    std::vector<std::string> contents;
    // Directory order is unspecified, so the contents do not come back in the order the files were
    // written.
    for (const auto& entry : fs::directory_iterator(mDir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) contents.push_back(ReadFile(name));
    }
    return contents;
}

std::vector<std::string> ScratchMonitor::Environment(
    const std::map<std::string, std::string>& extra, bool keepDisplay) const {
    // Keyed by name so that a later value replaces an earlier one: first the inherited
    // environment, then the private runtime directory, then `extra`, which can override both.
    std::map<std::string, std::string> values;
    for (const std::string& text : CurrentEnvironment()) {
        const auto equals = text.find('=');
        if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    if (!keepDisplay) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            values.erase(name);
        }
    }
    values["XDG_RUNTIME_DIR"] = PathOf("runtime");
    for (const auto& [name, value] : extra) values[name] = value;
    std::vector<std::string> environment;
    for (const auto& [name, value] : values) environment.push_back(name + "=" + value);
    return environment;
}

namespace {

// Builds the argument list with the program last, so a launcher in `prefix` receives the program
// as its final argument.
std::vector<std::string> WithPrefix(std::vector<std::string> prefix, const std::string& program) {
    prefix.push_back(program);
    return prefix;
}

}  // namespace

MonitorProcess::MonitorProcess(const std::string& program,
                               const std::vector<std::string>& environment,
                               const std::string& errorFile, const std::vector<std::string>& prefix)
    : ChildProcess({.argv = WithPrefix(prefix, program),
                    .environment = environment,
                    .directory = fs::path(program).parent_path().string(),
                    .errorFile = errorFile}) {}

ProcessResult MonitorProcess::Wait(int limitMs) {
    const ChildOutcome outcome = ChildProcess::Wait(std::chrono::milliseconds(limitMs));
    ProcessResult result;
    // Follows the shell's convention for signals: 9 becomes 137. An unfinished child leaves the -1
    // of ProcessResult.
    if (outcome.finished) result.exitCode = outcome.signalled ? 128 + outcome.code : outcome.code;
    result.standardError = outcome.errors;
    return result;
}

// An unset variable and an unreadable client.env both give an empty map, by which the live tests
// decide to skip.
std::map<std::string, std::string> PulseEnvironment() {
    std::map<std::string, std::string> values;
    const char* dir = std::getenv("MONITOR_PULSE_DIR");
    if (dir == nullptr) return values;
    std::ifstream in(std::string(dir) + "/client.env");
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

namespace {

// Puts NAME='value' in front of the command, so the shell sets the variables for that command
// alone.
std::string WithPulse(const std::map<std::string, std::string>& pulse, std::string command) {
    for (const auto& [name, value] : pulse) command = name + "='" + value + "' " + command;
    return command;
}

}  // namespace

bool WaitForSteadyCapture(const std::map<std::string, std::string>& pulse, int stableMs,
                          int limitMs) {
    using Clock = std::chrono::steady_clock;
    const std::string command = WithPulse(pulse, "pactl list short source-outputs");
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    // The listing names each stream by its index; a restarted capture gets a new one.
    std::string steady;
    auto since = Clock::now();
    while (Clock::now() < deadline) {
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char chunk[1024];
            for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
                output.append(chunk, got);
            }
            pclose(pipe);
        }
        // An empty listing restarts the time as well, so a failed pactl or a server without
        // streams never counts as steady. With stableMs 3000, a change after 2.9 s starts the full
        // 3 s again.
        if (output.empty() || output != steady) {
            steady = output;
            since = Clock::now();
        } else if (Clock::now() - since >= std::chrono::milliseconds(stableMs)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool PlayFile(const std::map<std::string, std::string>& pulse, const std::string& path) {
    // Blocks until paplay has ended; a status other than 0 counts as not played.
    return std::system(WithPulse(pulse, "paplay '" + path + "'").c_str()) == 0;
}

std::string ToneFile(const std::vector<int>& frequencies, double toneSeconds) {
    constexpr int kRate = 44100;
    // Half a second is 22050 zero samples, and the resize below adds as many at the end. With
    // toneSeconds 0.3 the synthesizer is given a length of 13230 samples.
    std::vector<std::int16_t> samples(kRate / 2, 0);
    const ToneSequence tones(kRate, frequencies, static_cast<std::int64_t>(toneSeconds * kRate));
    for (double v : tones.Samples()) samples.push_back(ToPcm16(16000.0 / 32767.0 * v));
    samples.resize(samples.size() + kRate / 2, 0);
    return Wav16(samples, kRate);
}

}  // namespace pagora::test
