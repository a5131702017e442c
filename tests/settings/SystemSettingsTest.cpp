/*
 * Follows the system settings from TOML text into SystemSettings and back. Some tests hand text
 * straight to ParseSystemSettings, round trips feed it what FormatSystemSettings wrote, and the
 * loading tests put files into a scratch directory for LoadSystemSettings and LoadSenderSettings.
 * They share one rule: refused input returns false, explains itself in the error text and leaves
 * the settings passed in as they were. Loading also depends on the process environment, so those
 * tests first assert that the variables concerned are not set.
 */
#include "settings/SystemSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

// Builds the settings a case expects. Members without a parameter keep their defaults, so
// comparing with the result also shows that the parser did not touch anything else.
SystemSettings Settings(std::string audio, std::vector<std::string> modems, std::string onFailure,
                        bool flowControl = false, std::string simPin = {}) {
    SystemSettings settings;
    settings.audioDevice = std::move(audio);
    settings.comDevices = std::move(modems);
    settings.onFailure = std::move(onFailure);
    settings.softwareFlowControl = flowControl;
    settings.simPinFile = std::move(simPin);
    return settings;
}

TEST(SystemSettingsTest, ParsesTheSystemTable) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        // Looked at only when ok is true; the refused cases leave it empty.
        SystemSettings expected;
        std::string error;  // part of the message
    };
    const Case cases[] = {
        {"empty file", "", true, {}, ""},
        {"all keys",
         "[system]\naudio_device = \"hw:1,0\"\ncom_device = \"/dev/ttyUSB%d\"\n"
         "on_failure = \"/usr/local/bin/melden\"\n",
         true, Settings("hw:1,0", {"/dev/ttyUSB%d"}, "/usr/local/bin/melden"), ""},
        {"two modems as a list",
         "[system]\ncom_device = [\n  \"/dev/serial/by-id/usb-A-if00\",\n  \"/dev/ttyUSB%d\",\n]\n",
         true, Settings("", {"/dev/serial/by-id/usb-A-if00", "/dev/ttyUSB%d"}, ""), ""},
        {"an empty text is the default port", "[system]\ncom_device = \"\"\n", true, {}, ""},
        {"unknown keys of a newer version", "[system]\nrelay_board = \"x\"\n", true, {}, ""},
        {"software flow control asked for", "[system]\nsoftware_flow_control = true\n", true,
         Settings("", {}, "", true), ""},
        {"software flow control as a text",
         "[system]\nsoftware_flow_control = \"ja\"\n",
         false,
         {},
         "PagoraSystem.toml, Zeile 2: 'software_flow_control' muss true oder false sein."},
        {"broken TOML",
         "[system]\naudio_device = \"hw\n",
         false,
         {},
         "PagoraSystem.toml, Zeile 2: "},
        {"number for a device",
         "[system]\n\ncom_device = 3\n",
         false,
         {},
         "PagoraSystem.toml, Zeile 3: 'com_device' muss ein Text in Anführungszeichen oder eine "
         "Liste solcher Texte sein."},
        {"empty list",
         "[system]\ncom_device = []\n",
         false,
         {},
         "PagoraSystem.toml, Zeile 2: 'com_device' ist eine leere Liste; sie muss mindestens ein "
         "Gerät nennen."},
        {"list with a number",
         "[system]\ncom_device = [\n  \"/dev/ttyUSB0\",\n  1,\n]\n",
         false,
         {},
         "PagoraSystem.toml, Zeile 4: 'com_device' darf nur Texte in Anführungszeichen enthalten."},
        {"list with an empty text",
         "[system]\ncom_device = [\"/dev/ttyUSB0\", \"\"]\n",
         false,
         {},
         "PagoraSystem.toml, Zeile 2: 'com_device' enthält einen leeren Text"},
        {"the same modem twice",
         "[system]\ncom_device = [\n  \"/dev/ttyUSB0\",\n  \"/dev/ttyUSB1\",\n  "
         "\"/dev/ttyUSB0\",\n]\n",
         false,
         {},
         "PagoraSystem.toml, Zeile 5: 'com_device' nennt das Gerät \"/dev/ttyUSB0\" zweimal"},
        {"system not a table", "system = 1\n", false, {}, "Zeile 1: [system] muss eine Tabelle"},
        {"the broker's TLS as a text",
         "[system]\n[system.mqtt]\ntls = \"ja\"\n",
         false,
         {},
         "PagoraSystem.toml, Zeile 3: 'tls' in [system.mqtt] muss true oder false sein."},
    };
    for (const Case& c : cases) {
        // Starting from "old" values shows both outcomes. An accepted text must replace them, so
        // that even the empty file gives defaults and not a mixture, while a refused one must
        // leave them standing.
        SystemSettings settings = Settings("old", {"old"}, "old");
        std::string error;
        EXPECT_EQ(ParseSystemSettings(c.text, "PagoraSystem.toml", settings, error), c.ok)
            << c.name;
        if (c.ok) {
            EXPECT_EQ(settings, c.expected) << c.name;
        } else {
            EXPECT_EQ(settings, Settings("old", {"old"}, "old")) << c.name << ": untouched";
            // Only a part of the message is compared. For broken TOML that is just the file and
            // the line; the full sentences are checked in SyntaxMistakesAreToldInGerman.
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        }
    }
}

