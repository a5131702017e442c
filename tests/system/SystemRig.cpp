/*
 * Takes a radio alarm through real processes: a tone file played into a sound server is heard by
 * the monitor, which starts pagosend, which sends to a fake phone that records the PDUs. The
 * processes find one another through the scratch directory and through variables that Environment
 * gathers from mPulse and mPhonePath at the moment a process starts. A running monitor therefore
 * sees no later change of these, so sound server, configuration and phone have to be in place
 * before StartMonitor. Results are read back from files: journal, run logs, PDUs and fault calls.
 */
#include "tests/system/SystemRig.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace pagora::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// In TOML a [[group.person]] belongs to the [[group]] above it, so the order of the blocks
// matters. "Süd" leads to "Zug 2" and its one person, which makes one alarm for it one PDU.
std::string ChainConfiguration() {
    return R"([detector]
frequency_tolerance = 60
minimum_frequency = 300
hits_per_tone = 2
sequence_timeout_ms = 5000
peaks_examined = 8
magnitude_threshold = 20
hold_off_ms = 2000
cpu_high_percent = 90
cpu_low_percent = 30
restart_period_ms = 3600000

[sender]
wait_ms = 300
timeout_ms = 300
com_port = 1

[[loop]]
name = "Nord"
code = "21304"
groups = ["Zug 1"]

[[loop]]
name = "Süd"
code = "21355"
groups = ["Zug 2"]

[[group]]
name = "Zug 1"

[[group.person]]
person_id = 1
name_part1 = "Erika"
name_part2 = "Muster"
number1 = "+49 170 1111111"

[[group.person]]
person_id = 2
name_part1 = "Jörg"
name_part2 = "Beispiel"
number1 = "+49 170 3333333"

[[group]]
name = "Zug 2"

[[group.person]]
person_id = 3
name_part1 = "Aylin"
name_part2 = "Demir"
number1 = "+49 170 2222222"
)";
}

// The leading newline lets the table follow other TOML text. The extra lines come last and so
// still belong to [system.mqtt]; they must bring their own line ends.
std::string MqttTable(int port, const std::string& prefix, const std::string& more) {
    return "\n[system.mqtt]\nhost = \"127.0.0.1\"\nport = " + std::to_string(port) +
           "\ntopic_prefix = \"" + prefix + "\"\n" + more;
}

// The length byte 0C is fixed at twelve, so the digits must be twelve, without plus sign or
// blanks. "491702222222" gives the pairs 94 71 20 22 22 22, hence "0C91947120222222".
std::string DestinationField(const std::string& digits) {
    std::string field = "0C91";
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        field += digits[i + 1];
        field += digits[i];
    }
    return field;
}

// The C++ standard fixes the sequence of mt19937, so a seed gives the same bytes on every platform
// and a failing case can be repeated.
std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(generator() & 0xFF));
    return bytes;
}

SystemRig::SystemRig() : mScratch(PAGORA_BIN_DIR "/pagora") {
    for (const char* name : {"pagosend", "pagora-admin", "fake_phone"}) {
        fs::copy_file(std::string(PAGORA_BIN_DIR "/") + name, Path(name));
    }
}

// The monitor goes before the scan because it is what starts senders; one started after the scan
// would be missed.
SystemRig::~SystemRig() {
    mMonitor.reset();
    // A sender the monitor started may still run; it is ours to end.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string exe = entry.path().string() + "/exe";
        std::error_code error;
        // The full path is compared, so the sender of another rig, which runs from its own
        // directory, is left alone. An entry without a readable exe link gives an empty path and
        // does not match.
        if (fs::read_symlink(exe, error) == fs::path(Path("pagosend"))) {
            kill(std::atoi(entry.path().filename().c_str()), SIGKILL);
        }
    }
    mPhone.reset();
    StopSoundServer();
}

