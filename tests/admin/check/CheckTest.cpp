// pagora-admin check against the fake phone on a real pseudo-terminal and the private sound
// server: it passes on a ready installation and names each fault of the files and the modem.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "admin/check/Checklist.h"
#include "admin/config/ConfigFiles.h"
#include "admin/config/TomlConfig.h"
#include "plan/PlanWriter.h"
#include "tests/admin/AdminFixtures.h"
#include "tests/admin/AdminTestSupport.h"
#include "tests/support/BerlinTime.h"
#include "tests/support/FakePhone.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using test::FakePhone;
using test::FakePhoneOptions;
using test::PhoneReply;
using test::ScratchDirectory;

// Runs pagora-admin against a freshly written installation and a simulated phone, and compares the
// German lines of its report, its fault count and its exit code with what each situation calls
// for. Most tests build an Installation, which turns the TOML text below into files through
// write-config, then start a FakePhone and pass its terminal path to Check, which runs the program
// in a shell. Tests of the replies, the test alarms and the sirens call the check functions
// directly and read the text a Checklist wrote to a string stream. The phone must exist before the
// check starts and outlive it, since its path goes in through the environment or the settings
// file.
const std::string kCheckToml = test::kSettingsToml + R"(
[[loop]]
name = "Nord"
tones = [1060, 1160, 1270, 1400, 1530]
groups = ["Zug 1"]

[[group]]
name = "Zug 1"

[[group.person]]
person_id = 7
name_part1 = "Erika"
name_part2 = "Muster"
number1 = "+49 170 1234567"
)";

// An installation whose files pass, in its own directory.
struct Installation {
    // Appends extraToml to the base text, whose last table is [[group.person]]: a bare key put
    // first would land in that person, so each addition has to open its own table. The files come
    // from the real write-config, and both SMSConfig files then get mode 0640, because a file
    // others can read is itself a fault of the check.
    explicit Installation(const std::string& extraToml = {}) {
        test::WriteFile(dir / "config.toml", kCheckToml + extraToml);
        // The captured stdout.txt and stderr.txt land in the installation's own directory, next to
        // the files under test.
        const test::CommandResult written = test::Run(
            test::Admin() + " write-config " + (dir / "config.toml") + " --dir " + dir.Path(), dir);
        // A fatal assertion cannot be used in a constructor, so a refused configuration is
        // recorded as a failure here and the test still runs on.
        EXPECT_EQ(written.exitCode, 0) << written.err;
        ::chmod((dir / "SMSConfig1.dat").c_str(), 0640);
        ::chmod((dir / "SMSConfig2.dat").c_str(), 0640);
    }
    // Runs the check with the modem at device and the given sound device.
    test::CommandResult Check(const std::string& device, const std::string& sound = "null",
                              const std::string& environment = {}) const {
        // The environment text must come first. With "env $(cat file)" the shell expands the words
        // and env takes them, together with the two assignments behind them, as variables of the
        // program; without it the assignments are the shell's own prefix to the command. The
        // single quotes keep a device list with commas and spaces in one word, so a device name
        // must not contain such a quote. One second of sound keeps each run short.
        return test::Run(environment + " PAGORA_COM_DEVICE='" + device + "' PAGORA_AUDIO_DEVICE='" +
                             sound + "' " + test::Admin() + " check --sound-seconds 1 --dir " +
                             dir.Path(),
                         dir);
    }
    // Holds config.toml, the files made from it and the captured output. Tests reach in to change
    // modes, overwrite or remove files between two runs of the check.
    ScratchDirectory dir;
};

// A plain substring search, so an expected text may be just the beginning of a line or a piece
// from its middle.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One way a modem can be unready: the options that make the fake phone behave so, and the text the
// report must then contain.
struct ModemCase {
    const char* name;
    FakePhoneOptions options;
    const char* fault;  // the line that names it
};

// Starts from the default options, with which the phone passes the check, and changes what the
// case is about, so the expected fault has a single cause. The parameter is a plain function
// pointer: lambdas without captures convert to it, others do not compile.
FakePhoneOptions With(void (*change)(FakePhoneOptions&)) {
    FakePhoneOptions options;
    change(options);
    return options;
}

