/*
 * Runs a monitor program from a scratch directory and supplies the sound it listens to.
 * ScratchMonitor lays out the directory and builds the environment strings; MonitorProcess spawns
 * a program with them, polls for its end and returns its exit code with what it wrote to standard
 * error. The free functions work on a PulseAudio server described by a client.env file: they wait
 * for a capture to settle, play a file and build the bytes of a tone file. The ScratchMonitor
 * removes its directory when it goes, so it has to outlive the process started from there.
 */
#include "tests/monitor/app/MonitorProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/Scrambler.h"

extern char** environ;

namespace pagora::test {
namespace fs = std::filesystem;

ScratchMonitor::ScratchMonitor(const std::string& pagoraPath) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so the string is a
    // usable path only after the call.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pagora-monitor-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    fs::copy_file(pagoraPath, PathOf("pagora"));
    fs::permissions(PathOf("pagora"), fs::perms::owner_all);
    fs::create_directory(PathOf("runtime"));
    fs::permissions(PathOf("runtime"), fs::perms::owner_all);
}

ScratchMonitor::~ScratchMonitor() {
    // The error_code overload keeps the destructor from throwing; what cannot be removed stays
    // behind.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

void ScratchMonitor::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary);
    out << bytes;
}

// A missing file reads as an empty string; Exists tells the two apart.
std::string ScratchMonitor::ReadFile(const std::string& name) const {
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

// The script leaves two files per run, with the shell's process id in their names so that runs do
// not overwrite each other. An unset variable gives an empty line. The argument file is written
// last, so once it exists the environment file is complete.
void ScratchMonitor::WriteFakeSender() const {
    WriteFile("pagosend",
              "#!/bin/sh\n"
              "dir=$(dirname \"$0\")\n"
              "printf '%s\\n%s\\n' \"${__MSVCRT_HEAP_SELECT-}\" \"${PAGORA_SENDER_HIDDEN-}\" "
              "> \"$dir/sender-env-$$\"\n"
              "printf '%s' \"$1\" > \"$dir/sender-arg-$$\"\n");
    fs::permissions(PathOf("pagosend"), fs::perms::owner_all);
}

// The contents come in directory order, which is unspecified; compare them without relying on it.
std::vector<std::string> ScratchMonitor::FilesStartingWith(const std::string& prefix) const {
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) contents.push_back(ReadFile(name));
    }
    return contents;
}

// Later steps win: the display variables go first, then the runtime directory is set, then extra
// is applied, so extra can override the runtime directory or bring a display back.
std::vector<std::string> ScratchMonitor::Environment(
    const std::map<std::string, std::string>& extra, bool keepDisplay) const {
    std::map<std::string, std::string> values;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        // Only the first equals sign splits, so A=b=c gives A the value b=c.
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

MonitorProcess::MonitorProcess(const std::string& program,
                               const std::vector<std::string>& environment,
                               const std::string& errorFile, const std::vector<std::string>& prefix)
    : errorFile_(errorFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The arrays only point into the caller's strings, which must stay alive until posix_spawn
    // returns. With a prefix its first word is the program run, and the monitor becomes an
    // argument of it.
    std::vector<char*> argv;
    for (const std::string& word : prefix) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string directory = fs::path(program).parent_path().string();
    // The monitor's working directory is its own, as a service unit would set it.
    const std::string cwd = fs::current_path().string();
    // The child inherits the working directory, which belongs to the whole test process, so it is
    // switched only around the spawn. Relative paths for the program or the error file would be
    // resolved against the new directory; pass absolute ones.
    fs::current_path(directory);
    const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    fs::current_path(cwd);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program);
}

MonitorProcess::~MonitorProcess() { Terminate(); }

bool MonitorProcess::Running() {
    // A status of -1 stands for a child not yet reaped. A child can be reaped once only, so its
    // status is kept and waitpid is not asked again.
    if (status_ != -1) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

// Polls every 20 ms. When the limit passes, the process is killed and exitCode keeps its default
// value; standard error is read in either case.
ProcessResult MonitorProcess::Wait(int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ProcessResult result;
    if (Running()) {
        Terminate();
    } else if (WIFEXITED(status_)) {
        result.exitCode = WEXITSTATUS(status_);
    } else {
        // The shell's convention: an end by SIGABRT, signal 6, gives 134.
        result.exitCode = 128 + WTERMSIG(status_);
    }
    std::ifstream in(errorFile_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    result.standardError = content.str();
    return result;
}

void MonitorProcess::Terminate() {
    if (!Running()) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so this blocking wait ends; it also leaves no zombie behind.
    waitpid(pid_, &status, 0);
    status_ = status;
}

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

// Puts the settings in front of the command as shell assignments, so they hold for that command
// alone. Values must not contain a single quote.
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
        // An empty listing restarts the clock each time, so having no capture never counts as
        // steady; a failed popen is treated alike.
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
    return std::system(WithPulse(pulse, "paplay '" + path + "'").c_str()) == 0;
}

// Builds a mono 16-bit WAV with half a second of silence at both ends. Two tones of one second
// give 22050 + 88200 + 22050 = 132300 samples, or 264600 data bytes.
std::string ToneFile(const std::vector<int>& frequencies, double toneSeconds) {
    constexpr int kRate = 44100;
    std::vector<std::int16_t> samples(kRate / 2, 0);
    for (int frequency : frequencies) {
        const int count = static_cast<int>(toneSeconds * kRate);
        for (int i = 0; i < count; ++i) {
            samples.push_back(static_cast<std::int16_t>(
                16000 * std::sin(2 * M_PI * frequency * (samples.size() + 0.0) / kRate)));
        }
    }
    samples.resize(samples.size() + kRate / 2, 0);
    // The bytes are copied in the host's order; WAV wants little-endian, so this needs a
    // little-endian host.
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    // The 36 is the header after its first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
    // the data chunk's head.
    std::string file = "RIFF" + u32(36 + dataBytes) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
                       u32(kRate) + u32(kRate * 2) + u16(2) + u16(16) + "data" + u32(dataBytes);
    file.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return file;
}

}  // namespace pagora::test