TEST(SystemSettingsTest, WhatIsWrittenReadsBack) {
    struct Case {
        std::vector<std::string> modems;
        std::string line;  // how the file names them
    };
    // The form in the file follows the number of modems: none gives an empty text, one a plain
    // text and two a list. The single backslash in the second name has to be doubled in the file,
    // which makes four in the C++ literal.
    const Case cases[] = {
        {{}, "com_device = \"\"\n"},
        {{"/dev/serial/by-id/a\\b %d"}, "com_device = \"/dev/serial/by-id/a\\\\b %d\"\n"},
        {{"/dev/serial/by-id/a-if00", "/dev/ttyUSB%d"},
         "com_device = [\"/dev/serial/by-id/a-if00\", \"/dev/ttyUSB%d\"]\n"},
    };
    for (bool flowControl : {false, true}) {
        for (const Case& c : cases) {
            // Filled by position, in the order of the members. The quotation marks, the space and
            // the umlaut are there to test the escaping.
            const SystemSettings settings{"plug:\"dsnoop\"", c.modems, "/opt/pagora/störung melden",
                                          flowControl, "/etc/pagora/sim.pin"};
            const std::string text = FormatSystemSettings(settings);
            // The line break in front ties the match to the start of a line, and the one at the
            // end of c.line forbids anything after the value.
            EXPECT_NE(text.find("\n" + c.line), std::string::npos) << text;
            SystemSettings read;
            std::string error;
            ASSERT_TRUE(ParseSystemSettings(text, "f", read, error)) << error;
            EXPECT_EQ(read, settings);
        }
    }
}