// Each case must end with exit code 1, its own fault line and the closing "nicht bereit". The last
// expectation looks for "AT+CPIN=" with the equals sign, which enters a PIN; the query "AT+CPIN?"
// is sent as part of the check and does not match.
TEST(CheckTest, NamesEachFaultOfTheModem) {
    const ModemCase cases[] = {
        {"silent", With([](FakePhoneOptions& o) { o.reply = PhoneReply::Silent; }),
         "[FEHLER]  Antwort auf AT: keine Antwort"},
        {"unregistered", With([](FakePhoneOptions& o) { o.registration = 2; }),
         "[FEHLER]  Netz (AT+CREG?): nicht eingebucht, sucht ein Netz"},
        {"registration denied", With([](FakePhoneOptions& o) { o.registration = 3; }),
         "[FEHLER]  Netz (AT+CREG?): Einbuchung abgelehnt"},
        {"wants PIN", With([](FakePhoneOptions& o) { o.simPin = "4711"; }),
         "[FEHLER]  SIM-Karte (AT+CPIN?): verlangt die PIN, aber keine PIN-Datei"},
        {"wants PUK", With([](FakePhoneOptions& o) { o.simWantsPuk = true; }),
         "[FEHLER]  SIM-Karte (AT+CPIN?): gesperrt, verlangt die PUK"},
        {"no signal", With([](FakePhoneOptions& o) { o.signalQuality = 99; }),
         "[FEHLER]  Signal (AT+CSQ): kein Signal messbar"},
        {"no SMS centre", With([](FakePhoneOptions& o) { o.serviceCentre = ""; }),
         "[FEHLER]  SMS-Zentrale (AT+CSCA?): keine SMS-Zentrale eingestellt"},
    };
    // One installation serves all cases, as they differ in the phone alone.
    Installation installation;
    for (const ModemCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new phone for each case, so Received() holds the commands of this run and no state of
        // an earlier case, such as a SIM's, carries over.
        FakePhone phone(c.options);
        const test::CommandResult result = installation.Check(phone.SlavePath());
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_TRUE(Has(result.out, c.fault)) << result.out;
        EXPECT_TRUE(Has(result.out, "Ergebnis: nicht bereit")) << result.out;
        // Asked, never answered for the SIM: the check itself enters no PIN.
        EXPECT_FALSE(Has(phone.Received(), "AT+CPIN=")) << phone.Received();
    }
}

// Covers the two faults found before any command is sent: the device does not exist, or another
// process holds its lock.
TEST(CheckTest, NamesAMissingAndABusyModemDevice) {
    Installation installation;
    const test::CommandResult missing = installation.Check("/dev/pagora-no-such-modem");
    EXPECT_EQ(missing.exitCode, 1);
    // With a single modem the report speaks of "COM-Port 1"; the numbered "Modem 1" wording
    // belongs to a list of several.
    EXPECT_TRUE(Has(missing.out, "[FEHLER]  COM-Port 1 → /dev/pagora-no-such-modem: fehlt"))
        << missing.out;

    FakePhone phone;
    // The lock taken next belongs to this open file description, so the check, which opens the
    // device for itself, collides with it. O_NOCTTY keeps the pseudo-terminal from becoming the
    // test's controlling terminal, and O_CLOEXEC keeps the locked descriptor from passing to the
    // program the shell starts.
    const int holder = ::open(phone.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);  // as a running pagosend holds it
    // Has to run while holder is still open: closing it releases the lock, and the device would
    // then count as free.
    const test::CommandResult busy = installation.Check(phone.SlavePath());
    ::close(holder);
    EXPECT_EQ(busy.exitCode, 1);
    EXPECT_TRUE(Has(busy.out, ": belegt: ein anderes Programm")) << busy.out;
    // Not even a first "AT" may arrive, because a command sent into a port in use would mix with
    // the dialogue of the program that owns it.
    EXPECT_FALSE(Has(phone.Received(), "AT")) << phone.Received();
}

// Counts occurrences by searching again one character after each hit, so overlapping ones count
// too: "aa" is found twice in "aaa". The marks counted here, such as "[FEHLER]", cannot overlap
// themselves, so for them the result is the plain number.
int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The lines of one modem that answers everything as a ready phone does.
std::vector<std::string> ReadyModemLines(int number, const std::string& device) {
    // The number is the modem's place in the configured list, starting at 1. The blanks after "[
    // OK ]" are part of the report's column layout and have to match exactly.
    const std::string modem = "[ OK ]    Modem " + std::to_string(number);
    // Only the first line carries the arrow and the device; the others follow the modem's number
    // with a colon. The -73 dBm is what a signal quality of 20 converts to.
    return {modem + " → " + device + ": vorhanden und geöffnet",
            modem + ": Antwort auf AT: OK",
            modem + ": SIM-Karte (AT+CPIN?): bereit",
            modem + ": Netz (AT+CREG?): im Heimatnetz eingebucht",
            modem + ": Signal (AT+CSQ): -73 dBm",
            modem + ": SMS-Zentrale (AT+CSCA?): +491710760000"};
}

