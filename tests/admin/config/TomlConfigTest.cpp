#include "admin/config/TomlConfig.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <ctime>
#include <filesystem>
#include <sstream>

#include "admin/config/ConfigFiles.h"
#include "common/Cp1252.h"
#include "common/FormatConstants.h"
#include "tests/admin/AdminFixtures.h"
#include "tests/admin/AdminTestSupport.h"

namespace pagora {
namespace {

using test::kExampleToml;
using test::kSettingsToml;

struct Refusal {
    std::string what;
    std::string toml;
    std::string expected;  // part of the one-sentence message
};

std::string WithSetting(const std::string& from, const std::string& to) {
    std::string toml = kSettingsToml;
    toml.replace(toml.find(from), from.size(), to);
    return toml;
}

std::string Loop(const std::string& name, const std::string& tones = "[1060]") {
    return "\n[[loop]]\nname = \"" + name + "\"\ntones = " + tones + "\n";
}

// A name byte that the digit table at name position `at` turns into 0.
std::string ZeroAtNamePosition(std::size_t at) {
    for (std::size_t i = at;; ++i) {
        const int digit = DigitTable(static_cast<int>(i));
        if (digit != 0) return std::string(i, 'A') + static_cast<char>(256 - digit);
    }
}

// A tone list of one frequency that differs for each i below 1000.
// Two tones, each pair of loops apart by more than the tolerance (60 Hz) in at least one.
std::string DistinctTone(int i) {
    return "[" + std::to_string(300 + 61 * (i / 50)) + ", " + std::to_string(300 + 61 * (i % 50)) +
           "]";
}

std::string Group(const std::string& name, const std::string& body = "") {
    return "\n[[group]]\nname = \"" + name + "\"\n" + body;
}

std::string Person(const std::string& number) {
    return "\n[[group.person]]\nperson_id = 1\nname_part1 = \"Erika\"\nnumber1 = \"" + number +
           "\"\n";
}

// The settings take lines 1 to 16 (see kSettingsToml); entries appended start at line 17.
std::vector<Refusal> Refusals() {
    std::vector<Refusal> cases = {
        {"empty loop name", kSettingsToml + Loop(""),
         "config.toml:19: Eine Schleife hat einen leeren Namen"},
        {"hash in a name", kSettingsToml + Loop("Nord#2"), "Schleife 'Nord#2' enthält '#'"},
        {"control character", kSettingsToml + Loop("Nord\\t"), "enthält ein Steuerzeichen"},
        {"test marker", kSettingsToml + Loop("TEST_TEST"), "Schleife 'TEST_TEST' ließe"},
        // Scrambled, these names are "--help" and "--version", which pagosend answers itself.
        {"name the sender takes for --help", kSettingsToml + Loop("+(hbkl"),
         "Schleife '+(hbkl' kann dem Sender nicht übergeben werden (er hielte ihn für --help)"},
        {"name the sender takes for --version", kSettingsToml + Loop("+(vbqoblj"),
         "Schleife '+(vbqoblj' kann dem Sender nicht übergeben werden"},
        {"two loops of one name", kSettingsToml + Loop("Nord") + Loop("Nord"),
         "config.toml:23: Zwei Schleifen heißen 'Nord'"},
        {"two groups of one name", kSettingsToml + Group("Zug") + Group("Zug"),
         "config.toml:22: Zwei Gruppen heißen 'Zug'"},
        {"empty group name", kSettingsToml + Group(""), "Eine Gruppe hat einen leeren Namen"},
        {"eleven tones",
         kSettingsToml + Loop("Lang", "[1060,1160,1270,1400,1530,1670,1830,2000,2200,2400,1060]"),
         "Schleife 'Lang' hat 11 Töne"},
        {"hits per tone 0", WithSetting("hits_per_tone = 2", "hits_per_tone = 0"),
         "config.toml:4: 'hits_per_tone' = 0 liegt außerhalb von 1 bis 5"},
        {"hits per tone 6", WithSetting("hits_per_tone = 2", "hits_per_tone = 6"),
         "'hits_per_tone' = 6 liegt außerhalb von 1 bis 5"},
        {"negative hold-off", WithSetting("hold_off_ms = 60000", "hold_off_ms = -1"),
         "config.toml:8: 'hold_off_ms' = -1 ist zu klein (mindestens 0)"},
        {"negative wait", WithSetting("wait_ms = 6000", "wait_ms = -5"),
         "config.toml:14: 'wait_ms' = -5 ist zu klein (mindestens 0)"},
        {"negative time-out", WithSetting("\ntimeout_ms = 5000", "\ntimeout_ms = -1"),
         "config.toml:15: 'timeout_ms' = -1 ist zu klein (mindestens 0)"},
        {"port 0", WithSetting("com_port = 1", "com_port = 0"),
         "config.toml:16: 'com_port' = 0 ist zu klein (mindestens 1)"},
        {"magnitude threshold 0",
         WithSetting("magnitude_threshold = 20", "magnitude_threshold = 0"),
         "config.toml:7: 'magnitude_threshold' = 0 ist zu klein (mindestens 1)"},
        {"restart period 0", WithSetting("restart_period_ms = 3600000", "restart_period_ms = 0"),
         "config.toml:11: 'restart_period_ms' = 0 ist zu klein (mindestens 1000)"},
        {"restart period 999",
         WithSetting("restart_period_ms = 3600000", "restart_period_ms = 999"),
         "'restart_period_ms' = 999 ist zu klein (mindestens 1000)"},
        {"integer beyond 32 bits",
         WithSetting("magnitude_threshold = 20", "magnitude_threshold = 2147483648"),
         "[detector]: 'magnitude_threshold' = 2147483648 passt nicht in eine 32-Bit-Zahl"},
        {"missing setting", WithSetting("com_port = 1\n", ""), "'com_port' fehlt"},
        {"unknown setting", WithSetting("com_port = 1", "com_port = 1\nbaud = 9600"),
         "[sender]: unbekannter Schlüssel 'baud'"},
        {"code digits as tones", kSettingsToml + Loop("Nord", "[2, 1, 3, 4, 5]"),
         "config.toml:20: Schleife 'Nord', Ton 1: 2 Hz liegt unter 'minimum_frequency' (300 Hz) "
         "und wird nie erkannt. Ist der fünfstellige Code gemeint, schreiben Sie code = \"21345\""},
        {"tone below the minimum", kSettingsToml + Loop("Nord", "[1060, 250]"),
         "Schleife 'Nord', Ton 2: 250 Hz liegt unter 'minimum_frequency'"},
        {"alternative frequency 0", kSettingsToml + Loop("Nord", "[[1060, 0]]"),
         "Schleife 'Nord', Ton 1: 0 Hz liegt unter"},
        {"tone above 4000 Hz", kSettingsToml + Loop("Nord", "[1060, 10600]"),
         "Schleife 'Nord', Ton 2: 10600 Hz liegt über 4000 Hz und wird nie erkannt. Ist der "
         "fünfstellige Code gemeint, schreiben Sie code = \"12345\""},
        {"tone that is no number", kSettingsToml + Loop("Nord", "[\"1060\"]"),
         "config.toml:20: Schleife 'Nord': Ton 1 = \"1060\" muss eine Frequenz in Hz oder "
         "[Frequenz, Ausweichfrequenz] sein."},
        {"tone in kHz", kSettingsToml + Loop("Nord", "[1060, 1.16]"),
         "config.toml:20: Schleife 'Nord': Ton 2 = 1.16 ist keine Frequenz in ganzen Hz. Sind "
         "kHz gemeint? Frequenzen stehen in Hz: 1160 statt 1.16."},
        {"alternative frequency in kHz", kSettingsToml + Loop("Nord", "[[1060, 2.6]]"),
         "Schleife 'Nord': Ton 1 = 2.6 ist keine Frequenz in ganzen Hz. Sind kHz gemeint? "
         "Frequenzen stehen in Hz: 2600 statt 2.6."},
        {"two loops of one code",
         kSettingsToml + "[[loop]]\nname = \"Nord\"\ncode = \"21534\"\n" +
             "[[loop]]\nname = \"Süd\"\ncode = \"21534\"\n",
         "config.toml:22: Die Schleifen 'Nord' und 'Süd' haben dieselben Töne (Code 21534): "
         "jede Alarmierung löste beide aus."},
        {"two loops of the same tones",
         kSettingsToml + Loop("A", "[1060, [1160, 2600]]") + Loop("B", "[1060, 1270]") +
             Loop("C", "[1060, [1160, 2600]]"),
         "config.toml:28: Die Schleifen 'A' und 'C' haben dieselben Töne (Töne 1060, "
         "1160/2600 Hz)"},
        // A code sent on an alternative frequency, or within the tolerance of another, is heard
        // as the other loop's code too.
        {"an alternative frequency makes one code of two",
         kSettingsToml + Loop("A", "[1060, [1160, 2600]]") + Loop("B", "[1060, 2600]"),
         "config.toml:24: Die Schleifen 'A' und 'B' teilen sich einen Code (Töne 1060, "
         "1160/2600 Hz und Code 11; Haupt- oder Ausweichfrequenz, Toleranz 60 Hz): "
         "eine Alarmierung löste beide aus."},
        {"alternatives of both meet",
         kSettingsToml + Loop("A", "[[1060, 1400], 1160]") + Loop("B", "[[1270, 1400], 1160]"),
         "config.toml:24: Die Schleifen 'A' und 'B' teilen sich einen Code"},
        {"within the tolerance",
         kSettingsToml + "[[loop]]\nname = \"Nord\"\ncode = \"21534\"\n" +
             Loop("Süd", "[1160, 1060, 1530, 1270, 1450]"),
         "config.toml:23: Die Schleifen 'Nord' und 'Süd' teilen sich einen Code (Code 21534 und "
         "Töne 1160, 1060, 1530, 1270, 1450 Hz"},
        {"code and tones in one loop",
         kSettingsToml + "[[loop]]\nname = \"Nord\"\ncode = \"21304\"\ntones = [1060]\n",
         "config.toml:19: Schleife 'Nord': 'code' und 'tones' schließen einander aus"},
        {"code with a letter", kSettingsToml + "[[loop]]\nname = \"Nord\"\ncode = \"2130A\"\n",
         "config.toml:19: Schleife 'Nord': 'code' = \"2130A\" ist kein ZVEI-Code"},
        {"code that is a number", kSettingsToml + "[[loop]]\nname = \"Nord\"\ncode = 21304\n",
         "'code' muss ein Text wie \"21534\" sein"},
        {"eleven digits", kSettingsToml + "[[loop]]\nname = \"Nord\"\ncode = \"12345678901\"\n",
         "Schleife 'Nord' hat 11 Töne"},
        {"group that does not exist",
         kSettingsToml +
             "[[loop]]\nname = \"Nord\"\ncode = \"21304\"\ngroups = [\n  \"Zug 1\",\n  "
             "\"Atemschuz\",\n]\n" +
             Group("Zug 1") + Group("Atemschutz"),
         "config.toml:22: Schleife 'Nord': die Gruppe 'Atemschuz' gibt es nicht (angelegt: Zug "
         "1, Atemschutz)"},
        {"group in a configuration without groups",
         kSettingsToml + "[[loop]]\nname = \"Nord\"\ngroups = [\"Zug\"]\n",
         "die Gruppe 'Zug' gibt es nicht (es ist keine Gruppe angelegt)"},
        {"number with letters", kSettingsToml + Group("Zug") + Person("0171-ABC"),
         "config.toml:24: Gruppe 'Zug', Person 1 (Erika): die Nummer '0171-ABC' enthält "
         "Buchstaben"},
        {"number with another sign", kSettingsToml + Group("Zug") + Person("0171*5"),
         "die Nummer '0171*5' enthält das Zeichen '*'"},
        {"(0) after the country code", kSettingsToml + Group("Zug") + Person("+49 (0)160 5556667"),
         "config.toml:24: Gruppe 'Zug', Person 1 (Erika): die Nummer '+49 (0)160 5556667' hat "
         "\"(0)\" nach der Ländervorwahl; die 0 wird dort nicht gewählt. Lassen Sie sie weg: "
         "'+49 160 5556667'."},
        {"second number checked too",
         kSettingsToml + Group("Zug") + Person("0171 1") + "number2 = \"01 7x\"\n",
         "die Nummer '01 7x' enthält Buchstaben"},
        {"character without a Windows-1252 form", kSettingsToml + Loop("Ωmega"),
         "nicht darstellen kann"},
        {"date-time with an offset",
         kSettingsToml + Group("Zug",
                               "periods = [[2026-01-01T00:00:00+01:00, "
                               "2026-12-31T23:59:59]]\n"),
         "Gruppe 'Zug': 'periods[0]' hat eine Zeitzonenangabe"},
        {"window bound that is a date-time",
         kSettingsToml + Group("Zug", "daily_windows = [[2026-01-01T06:00:00, 22:00:00]]\n"),
         "'daily_windows[0]' muss eine Uhrzeit wie 06:00:00 sein"},
        {"unknown weekday", kSettingsToml + Group("Zug", "weekdays = [\"mo\"]\n"),
         "'weekdays' enthält etwas anderes als"},
        {"broken TOML", kSettingsToml + "[[loop]\n", "config.toml:17: kein gültiges TOML"},
        {"siren pair below the band",
         kSettingsToml + "[[double_tone]]\nname = \"Tief\"\ntones = [250, 1240]\n",
         "config.toml:19: [[double_tone]] 'Tief': die Töne müssen zwischen 300 und 3000 Hz liegen "
         "(250 und 1240 Hz)."},
        {"siren pair above the band",
         kSettingsToml + "[[double_tone]]\nname = \"Hoch\"\ntones = [675, 3100]\n",
         "config.toml:19: [[double_tone]] 'Hoch': die Töne müssen zwischen 300 und 3000 Hz"},
        {"siren pair too close to another",
         kSettingsToml + "[[double_tone]]\nname = \"Feuer 2\"\ntones = [1235, 680]\n",
         "config.toml:19: die Sirenensignale 'Feueralarm' (675 + 1240 Hz) und 'Feuer 2' (1235 + "
         "680 Hz) liegen näher beieinander als ihre Toleranzen"},
        {"siren pairs close under a wide tolerance",
         WithSetting("restart_period_ms = 3600000",
                     "restart_period_ms = 3600000\ndouble_tone_tolerance_hz = 30") +
             "[[double_tone]]\nname = \"Regional\"\ntones = [700, 1280]\n",
         "config.toml:20: die Sirenensignale 'Feueralarm' (675 + 1240 Hz) und 'Regional'"},
        {"siren tolerance too wide",
         WithSetting("restart_period_ms = 3600000",
                     "restart_period_ms = 3600000\ndouble_tone_tolerance_hz = 60"),
         "config.toml:12: 'double_tone_tolerance_hz' muss von 0 bis 50 Hz sein"},
        {"unknown silent signal",
         kSettingsToml + "[[loop]]\nname = \"Sirene\"\ncode = \"21304\"\ndouble_tone = true\n"
                         "silent_signals = [\"Probe\"]\n",
         "config.toml:21: Schleife 'Sirene': das Sirenensignal 'Probe' in 'silent_signals' gibt es "
         "nicht (bekannt: Feueralarm, Warnung der Bevölkerung, Katastrophenalarm, Entwarnung, "
         "ABC-Alarm, Probealarm)."},
        {"silent signals of a loop that does not wait",
         kSettingsToml + "[[loop]]\nname = \"Sirene\"\ncode = \"21304\"\n"
                         "silent_signals = [\"Probealarm\"]\n",
         "config.toml:20: Schleife 'Sirene': 'silent_signals' gilt nur mit 'double_tone = true'."},
    };
    // A byte the scrambler turns into 0 at its place in the name: the sender would get the name
    // cut short.
    const std::string cut = Cp1252ToUtf8(ZeroAtNamePosition(3));
    cases.push_back({"name the sender would receive cut short", kSettingsToml + Loop(cut),
                     "kann nicht an den Sender übergeben werden"});
    std::string many = kSettingsToml;
    // Each loop its own tone: two loops of one code would be a mistake of their own.
    for (int i = 0; i < 1000; ++i) many += Loop(std::to_string(i) + "L", DistinctTone(i));
    cases.push_back({"1000 loops", many, "Es gibt 1000 Schleifen; möglich sind höchstens 999"});
    std::string longText = kSettingsToml;
    for (int i = 0; i < 700; ++i) {
        longText += Loop(std::string(90, 'x') + std::to_string(i), DistinctTone(i));
    }
    cases.push_back({"text beyond the scrambler", longText, "der Monitor liest höchstens 65535"});
    return cases;
}

// One mistake, one sentence: the many-mistakes form below adds nothing to it.
TEST(WriteConfigTest, RefusesWithOneSentenceAndLeavesTheOldFiles) {
    for (const Refusal& refusal : Refusals()) {
        SCOPED_TRACE(refusal.what);
        test::ScratchDirectory dir;
        test::WriteFile(dir / "SMSConfig1.dat", "old monitor file");
        test::WriteFile(dir / "SMSConfig2.dat", "old plan");
        try {
            WriteConfigFiles(ParseAdminToml(refusal.toml, "config.toml"), dir.Path());
            ADD_FAILURE() << "accepted";
        } catch (const AdminError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(refusal.expected), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        EXPECT_EQ(test::ReadFile(dir / "SMSConfig1.dat"), "old monitor file");
        EXPECT_EQ(test::ReadFile(dir / "SMSConfig2.dat"), "old plan");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
    }
}

// The parser stops at the first mistake of its syntax; what it says is told in German, with what
// to type instead.
TEST(WriteConfigTest, SyntaxMistakesAreToldInGerman) {
    const Refusal cases[] = {
        {"text without quotes", kSettingsToml + "[[loop]]\nname = Nord\n",
         "config.toml:18: kein gültiges TOML: ein Text steht ohne Anführungszeichen; Texte gehören "
         "in \"…\" (name = \"Nord\")."},
        {"phone number as a number",
         kSettingsToml + Group("Zug") + "[[group.person]]\nperson_id = 1\nnumber1 = 0170123\n",
         "config.toml:22: kein gültiges TOML: eine Zahl beginnt mit 0; eine Telefonnummer gehört "
         "in Anführungszeichen"},
        {"a key twice", WithSetting("com_port = 1", "com_port = 1\ncom_port = 2"),
         "config.toml:17: kein gültiges TOML: 'com_port' steht zweimal in derselben Tabelle"},
        {"a table twice", kSettingsToml + "[sender]\n",
         "config.toml:17: kein gültiges TOML: die Tabelle [sender] steht zweimal in der Datei"},
        {"[loop] and [[loop]]", kSettingsToml + "[loop]\nname = \"A\"\n[[loop]]\nname = \"B\"\n",
         "config.toml:19: kein gültiges TOML: 'loop' steht einmal als [loop] und einmal als "
         "[[loop]]"},
        {"decimal comma", WithSetting("hold_off_ms = 60000", "hold_off_ms = 60,5"),
         "config.toml:8: kein gültiges TOML: nach dem Wert steht ein Komma"},
        {"time without seconds", kSettingsToml + Group("Zug", "daily_windows = [[06:00, 22:00]]\n"),
         "config.toml:20: kein gültiges TOML: eine Uhrzeit ist unvollständig"},
        {"unclosed list", kSettingsToml + Loop("Nord", "[1060, 1160"),
         "kein gültiges TOML: eine Liste [ … ] ist nicht geschlossen"},
        {"unclosed header", kSettingsToml + "[[loop]\n",
         "config.toml:17: kein gültiges TOML: eine "
         "Überschrift ist nicht geschlossen"},
        {"backslash in a text", kSettingsToml + Loop("C:\\pagora"),
         "ein \\ in einem Text in \"…\" leitet ein Sonderzeichen ein"},
        {"Latin-1 instead of UTF-8",
         kSettingsToml + Loop("S\xFC"
                              "d"),
         "die Datei ist nicht in UTF-8 gespeichert"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ParseAdminToml(c.toml, "config.toml");
            ADD_FAILURE() << "accepted";
        } catch (const AdminError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
            // Nothing of the parser's own English.
            for (const char* english : {"parsing", "expected", "saw", "Error"}) {
                EXPECT_EQ(message.find(english), std::string::npos) << message;
            }
        }
    }
}

// Every mistake of a file in one go, in the order of its lines, each said once; a value that
// could not be read is not judged again by the rules. Nothing is written.
TEST(WriteConfigTest, NamesEveryMistakeOfTheFileAtOnce) {
    test::ScratchDirectory dir;
    const std::string toml =
        WithSetting("hits_per_tone = 2", "hits_per_tone = \"2\"") +  // line 4
        "[[loop]]\nname = \"Nord\"\ncode = \"21534\"\ngroups = [\"Zug\"]\nfarbe = \"rot\"\n" +
        "[[loop]]\nname = \"Süd\"\ncode = \"21534\"\ngroups = [\"Atemschuz\"]\n" +
        "[[loop]]\nname = \"Ost\"\ntones = [1.06, 1160]\n" +
        "[[group]]\nname = \"Zug\"\n[[group.person]]\nperson_id = 1\nnumber1 = \"0171-ABC\"\n" +
        "[system]\ncolour = 1\n";
    test::WriteFile(dir / "config.toml", toml);
    const test::CommandResult result = test::Run(
        test::Admin() + " write-config " + (dir / "config.toml") + " --dir " + dir.Path(), dir);
    EXPECT_EQ(result.exitCode, 2);
    const std::string file = dir / "config.toml";
    const std::vector<std::string> expected = {
        file + ":4: [detector]: 'hits_per_tone' muss eine ganze Zahl sein.",
        file + ":21: Schleife 'Nord': unbekannter Schlüssel 'farbe'.",
        file + ":24: Die Schleifen 'Nord' und 'Süd' haben dieselben Töne (Code 21534)",
        file + ":25: Schleife 'Süd': die Gruppe 'Atemschuz' gibt es nicht (angelegt: Zug).",
        file +
            ":28: Schleife 'Ost': Ton 1 = 1.06 ist keine Frequenz in ganzen Hz. Sind kHz "
            "gemeint? Frequenzen stehen in Hz: 1060 statt 1.06.",
        file + ":33: Gruppe 'Zug', Person 1: die Nummer '0171-ABC' enthält Buchstaben",
        file + ":35: [system]: unbekannter Schlüssel 'colour'.",
        "7 Fehler in " + file + "; es wurde nichts geschrieben.",
    };
    std::istringstream lines(result.err);
    std::string line;
    for (const std::string& part : expected) {
        ASSERT_TRUE(std::getline(lines, line)) << result.err;
        EXPECT_EQ(line.rfind(part, 0), 0u) << line;
    }
    EXPECT_FALSE(std::getline(lines, line)) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "SMSConfig1.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir / "SMSConfig2.dat"));
}

struct Warning {
    std::string what;
    std::string toml;
    std::vector<std::string> expected;  // each a part of one warning, in order
};

// A configuration that draws no warning: the cases below each add one mistake to it.
const std::string kCleanLoop = "[[loop]]\nname = \"Nord\"\ncode = \"21304\"\ngroups = [\"Zug\"]\n";

std::string CleanGroup(const std::string& body = "") {
    return Group("Zug", body) + Person("0171 1");
}

TEST(WriteConfigTest, WarnsOfWhatWorksButIsLikelyNotMeant) {
    // 15 June 2026, noon, local time.
    std::tm noon{};
    noon.tm_year = 126;
    noon.tm_mon = 5;
    noon.tm_mday = 15;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const std::time_t now = std::mktime(&noon);
    const std::vector<Warning> cases = {
        {"nothing to warn of", kSettingsToml + kCleanLoop + CleanGroup(), {}},
        {"person without an enabled number",
         kSettingsToml + kCleanLoop + CleanGroup() +
             "\n[[group.person]]\nperson_id = 2\nname_part1 = \"Jörg\"\nname_part2 = \"B\"\n"
             "number1 = \"0171 2\"\nuse_number1 = false\n",
         {"config.toml:31: Gruppe 'Zug', Person 2 (Jörg B) hat keine eingeschaltete Nummer und "
          "bekommt keine SMS."}},
        {"person without any number",
         kSettingsToml + kCleanLoop + Group("Zug") + Person(""),
         {"Gruppe 'Zug', Person 1 (Erika) hat keine eingeschaltete Nummer"}},
        {"group in no loop",
         kSettingsToml + kCleanLoop + CleanGroup() + Group("Reserve"),
         {"config.toml:31: Gruppe 'Reserve' gehört zu keiner Schleife und wird nie alarmiert."}},
        {"period that has ended",
         kSettingsToml + kCleanLoop +
             CleanGroup("periods = [[2026-01-01T00:00:00, 2026-06-15T11:59:59]]\n"),
         {"config.toml:24: Gruppe 'Zug', Zeitraum 1 endete am 15.06.2026"}},
        {"period that ends within 30 days",
         kSettingsToml + kCleanLoop +
             CleanGroup("periods = [[2026-01-01T00:00:00, 2026-12-31T00:00:00],\n"
                        "           [2026-01-01T00:00:00, 2026-07-15T11:59:59]]\n"),
         {"config.toml:25: Gruppe 'Zug', Zeitraum 2 endet schon am 15.07.2026"}},
        {"period that ends in more than 30 days",
         kSettingsToml + kCleanLoop +
             CleanGroup("periods = [[2026-01-01T00:00:00, 2026-07-15T12:00:00]]\n"),
         {}},
        {"short wait",
         WithSetting("wait_ms = 6000", "wait_ms = 300") + kCleanLoop + CleanGroup(),
         {"config.toml:14: 'wait_ms' = 300 liegt unter 3000"}},
        {"wait of 3000 ms",
         WithSetting("wait_ms = 6000", "wait_ms = 3000") + kCleanLoop + CleanGroup(),
         {}},
        {"neighbouring tones that share a frequency",
         kSettingsToml +
             "[[loop]]\nname = \"Süd\"\ntones = [1160, 1060, 1270, [1530, 2600], [1530, 2600]]\n"
             "groups = [\"Zug\"]\n" +
             CleanGroup(),
         {"config.toml:19: Schleife 'Süd': Ton 4 und Ton 5 teilen sich 1530 Hz (Toleranz 60 Hz)"}},
        {"within the tolerance, by the alternative",
         kSettingsToml +
             "[[loop]]\nname = \"Ost\"\ntones = [1400, [1160, 1459], 1060]\n"
             "groups = [\"Zug\"]\n" +
             CleanGroup(),
         {"Schleife 'Ost': Ton 1 und Ton 2 teilen sich 1400 Hz"}},
        {"the repeat tone shares nothing",
         kSettingsToml + "[[loop]]\nname = \"Süd\"\ncode = \"21355\"\ngroups = [\"Zug\"]\n" +
             CleanGroup(),
         {}},
    };
    for (const Warning& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> warnings =
            ValidateConfig(ParseAdminToml(c.toml, "config.toml"), now);
        ASSERT_EQ(warnings.size(), c.expected.size()) << (warnings.empty() ? "" : warnings[0]);
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_NE(warnings[i].find(c.expected[i]), std::string::npos) << warnings[i];
            EXPECT_EQ(warnings[i].find('\n'), std::string::npos) << warnings[i];
        }
    }
}

TEST(WriteConfigTest, WarningsGoToStandardErrorAndTheFilesAreWritten) {
    test::ScratchDirectory dir;
    test::WriteFile(dir / "config.toml", WithSetting("wait_ms = 6000", "wait_ms = 300") +
                                             kCleanLoop + CleanGroup() + Group("Reserve"));
    const test::CommandResult result = test::Run(
        test::Admin() + " write-config " + (dir / "config.toml") + " --dir " + dir.Path(), dir);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "Warnung: " + (dir / "config.toml") +
                              ":14: 'wait_ms' = 300 liegt unter 3000; bestätigt das Netz eine "
                              "SMS später, steht im Protokoll \"Keine Bestätigung\", obwohl sie "
                              "ankam.\nWarnung: " +
                              (dir / "config.toml") +
                              ":31: Gruppe 'Reserve' gehört zu keiner Schleife und wird nie "
                              "alarmiert.\n");
    // The last word is what the programs will work with.
    EXPECT_EQ(result.out, "1 Schleife, 2 Gruppen, 1 Person \u2192 " + dir.Path() +
                              " (SMSConfig1.dat, SMSConfig2.dat, PagoraSystem.toml)\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "SMSConfig1.dat"));
    EXPECT_TRUE(std::filesystem::exists(dir / "SMSConfig2.dat"));
}

// A com_device that does not exist (yet) is written all the same, with a warning per device
// that names its line; devices that exist and the plan's port in a pattern are taken into
// account.
TEST(WriteConfigTest, WarnsOfAComDeviceThatDoesNotExist) {
    test::ScratchDirectory dir;
    const std::string there = dir / "ttyPAGORA1";
    test::WriteFile(there, "");
    const std::string missing = dir / "ttyPAGORA7";
    const std::string sentence =
        ", das es auf diesem Rechner nicht gibt; \xC3\xBC"
        "ber dieses Modem geht keine SMS, bis es "
        "angesteckt oder sein Ger\xC3\xA4t eingetragen ist (ls /dev/serial/by-id/).\n";
    const std::string before = kSettingsToml + kCleanLoop + CleanGroup();
    // The line of the [system] table's first key, and the one after it.
    const auto line = [&](int offset) {
        return ":" + std::to_string(std::count(before.begin(), before.end(), '\n') + 2 + offset) +
               ": ";
    };
    struct Case {
        const char* what;
        std::string system;    // the [system] table
        std::string warnings;  // standard error after the file name
    };
    const Case cases[] = {
        {"one device, missing", "[system]\ncom_device = \"" + missing + "\"\n",
         line(0) + "'com_device' nennt " + missing + sentence},
        {"one of two missing",
         "[system]\ncom_device = [\n  \"" + there + "\",\n  \"" + missing + "\",\n]\n",
         line(2) + "'com_device' nennt " + missing + sentence},
        {"a pattern with the port", "[system]\ncom_device = \"" + dir / "ttyPAGORA%d" + "\"\n", ""},
        {"the port's device missing", "[system]\ncom_device = \"" + dir / "ttyPAGORA%d7" + "\"\n",
         line(0) + "'com_device' nennt " + dir / "ttyPAGORA17" + sentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(dir / "config.toml", before + c.system);
        const test::CommandResult result = test::Run(
            test::Admin() + " write-config " + (dir / "config.toml") + " --dir " + dir.Path(), dir);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err,
                  c.warnings.empty() ? "" : "Warnung: " + (dir / "config.toml") + c.warnings);
        EXPECT_TRUE(std::filesystem::exists(dir / "SMSConfig1.dat"));
    }
}

TEST(TomlConfigTest, LeftOutKeysTakeTheirDefaults) {
    const AdminConfig config = ParseAdminToml(kSettingsToml + R"(
[[loop]]
name = "Nord"
[[group]]
name = "Zug"
[[group.person]]
person_id = 3
number1 = "0170 1"
)",
                                              "config.toml");
    ASSERT_EQ(config.loops.size(), 1u);
    EXPECT_TRUE(config.loops[0].tones.empty());
    EXPECT_TRUE(config.loops[0].groups.empty());
    ASSERT_EQ(config.groups.size(), 1u);
    const AdminGroup& group = config.groups[0];
    EXPECT_TRUE(group.active);
    EXPECT_EQ(group.weekdays, (std::array<bool, 7>{true, true, true, true, true, true, true}));
    EXPECT_TRUE(group.periods.empty());
    EXPECT_TRUE(group.dailyWindows.empty());
    ASSERT_EQ(group.persons.size(), 1u);
    EXPECT_TRUE(group.persons[0].useNumber1);   // number given
    EXPECT_FALSE(group.persons[0].useNumber2);  // number empty
    EXPECT_EQ(group.persons[0].namePart1, "");
}

TEST(TomlConfigTest, ReadsTextsAsWindows1252AndDatesWithTheirStatus) {
    const AdminConfig config = ParseAdminToml(kExampleToml, "example.toml");
    ASSERT_EQ(config.loops.size(), 3u);
    EXPECT_EQ(config.loops[2].name,
              "S\xFC"
              "d \x80");
    EXPECT_EQ(config.loops[0].tones[2], (AdminTone{1270, 2600}));
    EXPECT_EQ(config.loops[0].tones[1], (AdminTone{1160, std::nullopt}));
    const AdminGroup& group = config.groups[0];
    EXPECT_EQ(group.weekdays, (std::array<bool, 7>{true, false, true, false, false, false, true}));
    ASSERT_EQ(group.periods.size(), 2u);
    EXPECT_EQ(group.periods[0].end,
              (AdminDate{AdminDate::Status::Valid, {2026, 12, 31, 23, 59, 59}}));
    EXPECT_EQ(group.periods[1].start.status, AdminDate::Status::Null);
    EXPECT_EQ(group.periods[1].end.status, AdminDate::Status::Invalid);
    EXPECT_EQ(group.persons[0].remark, "Zugf\xFChrerin \"E\" \\ 1");
    EXPECT_FALSE(config.groups[1].active);
}

TEST(TomlConfigTest, LoopsWhoseTonesAreACodesArePrintedAsTheCode) {
    const AdminConfig config = ParseAdminToml(kSettingsToml + R"(
[[loop]]
name = "Süd"
code = "21355"
[[loop]]
name = "In Hz"
tones = [1160, 1060, 1270, 1530, 2600]
[[loop]]
name = "Mit Ausweichfrequenz"
tones = [1160, [1060, 2600]]
[[loop]]
name = "Kein Code"
tones = [1160, 1160]
)",
                                              "config.toml");
    ASSERT_EQ(config.loops.size(), 4u);
    EXPECT_EQ(config.loops[0].tones, (std::vector<AdminTone>{{1160, std::nullopt},
                                                             {1060, std::nullopt},
                                                             {1270, std::nullopt},
                                                             {1530, std::nullopt},
                                                             {2600, std::nullopt}}));
    const std::string printed = FormatAdminToml(config);
    EXPECT_NE(printed.find("name = \"Süd\"\ncode = \"21355\"\ngroups = []\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("name = \"In Hz\"\ncode = \"21355\"\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("tones = [1160, [1060, 2600]]"), std::string::npos) << printed;
    EXPECT_NE(printed.find("tones = [1160, 1160]"), std::string::npos) << printed;
    EXPECT_EQ(ParseAdminToml(printed, "printed.toml"), config) << printed;
}

TEST(TomlConfigTest, PrintedFormReadsBackToTheSameConfiguration) {
    AdminConfig config = ParseAdminToml(kExampleToml, "example.toml");
    // Texts that need escapes in TOML, and no weekday at all.
    config.groups[1].weekdays.fill(false);
    config.groups[1].persons.push_back({-5, "Tab\there", "", "back\\slash", "", "", false, true});
    // Functions and a re-alarm rule, with words that need quotes.
    config.groups[0].persons[0].functions = {"AGT", "Maschinist \"M\"", "Führung"};
    config.loops[0].reAlarm = {
        "", 3, 6, {{"AGT", 4}, {"Maschinist \"M\"", 1}}, {"Führung"}, {"Zug 1", "Führung"}};
    const std::string printed = FormatAdminToml(config);
    EXPECT_EQ(ParseAdminToml(printed, "printed.toml"), config) << printed;
}

}  // namespace
}  // namespace pagora