// The first half is a round trip of the tolerance, the tone pairs and the loops; the second shows
// which tables the parser turns down.
TEST(SystemSettingsTest, TheSirensLoopsAndPairsReadBackAndWrongOnesAreRefused) {
    SystemSettings settings;
    const std::string plain = FormatSystemSettings(settings);
    EXPECT_EQ(plain.find("double_tone"), std::string::npos) << "nothing for other installations";
    settings.doubleTone.toleranceHz = 8;
    settings.doubleTone.pairs = {{"Regionalalarm", 1000, 1500}};
    // "Sirene" has no silent signals. It must still come back as an entry with an empty list and
    // not disappear.
    settings.doubleTone.loops = {{"Sirene Süd", {"Probealarm", "Entwarnung"}}, {"Sirene", {}}};
    SystemSettings read;
    std::string error;
    ASSERT_TRUE(ParseSystemSettings(FormatSystemSettings(settings), "f", read, error)) << error;
    EXPECT_EQ(read, settings);

    // The tones must number two and lie within 300 to 3000 Hz, so 200 fails in one case and the
    // lone 675 in another. A single text does not pass for a list in silent_signals, and a loop
    // entry needs its name.
    const struct {
        const char* table;
        const char* says;
    } refused[] = {
        {"[system.double_tone]\ntolerance_hz = 80\n", "Zeile 3: 'tolerance_hz'"},
        {"[[system.double_tone.pair]]\nname = \"X\"\ntones = [200, 1240]\n",
         "Zeile 4: 'tones' in [[system.double_tone.pair]] 'X' muss Töne von 300 bis 3000 Hz"},
        {"[[system.double_tone.pair]]\nname = \"X\"\ntones = [675]\n", "Zeile 4: 'tones'"},
        {"[[system.double_tone.loop]]\nloop = \"S\"\nsilent_signals = \"Probealarm\"\n",
         "Zeile 4: 'silent_signals'"},
        {"[[system.double_tone.loop]]\nsilent_signals = []\n", "'loop' in"},
    };
    for (const auto& c : refused) {
        SystemSettings kept;
        // The error text is shared by the passes. Without clearing it, a message left over from
        // the case before could satisfy the search below.
        error.clear();
        EXPECT_FALSE(ParseSystemSettings(std::string("[system]\n") + c.table, "f", kept, error))
            << c.table;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// The monitor reads the prefixes as write-config wrote them, and refuses what write-config
// refuses: one rule in one place.
TEST(SystemSettingsTest, PrefixesAreNormalisedAndSecretsStayOffPlainLines) {
    const auto parse = [](const std::string& table, SystemSettings& settings, std::string& error) {
        return ParseSystemSettings("[system]\n" + table, "f", settings, error);
    };
    SystemSettings settings;
    std::string error;
    // Spaces around a prefix and slashes at its end are dropped, even two in a row:
    // "pagora/nord//" becomes "pagora/nord".
    ASSERT_TRUE(
        parse("[system.mqtt]\nrole = \"standby\"\ntopic_prefix = \" pagora/sued/ \"\n"
              "primary_prefix = \"pagora/nord//\"\n",
              settings, error))
        << error;
    EXPECT_EQ(settings.outputs.mqtt.topicPrefix, "pagora/sued");
    EXPECT_EQ(settings.outputs.mqtt.primaryPrefix, "pagora/nord");

    // The rules apply to the normalised prefixes: "p/a/" becomes "p/a" and so equals the station's
    // own prefix, and " / " becomes empty and counts as missing for a standby. "+" and "#" are
    // MQTT wildcards and cannot be part of a topic that is published to; primary_prefix is checked
    // for them even when no role is set. A webhook with a token must use https, as plain http
    // would send the token readable.
    const std::pair<std::string, std::string> refused[] = {
        {"[system.mqtt]\nrole = \"standby\"\ntopic_prefix = \"p/a\"\nprimary_prefix = \"p/a/\"\n",
         "ist das eigene Themenpräfix"},
        {"[system.mqtt]\nrole = \"standby\"\nprimary_prefix = \" / \"\n",
         "braucht 'primary_prefix'"},
        {"[system.mqtt]\nprimary_prefix = \"pagora/+\"\n", "darf weder \"+\" noch \"#\""},
        {"[system.mqtt]\ntopic_prefix = \"pagora/#\"\n", "'topic_prefix' in [system.mqtt] darf"},
        {"[[system.webhook]]\nurl = \"http://x/a\"\ntoken_file = \"/t\"\n",
         "muss mit https:// beginnen"},
    };
    for (const auto& [table, part] : refused) {
        SystemSettings other;
        EXPECT_FALSE(parse(table, other, error)) << table;
        EXPECT_NE(error.find(part), std::string::npos) << table << " -> " << error;
    }
    // The same http address without a token is accepted, so the refusal above hangs on token_file
    // and not on http alone.
    EXPECT_TRUE(parse("[[system.webhook]]\nurl = \"http://x/a\"\n", settings, error)) << error;
}

TEST(SystemSettingsTest, PlainMqttIsWarnedOfOnlyThroughANetwork) {
    struct Case {
        const char* host;
        bool tls;
        bool enabled;
        bool warned;
    };
    const Case cases[] = {
        {"broker.wache.lan", false, true, true},   {"192.168.1.5", false, true, true},
        {"broker.wache.lan", true, true, false},   {"localhost", false, true, false},
        {"127.0.0.1", false, true, false},         {"::1", false, true, false},
        {"broker.wache.lan", false, false, false},
    };
    for (const Case& c : cases) {
        MqttSettings mqtt;
        mqtt.enabled = c.enabled;
        mqtt.host = c.host;
        mqtt.tls = c.tls;
        // An empty text means that there is nothing to warn of.
        EXPECT_EQ(!PlainMqttWarning(mqtt).empty(), c.warned) << c.host;
    }
}

TEST(SystemSettingsTest, SplitsTheModemsOfTheEnvironment) {
    // Commas separate the devices. Blanks and tabs around a name are cut off, but a space inside
    // one stays. Empty parts are dropped, so stray commas do no harm. A device named twice is kept
    // once, at its first place, whereas a list in the file with a repeated device is refused.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"/dev/ttyUSB%d", {"/dev/ttyUSB%d"}},
        {"/dev/serial/by-id/a b-if00", {"/dev/serial/by-id/a b-if00"}},
        {"/dev/ttyUSB0,/dev/ttyUSB1", {"/dev/ttyUSB0", "/dev/ttyUSB1"}},
        {" /dev/ttyUSB0 ,\t/dev/ttyUSB1 ", {"/dev/ttyUSB0", "/dev/ttyUSB1"}},
        {",/dev/ttyUSB0,, ,/dev/ttyUSB1,", {"/dev/ttyUSB0", "/dev/ttyUSB1"}},
        {"/dev/ttyUSB0,/dev/ttyUSB1,/dev/ttyUSB0", {"/dev/ttyUSB0", "/dev/ttyUSB1"}},
    };
    for (const auto& [text, devices] : cases) EXPECT_EQ(SplitComDevices(text), devices) << text;
}

// Sets a variable of this process for one test and restores it.
class ScopedVariable {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the constants
    // passed below do.
    ScopedVariable(const char* name, const std::string& value) : mName(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may not be
        // good after the variable is changed.
        if (const char* old = std::getenv(name)) mOld = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Runs at the end of the scope, also when an ASSERT returns from the test early, so the
    // variable does not reach later tests in this process.
    ~ScopedVariable() {
        if (mOld) {
            ::setenv(mName, mOld->c_str(), 1);
        } else {
            ::unsetenv(mName);
        }
    }
    // A copy would restore the variable a second time, possibly after someone else had set it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* mName;
    // Empty if the variable was not set before. That differs from an empty value, which is put
    // back as such.
    std::optional<std::string> mOld;
};

// The steps build on one another: the same settings object runs through all of them, and a later
// check expects values that an earlier step loaded.
TEST(SystemSettingsTest, ASenderTakesTheMonitorsSettingsBeforeTheFile) {
    // A variable already set would win over the file and spoil the first step.
    ASSERT_EQ(std::getenv(kSenderSettingsVariable), nullptr);
    test::ScratchDirectory dir;
    dir.Write(kSystemSettingsFileName, "[system]\ncom_device = \"/dev/aus-der-datei\"\n");
    SystemSettings settings;
    std::string error;
    ASSERT_TRUE(LoadSenderSettings(dir.Path(), settings, error)) << error;
    EXPECT_EQ(settings.comDevices, std::vector<std::string>{"/dev/aus-der-datei"});
    {
        // What the monitor hands over wins, even over a file broken since.
        dir.Write(kSystemSettingsFileName, "[system\n");
        // Lives until the end of this block, so the variable is gone again before the next step.
        const ScopedVariable handed(kSenderSettingsVariable,
                                    "[system]\ncom_device = [\"/dev/modem-1\", "
                                    "\"/dev/modem-2\"]\non_failure = \"/bin/x\"\n");
        ASSERT_TRUE(LoadSenderSettings(dir.Path(), settings, error)) << error;
        // The whole settings are compared: /dev/aus-der-datei from the first step must be gone,
        // not joined with the two modems handed over.
        EXPECT_EQ(settings, Settings("", {"/dev/modem-1", "/dev/modem-2"}, "/bin/x"));
    }
    {
        const ScopedVariable handed(kSenderSettingsVariable, "[system]\ncom_device = []\n");
        EXPECT_FALSE(LoadSenderSettings(dir.Path(), settings, error));
        // rfind with position 0 matches only at the start of the text. The message must begin with
        // the monitor as its source, since the faulty line is in the hand-over and not in the
        // file.
        EXPECT_EQ(error.rfind("Einstellungen des Monitors, Zeile 2: 'com_device'", 0), 0u) << error;
        EXPECT_EQ(settings.onFailure, "/bin/x") << "a refused hand-over changes nothing";
    }
    // Started by hand with the broken file: no settings, no guessed device.
    EXPECT_FALSE(LoadSenderSettings(dir.Path(), settings, error));
    // With the variable gone, the file counts again, and the message begins with its full path.
    EXPECT_EQ(error.rfind(dir.Path(kSystemSettingsFileName) + ", Zeile 1: ", 0), 0u) << error;
}

// A hand-broken settings file is told in German, with its line, like the operator's
// configuration: the parser's own English never reaches the journal or the window.
TEST(SystemSettingsTest, SyntaxMistakesAreToldInGerman) {
    struct Case {
        const char* text;
        std::string error;
    };
    const Case cases[] = {
        {"[system]\naudio_device = \"hw\n",
         "PagoraSystem.toml, Zeile 2: kein gültiges TOML: ein Text endet nicht in derselben Zeile: "
         "das schließende Anführungszeichen \" fehlt."},
        {"[system]\non_failure = /usr/local/bin/melden\n",
         "PagoraSystem.toml, Zeile 2: kein gültiges TOML: dieser Wert ist weder Zahl noch Text, "
         "true/false, Uhrzeit oder Liste; Texte gehören in Anführungszeichen (name = \"Nord\")."},
        {"[system]\naudio_device = \"a\"\n\n[system]\n",
         "PagoraSystem.toml, Zeile 4: kein gültiges TOML: die Tabelle [system] steht zweimal in "
         "der Datei; bitte zu einer zusammenfassen."},
        {"[system]\naudio_device = \"a\"\naudio_device = \"b\"\n",
         "PagoraSystem.toml, Zeile 3: kein gültiges TOML: 'audio_device' steht zweimal in "
         "derselben Tabelle; bitte einen der beiden Einträge streichen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SystemSettings settings;
        std::string error;
        EXPECT_FALSE(ParseSystemSettings(c.text, "PagoraSystem.toml", settings, error));
        // Equality, not a search: any English text from the parser added before or after the
        // sentence would fail here.
        EXPECT_EQ(error, c.error);
    }
}

TEST(SystemSettingsTest, AMissingFileGivesTheDefaultsAndADamagedOneIsRefused) {
    // The test's environment names no devices (ctest sets none for this test).
    ASSERT_EQ(std::getenv("PAGORA_AUDIO_DEVICE"), nullptr);
    // Asserted like the audio variable above, because the test expects plain defaults when there
    // is no file.
    ASSERT_EQ(std::getenv("PAGORA_COM_DEVICE"), nullptr);
    test::ScratchDirectory dir;
    // Filled beforehand so that the defaults below must have been written by the call and were not
    // simply there already.
    SystemSettings settings = Settings("old", {"old"}, "old");
    std::string error;
    // A missing file is no error: the call succeeds and resets the settings to their defaults.
    EXPECT_TRUE(LoadSystemSettings(dir.Path(), settings, error)) << error;
    EXPECT_EQ(settings, SystemSettings{});

    dir.Write(kSystemSettingsFileName, "[system]\naudio_device = \"hw:2\"\n");
    EXPECT_TRUE(LoadSystemSettings(dir.Path(), settings, error)) << error;
    EXPECT_EQ(settings.audioDevice, "hw:2");

    dir.Write(kSystemSettingsFileName, "[system\n");
    EXPECT_FALSE(LoadSystemSettings(dir.Path(), settings, error));
    EXPECT_EQ(settings.audioDevice, "hw:2") << "a damaged file keeps what was loaded";
    EXPECT_EQ(error.rfind(dir.Path(kSystemSettingsFileName) + ", Zeile 1: ", 0), 0u) << error;
}

}  // namespace
}  // namespace pagora