// Two modems, named in the settings file as a list: each gets its own lines.
TEST(CheckTest, ChecksEachModemOfTheList) {
    FakePhone first;
    FakePhone second;
    // The list goes into the settings through com_device in a [system] table of its own. Both
    // phones are declared before it, because their terminal paths are known only once they exist.
    Installation installation("\n[system]\ncom_device = [\"" + first.SlavePath() + "\", \"" +
                              second.SlavePath() + "\"]\n");
    const test::CommandResult result = installation.Check("");
    std::vector<std::string> lines = ReadyModemLines(1, first.SlavePath());
    for (const std::string& line : ReadyModemLines(2, second.SlavePath())) lines.push_back(line);
    // Each line is looked for on its own, so the order of the two modems' lines in the report is
    // not fixed here.
    for (const std::string& line : lines) EXPECT_TRUE(Has(result.out, line)) << line;
    // Counts faults of modems alone; a fault elsewhere in the report, for example of the sound,
    // does not decide this test.
    EXPECT_EQ(Count(result.out, "[FEHLER]  Modem"), 0) << result.out;
    // The wording for a single modem must not appear once the modems are a list.
    EXPECT_FALSE(Has(result.out, "COM-Port 1 →")) << result.out;
}

// A fault of one modem is named with its number, the other is still checked, and the result
// counts the faults of all (named in the environment, separated by commas).
TEST(CheckTest, NamesTheFaultyOneOfTwoModems) {
    FakePhone ready;
    FakePhoneOptions unregistered;
    unregistered.registration = 2;
    // Registration 2 is the state the report words as "nicht eingebucht, sucht ein Netz"; the
    // phone otherwise answers like a ready one.
    FakePhone searching(unregistered);
    const std::string missing = "/dev/pagora-no-such-modem";
    struct Case {
        const char* name;
        std::string devices;             // PAGORA_COM_DEVICE
        std::vector<std::string> lines;  // each in the output
        // The number of lines that begin with "[FEHLER]  Modem", which leaves out faults of files
        // or sound.
        int modemFaults;
    };
    // The missing device keeps its place in the list: the working phone behind it is still
    // reported as Modem 2, with its full set of lines.
    std::vector<std::string> missingFirst = {"[FEHLER]  Modem 1 → " + missing + ": fehlt"};
    for (const std::string& line : ReadyModemLines(2, ready.SlavePath())) {
        missingFirst.push_back(line);
    }
    // In the last case the third entry is spelled "/dev/../" plus the path of the first. It names
    // the same device because "/dev/.." is the root, so comparing the strings would miss it. The
    // missing second entry and this repeated third one make the two faults. That case also has
    // blanks after its commas, which must not become part of a name.
    const Case cases[] = {
        {"the first one missing", missing + "," + ready.SlavePath(), missingFirst, 1},
        {"the second one not registered",
         ready.SlavePath() + "," + searching.SlavePath(),
         {"[ OK ]    Modem 1: Netz (AT+CREG?): im Heimatnetz eingebucht",
          "[FEHLER]  Modem 2: Netz (AT+CREG?): nicht eingebucht, sucht ein Netz",
          "[ OK ]    Modem 2: SMS-Zentrale (AT+CSCA?): +491710760000"},
         1},
        {"one device under two names",
         ready.SlavePath() + ", " + missing + ", /dev/../" + ready.SlavePath(),
         {"[ OK ]    Modem 1: Antwort auf AT: OK", "[FEHLER]  Modem 2 → " + missing + ": fehlt",
          "[FEHLER]  Modem 3 → /dev/../" + ready.SlavePath() +
              ": dasselbe Gerät wie Modem 1: jedes Modem gehört nur einmal in com_device"},
         2},
    };
    Installation installation;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::CommandResult result = installation.Check(c.devices);
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        for (const std::string& line : c.lines) EXPECT_TRUE(Has(result.out, line)) << line;
        EXPECT_EQ(Count(result.out, "[FEHLER]  Modem"), c.modemFaults) << result.out;
        // The expected total is counted from the report itself, so the test needs no fixed number:
        // with one modem fault and one fault elsewhere the last line has to say "2 Fehler".
        EXPECT_TRUE(Has(result.out, "Ergebnis: nicht bereit, " +
                                        std::to_string(Count(result.out, "[FEHLER]")) + " Fehler"))
            << result.out;
    }
}