::testing::AssertionResult SystemRig::Configure(const std::string& toml) const {
    Write("pagora.toml", toml);
    const Outcome outcome =
        Run({"pagora-admin", "write-config", Path("pagora.toml"), "--dir", Path("")}, 30000);
    if (outcome.finished && !outcome.signalled && outcome.code == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "write-config: " << outcome.output;
}

Outcome SystemRig::Run(std::vector<std::string> argv, int limitMs,
                       const std::map<std::string, std::string>& extra) const {
    // Shared by all rigs of the test process and raised before use, so a second run never writes
    // into the output file of the first: run-1.out, then run-2.out.
    static int serial = 0;
    argv[0] = Path(argv[0]);
    Child child({.argv = argv,
                 .environment = Environment(extra),
                 .directory = Path(""),
                 .outputFile = Path("run-" + std::to_string(++serial) + ".out")});
    return child.Wait(std::chrono::milliseconds(limitMs));
}

namespace {

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

::testing::AssertionResult SystemRig::StartSoundServer() {
    if (!Shell(std::string("sh " PAGORA_PULSE_FIXTURE " start '") + Path("pulse") + "'")) {
        return ::testing::AssertionFailure() << "the sound server did not start";
    }
    // Variables of an earlier server must not survive a restart.
    mPulse.clear();
    std::ifstream in(Path("pulse/client.env"));
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        // Cut at the first equals sign, so a value may hold more of them: "A=b=c" gives A the
        // value "b=c".
        if (equals != std::string::npos) mPulse[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SystemRig::StopSoundServer() {
    // A rig that shares another's server has no pulse directory, so its destructor leaves that
    // server running.
    if (!fs::exists(Path("pulse"))) return ::testing::AssertionSuccess();
    if (Shell(std::string("sh " PAGORA_PULSE_FIXTURE " stop '") + Path("pulse") + "'")) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the sound server did not stop";
}

::testing::AssertionResult SystemRig::StartPhone(const std::vector<std::string>& options) {
    std::error_code ignored;
    // The file's existence is the sign that the phone is ready; one left by an earlier phone would
    // end the wait below too soon.
    fs::remove(Path("phone.path"), ignored);
    std::vector<std::string> argv = {Path("fake_phone"), "--path-file", Path("phone.path"),
                                     "--pdu-file", Path("phone.pdus")};
    argv.insert(argv.end(), options.begin(), options.end());
    mPhone = std::make_unique<Child>(ChildOptions{.argv = argv,
                                                  .environment = Environment({}),
                                                  .directory = Path(""),
                                                  .outputFile = Path("phone.out")});
    // The wait also ends when the phone exits, so a failed start does not cost the whole ten
    // seconds. The second check catches a phone that wrote its path and then ended.
    if (!WaitUntil([&] { return fs::exists(Path("phone.path")) || !mPhone->Running(); }, 10s) ||
        !mPhone->Running()) {
        return ::testing::AssertionFailure()
               << "the fake phone did not start: " << Read("phone.out");
    }
    std::string pty;
    std::istringstream(Read("phone.path")) >> pty;
    // A fixed name of our own, as udev's by-id link: a pty number another test takes up after
    // this phone has gone must not pass for it.
    mPhonePath = Path("modem-" + std::to_string(++mPhonesStarted));
    std::error_code error;
    fs::create_symlink(pty, mPhonePath, error);
    if (error) return ::testing::AssertionFailure() << "no link to " << pty << ": " << error;
    return ::testing::AssertionSuccess();
}

void SystemRig::KillPhone() {
    if (mPhone) mPhone->Kill();
    std::error_code ignored;
    fs::remove(mPhonePath, ignored);  // unplugged: its link goes with it
}

// Reads the file as it is now, so a test that counts PDUs first waits for the run's end in the
// journal.
std::vector<std::string> SystemRig::Pdus() const {
    std::vector<std::string> pdus;
    std::istringstream in(Read("phone.pdus"));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) pdus.push_back(line);
    }
    return pdus;
}

::testing::AssertionResult SystemRig::StartMonitor(
    const std::map<std::string, std::string>& extra) {
    mMonitor = std::make_unique<Child>(ChildOptions{.argv = {Path("pagora")},
                                                    .environment = Environment(extra),
                                                    .directory = Path(""),
                                                    .outputFile = Path("monitor.stderr")});
    auto result = WaitForSteadyCapture(30000);
    if (!result) return result;
    // The wait above is given the server's variables and not the process, so the process is
    // checked on its own.
    if (!mMonitor->Running()) {
        return ::testing::AssertionFailure() << "the monitor ended: " << MonitorErrors();
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SystemRig::WaitForSteadyCapture(int limitMs) const {
    // The qualifier is needed: inside the class the plain name finds this member, not the free
    // function.
    if (test::WaitForSteadyCapture(mPulse, 3000, limitMs)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the monitor's capture did not settle at the server; "
                                         << "its errors: " << MonitorErrors();
}

::testing::AssertionResult SystemRig::MakeAlarm(const std::string& loop) {
    // A loop's file is made once and kept, even if Configure is called again with other tones. The
    // number is the map's size before the insertion: alarm-0.wav, then alarm-1.wav.
    if (mAlarmFiles.count(loop) == 0) {
        const std::string file = "alarm-" + std::to_string(mAlarmFiles.size()) + ".wav";
        const Outcome made = Run(
            {"pagora-admin", "tones", loop, "--dir", Path(""), "-o", Path(file), "--repeat", "2"},
            30000);
        if (!made.finished || made.code != 0) {
            return ::testing::AssertionFailure() << "tones " << loop << ": " << made.output;
        }
        mAlarmFiles.emplace(loop, Path(file));
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SystemRig::PlayAlarm(const std::string& loop) {
    auto made = MakeAlarm(loop);
    if (!made) return made;
    return PlaySound(mAlarmFiles.at(loop));
}

::testing::AssertionResult SystemRig::PlaySound(const std::string& path) const {
    if (PlayFile(mPulse, path)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "paplay failed for " << path;
}

std::vector<std::string> SystemRig::RunLogs() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path(""))) {
        const std::string name = entry.path().filename().string();
        // The length check comes first because size() - 4 would wrap around for a shorter name and
        // substr would throw.
        if (entry.is_regular_file() && name.size() > 4 && name.substr(name.size() - 4) == ".log") {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());  // named by their start time
    return names;
}

std::vector<std::string> SystemRig::Lines(const std::string& name) const {
    std::vector<std::string> lines;
    const std::string text = Read(name);
    std::size_t start = 0;
    // Empty lines are kept, unlike in Pdus: "a\r\n\r\nb" gives "a", "" and "b", the last from the
    // check after the loop. A final CR LF adds no empty line.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string> SystemRig::Environment(
    const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> values = mPulse;
    // Must come before the phone is added, while an empty map still means that no sound server is
    // known.
    if (values.empty()) values["PAGORA_AUDIO_DEVICE"] = "pagora_no_such_pcm";
    if (!mPhonePath.empty() && mPhoneInEnvironment) values["PAGORA_COM_DEVICE"] = mPhonePath;
    // Last, so that a test's own variables win over those of the rig.
    for (const auto& [name, value] : extra) values[name] = value;
    return mScratch.Environment(values);
}

std::string SystemRig::FaultCommandTable(const std::string& extraKeys) const {
    // printf repeats its format, ending each argument with a NUL. The shell's process number $$
    // keeps calls apart, and the rename shows FaultCalls a record only once it is fully written.
    Write("fault.sh", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + Path("fault-part-") +
                          "$$\" && mv \"" + Path("fault-part-") + "$$\" \"" + Path("fault-call-") +
                          "$$\"\n");
    ::chmod(Path("fault.sh").c_str(), 0755);
    return "\n[system]\non_failure = \"" + Path("fault.sh") + "\"\n" + extraKeys;
}

// The arguments "a" and "b" come back as "a|b|". The calls stand in directory order, which need
// not be the order in which they were made.
std::vector<std::string> SystemRig::FaultCalls() const {
    std::vector<std::string> calls;
    for (const auto& entry : fs::directory_iterator(Path(""))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("fault-call-", 0) != 0) continue;
        std::string call = Read(name);
        std::replace(call.begin(), call.end(), '\0', '|');
        calls.push_back(call);
    }
    return calls;
}

}  // namespace pagora::test