// Damages one installation in three steps, with a check after each. The order matters, as a step
// leaves its damage unless a later one repairs it: the faulty plan of the second step is still
// there in the third.
TEST(CheckTest, NamesFaultsOfTheFiles) {
    Installation installation;
    FakePhone phone;
    ::chmod((installation.dir / "SMSConfig2.dat").c_str(), 0644);
    test::CommandResult result = installation.Check(phone.SlavePath());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Has(result.out, "SMSConfig2.dat ist für andere lesbar (Rechte 0644)"))
        << result.out;

    // A plan whose loop names a group it does not hold.
    AdminConfig config = ParseAdminToml(kCheckToml, "check.toml");
    // Takes the same configuration the installation was written from and adds to its first loop,
    // Nord, a group that has no entry. The plan then goes straight to SMSConfig2.dat, past
    // write-config.
    AlarmPlan plan = ToPlan(config);
    plan.loops[0].groupNames.push_back("Atemschuz");
    // Writing to an existing file keeps its mode, still 0644 from the step before. Without the
    // chmod that follows, the earlier permission fault would remain beside the one meant here.
    test::WriteFile(installation.dir / "SMSConfig2.dat", WritePlan(plan));
    ::chmod((installation.dir / "SMSConfig2.dat").c_str(), 0640);
    result = installation.Check(phone.SlavePath());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Has(result.out,
                    "[FEHLER]  Gruppen der Schleifen: Schleife 'Nord' nennt die "
                    "Gruppe 'Atemschuz', die es nicht gibt"))
        << result.out;

    // Takes away the other file of the pair; only the line about it is expected by name, as the
    // plan's fault is still present.
    std::filesystem::remove(installation.dir / "SMSConfig1.dat");
    result = installation.Check(phone.SlavePath());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Has(result.out, "SMSConfig1.dat fehlt")) << result.out;
}

// A SIM that takes the PIN of the settings' file is ready, as a run finds it; one that does not
// take it is a fault that says to put the right PIN into the file. The PIN is never shown.
TEST(CheckTest, ASimThatTakesThePinOfItsFileIsReady) {
    ScratchDirectory pinDir;
    // The PIN ends with a newline, as an editor leaves it. The first case expects the SIM to take
    // it, so the newline must not be sent as part of the PIN.
    test::WriteFile(pinDir / "sim.pin", "4711\n");
    ::chmod((pinDir / "sim.pin").c_str(), 0600);
    // The settings hold the path of the PIN file, not the PIN, so the file can be changed between
    // runs without writing the configuration again.
    Installation installation("\n[system]\nsim_pin_file = \"" + (pinDir / "sim.pin") + "\"\n");
    struct Case {
        const char* name;
        const char* simPin;  // what the SIM waits for
        const char* line;
    };
    const std::string file = pinDir / "sim.pin";
    // The file holds the same PIN in both cases and the SIM's own differs. In the second case the
    // SIM waits for 1234, is offered 4711 and refuses it, which must become a fault that names the
    // file.
    const Case cases[] = {
        {"the right PIN", "4711", "[ OK ]    SIM-Karte (AT+CPIN?): bereit, nimmt die PIN aus "},
        {"a wrong PIN", "1234",
         "[FEHLER]  SIM-Karte (AT+CPIN?): verlangt die PIN und nimmt die aus "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePhoneOptions options;
        options.simPin = c.simPin;
        // A fresh phone per case gives a SIM that is still locked and an empty record of received
        // commands.
        FakePhone phone(options);
        const test::CommandResult result = installation.Check(phone.SlavePath());
        // Both expected lines break off just before the path, so adding it proves that the report
        // names the file to correct.
        EXPECT_TRUE(Has(result.out, c.line + file)) << result.out;
        // Neither the PIN from the file nor the one the SIM wanted may appear, whichever of the
        // two was right.
        EXPECT_FALSE(Has(result.out, "4711")) << result.out;
        EXPECT_FALSE(Has(result.out, "1234")) << result.out;
        // With a PIN file configured the check does enter the PIN, in contrast to the case without
        // one, where "AT+CPIN=" must not be sent.
        EXPECT_TRUE(Has(phone.Received(), "AT+CPIN=")) << phone.Received();
    }

    ::chmod((pinDir / "sim.pin").c_str(), 0644);
    // The SIM would accept the PIN in the file, so the fault expected now comes from the file's
    // mode 0644 alone.
    FakePhoneOptions options;
    options.simPin = "4711";
    FakePhone phone(options);
    const test::CommandResult open = installation.Check(phone.SlavePath());
    // The reason from reading the PIN file is joined to the SIM's line, so the fault appears in
    // one place with its cause.
    EXPECT_TRUE(Has(open.out, "[FEHLER]  SIM-Karte (AT+CPIN?): verlangt die PIN; Die PIN-Datei"))
        << open.out;
    EXPECT_TRUE(Has(open.out, "hat die Rechte 0644")) << open.out;
}

// Every FEHLER says what to do about it.
TEST(CheckTest, EachFaultSaysWhatToDo) {
    struct Case {
        const char* name;
        std::string modem;
        const char* sound;
        std::string line;  // the FEHLER line, up to its remedy
    };
    FakePhoneOptions silentOptions;
    silentOptions.reply = PhoneReply::Silent;
    FakePhone silent(silentOptions);
    FakePhone ready;
    // Each case breaks one thing and keeps the other in order: a ready phone with an unknown sound
    // device, or the "null" sound device with an absent or silent modem. The expected text runs
    // from the fault through to the advice.
    const Case cases[] = {
        {"a sound device that is not there", ready.SlavePath(), "pagora-no-such-device",
         "[FEHLER]  Tonquelle 'pagora-no-such-device': gibt es nicht: 'audio_device' in "
         "[system] nennt kein Aufnahmegerät dieses Rechners: 'arecord -L' zeigt die Geräte"},
        {"a modem that is not there", "/dev/pagora-no-such-modem", "null",
         "[FEHLER]  COM-Port 1 → /dev/pagora-no-such-modem: fehlt: Modem anstecken oder in "
         "'com_device' das Gerät des Modems eintragen"},
        {"a silent phone", silent.SlavePath(), "null",
         "[FEHLER]  Antwort auf AT: keine Antwort in 5000 ms: Modem, USB-Kabel und "
         "Stromversorgung prüfen"},
    };
    Installation installation;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both devices come from the case, so a sound fault and a modem fault pass through the
        // same run and the same expectations.
        const test::CommandResult result = installation.Check(c.modem, c.sound);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(Has(result.out, c.line)) << result.out;
    }
}

// The expected values follow -113 + 2 * quality: 20 gives -113 + 40 = -73, and 31, the top of the
// scale, gives -51. The value 99 stands for an unknown signal and -1 is below the range, so both
// have no dBm value instead of a wrong one.
TEST(CheckTest, SignalQualityInDbm) {
    EXPECT_EQ(SignalDbm(0), -113);
    EXPECT_EQ(SignalDbm(20), -73);
    EXPECT_EQ(SignalDbm(31), -51);
    EXPECT_EQ(SignalDbm(99), std::nullopt);
    EXPECT_EQ(SignalDbm(-1), std::nullopt);
}

// The whole installation ready: files, sound from the private sound server while a tone plays,
// and a working phone.
TEST(CheckTest, PassesOnAReadyInstallation) {
    Installation installation;
    const std::string pulse = installation.dir / "pulse";
    // The sound server gets its own directory inside the installation and is started first, since
    // the player and the check both need the client settings it leaves there.
    ASSERT_EQ(std::system((std::string(PAGORA_PULSE_FIXTURE) + " start " + pulse).c_str()), 0);
    // Stays unexpanded here. Each shell that runs a command containing it reads client.env and
    // splits it into separate NAME=value words for env.
    const std::string environment = "$(cat " + pulse + "/client.env)";
    const std::string tone = installation.dir / "tone.wav";
    ASSERT_EQ(std::system(
                  ("sox -n -r 44100 -c 1 -b 16 " + tone + " synth 30 sine 1000 vol 0.3 2>/dev/null")
                      .c_str()),
              0);
    // Played in the background for longer than the check measures; stopped below.
    ASSERT_EQ(std::system(("env " + environment + " paplay " + tone + " & echo $! > " +
                           installation.dir / "paplay.pid")
                              .c_str()),
              0);
    // The tone reaches the sound server before the check listens.
    const std::string playing =
        "env " + environment + " pactl list short sink-inputs 2>/dev/null | grep -q .";
    // Succeeds as soon as the server lists one playing stream. It is a non-fatal expectation, so a
    // tone that does not arrive still leads on to the lines below that stop the player and the
    // server.
    EXPECT_TRUE(test::WaitUntil([&] { return std::system(playing.c_str()) == 0; }));
    FakePhone phone;
    const test::CommandResult result =
        installation.Check(phone.SlavePath(), "pulse", "env " + environment);
    // Player and server are stopped before the report is judged. In this expression "/" binds
    // tighter than "+", so the path of paplay.pid is put together first and then placed between
    // the pieces of the command.
    std::system(("kill $(cat " + installation.dir / "paplay.pid" + ") 2>/dev/null").c_str());
    std::system((std::string(PAGORA_PULSE_FIXTURE) + " stop " + pulse).c_str());

    // Exit code 0 is the counterpart of the 1 in the tests above: the run found no fault.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(Has(result.out, "[ OK ]    Tonquelle 'pulse': Pegel über 1 s:")) << result.out;
    EXPECT_TRUE(Has(result.out, "[ OK ]    SIM-Karte (AT+CPIN?): bereit")) << result.out;
    EXPECT_TRUE(Has(result.out, "[ OK ]    Signal (AT+CSQ): -73 dBm")) << result.out;
    EXPECT_TRUE(Has(result.out, "[ OK ]    SMS-Zentrale (AT+CSCA?): +491710760000")) << result.out;
    EXPECT_TRUE(Has(result.out, "Ergebnis: bereit")) << result.out;
    // Catches a fault in any other point of the report that the lines above do not look at.
    EXPECT_FALSE(Has(result.out, "[FEHLER]")) << result.out;
}

// The replies' points of check: told in words from the installation's files, with what the keys
// do not do; nothing where replies were never set up.
TEST(CheckTest, TheRepliesAndEachReAlarmInWords) {
    // A template with two marks in capitals, ESCALATION and ENABLED, to be replaced before use; as
    // it stands it is not valid TOML. ESCALATION sits directly before summary_groups, so a text
    // put there must end with its own newline.
    const std::string rule =
        "\n[[loop]]\nname = \"Süd\"\ncode = \"21534\"\ngroups = [\"Reserve\"]\n"
        "escalation_minutes = 3\nmin_responders = 2\nmin_functions = { AGT = 1 }\n"
        "ESCALATION"
        "summary_groups = [\"Reserve\"]\n"
        "\n[[group]]\nname = \"Reserve\"\n"
        "\n[[group.person]]\nperson_id = 8\nname_part1 = \"Max\"\nnumber1 = \"0170 2\"\n"
        "functions = [\"AGT\", \"MA\"]\n"
        "\n[system]\nincident_seconds = 60\n\n[system.replies]\nenabled = ENABLED\n";
    // The search is case-sensitive, so the lower-case escalation_minutes and enabled are passed
    // over. The lengths 10 and 7 are those of the two marks. Replacing ESCALATION with nothing
    // removes the key altogether, which gives the case with nobody to alarm.
    const auto with = [&](const std::string& escalation, const std::string& enabled) {
        std::string toml = rule;
        toml.replace(toml.find("ESCALATION"), 10, escalation);
        toml.replace(toml.find("ENABLED"), 7, enabled);
        return toml;
    };
    // Max carries both AGT and MA but is one person, hence "1 Person(en)" with one for each
    // function; Erika has none and is not counted.
    const std::string functions =
        "[ OK ]    Funktionen: 1 Person(en) mit Funktionen (AGT 1, MA 1)\n";
    struct Case {
        const char* name;
        std::string toml;
        std::string lines;
        std::string settingsTail = {};  // added to the settings file by hand after write-config
    };
    // The texts are complete and exact. The rule sets incident_seconds to 60, so its cases say 60
    // s, while the case that adds only the West rule says 90 s. West has no loop in the
    // configuration and becomes a warning, though its rule is still told in words.
    const Case cases[] = {
        {"never set up", "", ""},
        {"a rule whose loop is gone", "",
         "[ OK ]    Rückmeldungen: aus ([system.replies] enabled = false): die Alarm-SMS sagt "
         "nicht, wie man antwortet; Alarme innerhalb von 90 s sind ein Einsatz\n"
         "[ OK ]    Nachalarmierung West: nach 2 min; Rückmeldungen an Zug 1\n"
         "[WARNUNG] Nachalarmierung: Die Nachalarmierung der Schleife 'West' in den "
         "Einstellungen gehört zu keiner Schleife der Konfiguration; pagora-admin write-config "
         "schreibt sie neu.\n",
         "\n[[system.replies.rule]]\nloop = \"West\"\nescalation_minutes = 2\n"
         "summary_groups = [\"Zug 1\"]\n"},
        {"on", with("escalation_groups = [\"Zug 1\"]\n", "true"),
         "[ OK ]    Rückmeldungen: an: die Alarm-SMS sagt, wie man antwortet; eine Antwort zählt "
         "30 min nach der SMS; Alarme innerhalb von 60 s sind ein Einsatz; Landesvorwahl 49\n" +
             functions +
             "[ OK ]    Nachalarmierung Süd: nach 3 min, wenn weniger als 2 kommen oder AGT unter "
             "1: alarmiert Zug 1; Rückmeldungen an Reserve\n"},
        {"off, nobody to alarm", with("", "false"),
         "[ OK ]    Rückmeldungen: aus ([system.replies] enabled = false): die Alarm-SMS sagt "
         "nicht, wie man antwortet; Alarme innerhalb von 60 s sind ein Einsatz\n" +
             functions +
             "[ OK ]    Nachalarmierung Süd: nach 3 min; Rückmeldungen an Reserve\n"
             "[WARNUNG] Nachalarmierung: Schleife 'Süd': die Nachalarmierung zählt "
             "Rückmeldungen, aber [system.replies] enabled ist false: die Alarm-SMS sagt den "
             "Mitgliedern nicht, wie sie antworten.\n"
             "[WARNUNG] Nachalarmierung: Schleife 'Süd': 'min_responders'/'min_functions' ohne "
             "'escalation_groups': wer fehlt, wird nur gezählt, niemand nachalarmiert.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation(c.toml);
        // Opened for appending, so what write-config wrote stays in front. The stream is a
        // temporary and closes at the end of the statement, so the text is in the file before the
        // check reads it.
        if (!c.settingsTail.empty()) {
            std::ofstream(installation.dir / kSystemSettingsFileName, std::ios::app)
                << c.settingsTail;
        }
        CheckOptions options;
        options.directory = installation.dir.Path();
        std::ostringstream settings;
        Checklist settingsList(settings);
        // Runs first on the same options, but with a list of its own, so its lines do not get into
        // the text compared below.
        CheckSettings(options, settingsList);
        std::ostringstream out;
        Checklist list(out);
        CheckReplies(options, list);
        EXPECT_EQ(out.str(), c.lines);
        // Warnings are not faults: two of the cases print "[WARNUNG]" and the count still has to
        // be 0.
        EXPECT_EQ(list.Faults(), 0);
    }
}

// The test alarms check lists: when each is next due in local time, summer time included.
using CheckExpectedAlarmsTest = test::BerlinTime;

TEST_F(CheckExpectedAlarmsTest, ListsWhenEachTestAlarmIsNextDue) {
    // Weekdays count from Monday as 0, so 5 is reported as "Sa" and 6 as "So". The time is kept in
    // seconds since midnight: hour 12 becomes 43200.
    const auto entry = [](const char* loop, int weekday, int hour, int window) {
        ExpectedAlarmSettings e;
        e.loop = loop;
        e.weekdays[static_cast<std::size_t>(weekday)] = true;
        e.secondOfDay = hour * 3600;
        e.windowMinutes = window;
        return e;
    };
    struct Case {
        const char* name;
        std::time_t now;
        std::string lines;
    };
    CheckOptions options;
    options.expectedAlarms = {entry("Nord", 5, 12, 10), entry("Süd", 6, 2, 20)};
    const std::string due = "; bleibt er aus, meldet der Monitor eine Störung (test-alarm)\n";
    // The winter case is a Wednesday, so both alarms fall on the coming weekend. The second starts
    // on Saturday 28 March at 12:00 UTC, 13:00 local: Nord's 12:00 with its 10 minutes is over and
    // moves to 4 April. Süd's 02:00 does not exist on the 29th, when clocks jump from 02:00 to
    // 03:00, so 03:00 is expected.
    const Case cases[] = {
        {"in winter", test::Utc(2026, 12, 16, 10, 0),
         "[ OK ]    Probealarm der Schleife Nord: nächster Sa 19.12.2026 12:00 ± 10 min" + due +
             "[ OK ]    Probealarm der Schleife Süd: nächster So 20.12.2026 02:00 ± 20 min" + due},
        {"the night the clocks go forward", test::Utc(2026, 3, 28, 12, 0),
         "[ OK ]    Probealarm der Schleife Nord: nächster Sa 04.04.2026 12:00 ± 10 min" + due +
             "[ OK ]    Probealarm der Schleife Süd: nächster So 29.03.2026 03:00 ± 20 min" + due},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        Checklist list(out);
        // The current time is a parameter, so the dates in the expected lines do not depend on the
        // day the test runs.
        CheckExpectedAlarms(options, list, c.now);
        EXPECT_EQ(out.str(), c.lines);
        EXPECT_EQ(list.Faults(), 0);
    }
}

// A siren's loop: check says what its alarm does after the call, with the pairs it tells apart
// (an own pair among them) and its silent signals; without a siren, nothing.
TEST(CheckTest, TheSirensLoopsAreExplained) {
    CheckOptions options;
    std::ostringstream none;
    Checklist quiet(none);
    // With no siren loop configured the check must add no line at all, not even one saying so.
    CheckSirens(options, quiet);
    EXPECT_EQ(none.str(), "");

    options.doubleTone.pairs = {{"Regionalalarm", 1000, 1500}};
    // The loop's name comes first, then the signals it treats as silent, which the report has to
    // list again.
    options.doubleTone.loops = {{"Sirene", {"Probealarm"}}};
    std::ostringstream out;
    Checklist list(out);
    CheckSirens(options, list);
    const std::string text = out.str();
    // Only pieces of the text are matched, so the signals listed between the first pair and the
    // own pair are left open.
    EXPECT_NE(text.find("[ OK ]    Sirenensignale: Feueralarm 675 + 1240 Hz (±6/±10), "),
              std::string::npos)
        << text;
    // The comma before and the newline after place the own pair at the end of the list. No
    // tolerance is set for it here, so the ±8 and ±12 are the check's own figures.
    EXPECT_NE(text.find(", Regionalalarm 1000 + 1500 Hz (±8/±12)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[ OK ]    Sirene der Schleife Sirene: nach dem Ruf wartet die "
                        "Alarmierung bis 8 s auf den Doppelton (beide Töne 1,5 s lang)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ein erwarteter Probealarm zählt als gehört): Probealarm\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(list.Faults(), 0);
}

// The program lists the settings' test alarms, and write-config refuses one it could never hear.
TEST(CheckTest, TheSettingsTestAlarmsAreListedAndUnhearableOnesRefused) {
    // A name with an umlaut: the configuration holds it in Windows-1252, the settings in UTF-8.
    const std::string entry =
        "\n[[loop]]\nname = \"Süd\"\ncode = \"21534\"\ngroups = [\"Zug 1\"]\n"
        "\n[[system.expected_alarm]]\nloop = \"Süd\"\nweekdays = [\"sat\"]\ntime = 12:00:00\n";
    Installation installation(entry);
    // The modem is absent on purpose: its fault must not keep the test alarms from being listed.
    // The exit code is left out, as the run cannot be ready.
    const test::CommandResult result = installation.Check("/dev/pagora-no-such-modem");
    // This run uses the real clock, so the date is left open and only the Saturday and the time
    // are matched. The entry sets no window; the ± 10 min is what applies then.
    EXPECT_TRUE(Has(result.out, "[ OK ]    Probealarm der Schleife Süd: nächster Sa "))
        << result.out;
    EXPECT_TRUE(Has(result.out, " 12:00 ± 10 min; bleibt er aus")) << result.out;

    struct Refused {
        const char* name;
        std::string toml;
        const char* message;
    };
    // The first entry is well formed but names an unknown loop; the others break the form of the
    // table. A quoted 12:00 is a string in TOML, not a time, and must not be accepted as one.
    const Refused refused[] = {
        {"a loop the configuration lacks",
         "\n[[system.expected_alarm]]\nloop = \"West\"\nweekdays = [\"sat\"]\ntime = 12:00:00\n",
         "die Schleife 'West' gibt es in der Konfiguration nicht"},
        {"no weekday",
         "\n[[system.expected_alarm]]\nloop = \"Nord\"\nweekdays = []\ntime = 12:00:00\n",
         "'weekdays' in [[system.expected_alarm]] muss eine Liste aus"},
        {"a time in quotes",
         "\n[[system.expected_alarm]]\nloop = \"Nord\"\nweekdays = [\"sat\"]\ntime = \"12:00\"\n",
         "'time' in [[system.expected_alarm]] muss eine Uhrzeit wie 12:00:00"},
        {"an unknown key",
         "\n[[system.expected_alarm]]\nloop = \"Nord\"\nweekdays = [\"sat\"]\ntime = "
         "12:00:00\nwindow = 5\n",
         "unbekannter Schlüssel 'window' in [[system.expected_alarm]]"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        // Does not use Installation, which expects write-config to succeed. The new directory also
        // makes sure that no file of an earlier case is there.
        ScratchDirectory dir;
        test::WriteFile(dir / "config.toml", kCheckToml + r.toml);
        const test::CommandResult written = test::Run(
            test::Admin() + " write-config " + (dir / "config.toml") + " --dir " + dir.Path(), dir);
        // A refused configuration ends with 2, unlike the 1 with which check reports faults.
        EXPECT_EQ(written.exitCode, 2);
        EXPECT_TRUE(Has(written.err, r.message)) << written.err;
        // The refusal must come before anything is written, so a bad configuration does not leave
        // half an installation behind.
        EXPECT_FALSE(std::filesystem::exists(dir / "SMSConfig1.dat"));
    }
}

}  // namespace
}  // namespace pagora
