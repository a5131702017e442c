#include "admin/config/SystemToml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "admin/config/TomlConfig.h"
#include "tests/admin/AdminFixtures.h"
#include "tests/admin/AdminTestSupport.h"

namespace pagora {
namespace {

using test::kExampleToml;

const std::string kSystemTable =
    "\n[system]\naudio_device = \"hw:1,0\"\ncom_device = \"/dev/ttyUSB%d\"\n"
    "on_failure = \"/usr/local/bin/pagora-stoerung\"\n"
    "sim_pin_file = \"/etc/pagora/sim.pin\"\n";

TEST(SystemTomlTest, WriteConfigWritesTheSettingsFileAndShowConfigPrintsItBack) {
    test::ScratchDirectory dir;
    test::WriteFile(dir / "config.toml", kExampleToml + kSystemTable);
    const test::CommandResult written = test::Run(
        test::Admin() + " write-config " + (dir / "config.toml") + " --dir " + dir.Path(), dir);
    ASSERT_EQ(written.exitCode, 0) << written.err;

    struct stat status {};
    ASSERT_EQ(::stat((dir / kSystemSettingsFileName).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    SystemSettings read;
    std::string error;
    ASSERT_TRUE(
        ParseSystemSettings(test::ReadFile(dir / kSystemSettingsFileName), "f", read, error))
        << error;
    // Every other setting at its default, however many there are.
    SystemSettings expected;
    expected.audioDevice = "hw:1,0";
    expected.comDevices = {"/dev/ttyUSB%d"};
    expected.onFailure = "/usr/local/bin/pagora-stoerung";
    expected.simPinFile = "/etc/pagora/sim.pin";
    EXPECT_EQ(read, expected);

    const test::CommandResult shown =
        test::Run(test::Admin() + " show-config --dir " + dir.Path(), dir);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find(kSystemTable), std::string::npos) << shown.out;
}

// What show-config printed, written again, gives the same settings file.
void ExpectShownWritesTheSameSettings(const test::ScratchDirectory& dir, const std::string& shown) {
    test::WriteFile(dir / "shown.toml", shown);
    const std::string before = test::ReadFile(dir / kSystemSettingsFileName);
    const test::CommandResult again = test::Run(
        test::Admin() + " write-config " + (dir / "shown.toml") + " --dir " + dir.Path(), dir);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(test::ReadFile(dir / kSystemSettingsFileName), before);
}

// One modem stays a text, several stay a list, from the operator's TOML through the settings
// file back to show-config.
TEST(SystemTomlTest, OneOrSeveralModemsReadBackAsWritten) {
    struct Case {
        std::string written;  // as the operator wrote it
        std::vector<std::string> devices;
        std::string shown;  // as show-config prints it
    };
    const Case cases[] = {
        {"com_device = \"/dev/serial/by-id/usb-A-if00-port0\"\n",
         {"/dev/serial/by-id/usb-A-if00-port0"},
         "com_device = \"/dev/serial/by-id/usb-A-if00-port0\"\n"},
        {"com_device = [\n  \"/dev/serial/by-id/usb-A-if00\",  # links\n"
         "  \"/dev/serial/by-id/usb-B-if00\",  # rechts\n]\n",
         {"/dev/serial/by-id/usb-A-if00", "/dev/serial/by-id/usb-B-if00"},
         "com_device = [\"/dev/serial/by-id/usb-A-if00\", \"/dev/serial/by-id/usb-B-if00\"]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        test::ScratchDirectory dir;
        test::WriteFile(dir / "config.toml", kExampleToml + "\n[system]\n" + c.written);
        const test::CommandResult written = test::Run(
            test::Admin() + " write-config " + (dir / "config.toml") + " --dir " + dir.Path(), dir);
        ASSERT_EQ(written.exitCode, 0) << written.err;
        EXPECT_EQ(ReadSystemSettingsFile(dir.Path()).comDevices, c.devices);
        const test::CommandResult shown =
            test::Run(test::Admin() + " show-config --dir " + dir.Path(), dir);
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_NE(shown.out.find("\n[system]\naudio_device = \"\"\n" + c.shown), std::string::npos)
            << shown.out;
        ExpectShownWritesTheSameSettings(dir, shown.out);
    }
}

// A siren's loop and an own pair: generated into the settings file, shown back as the loop's
// keys, and written again to the same file.
TEST(SystemTomlTest, TheSirensKeysGoToTheSettingsFileAndComeBack) {
    test::ScratchDirectory dir;
    const std::string siren =
        kExampleToml +
        "\n[[loop]]\nname = \"Sirene Ost\"\ncode = \"21304\"\n"
        "double_tone = true\nsilent_signals = [\"Probealarm\", \"Regional\"]\n"
        "\n[[double_tone]]\nname = \"Regional\"\ntones = [1000, 1500]\n";
    test::WriteFile(dir / "config.toml", siren);
    const test::CommandResult written = test::Run(
        test::Admin() + " write-config " + (dir / "config.toml") + " --dir " + dir.Path(), dir);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    DoubleToneSettings expected;
    expected.pairs = {{"Regional", 1000, 1500}};
    expected.loops = {{"Sirene Ost", {"Probealarm", "Regional"}}};
    EXPECT_EQ(ReadSystemSettingsFile(dir.Path()).doubleTone, expected);

    const test::CommandResult shown =
        test::Run(test::Admin() + " show-config --dir " + dir.Path(), dir);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(
        shown.out.find("double_tone = true\nsilent_signals = [\"Probealarm\", \"Regional\"]\n"),
        std::string::npos)
        << shown.out;
    EXPECT_EQ(shown.out.find("[system.double_tone]"), std::string::npos) << shown.out;
    ExpectShownWritesTheSameSettings(dir, shown.out);
}

TEST(SystemTomlTest, WithoutSystemTableTheSettingsAreTheDefaults) {
    test::ScratchDirectory dir;
    test::WriteFile(dir / kSystemSettingsFileName, "[system]\naudio_device = \"alt\"\n");
    WriteInstallation(ParseAdminToml(kExampleToml, "c.toml"), ParseSystemToml(kExampleToml, "c"),
                      dir.Path());
    EXPECT_EQ(ReadSystemSettingsFile(dir.Path()), SystemSettings{});
}

TEST(SystemTomlTest, RefusesWhatTheProgramsCouldNotUse) {
    struct Case {
        std::string table;
        std::string message;
    };
    const Case cases[] = {
        {"[system]\nsound = \"hw\"\n", "c.toml:2: [system]: unbekannter Schlüssel 'sound'."},
        {"[system]\ncom_device = 1\n",
         "c.toml, Zeile 2: 'com_device' muss ein Text in Anführungszeichen oder eine Liste solcher "
         "Texte sein."},
        {"[system]\ncom_device = []\n",
         "c.toml, Zeile 2: 'com_device' ist eine leere Liste; sie muss mindestens ein Gerät "
         "nennen."},
        {"[system]\ncom_device = [\n  \"/dev/ttyUSB0\",\n  \"\",\n]\n",
         "c.toml, Zeile 4: 'com_device' enthält einen leeren Text; jeder Eintrag nennt das Gerät "
         "eines Modems."},
        {"[system]\ncom_device = [\n  \"/dev/ttyUSB0\",\n  \"/dev/ttyUSB0\",\n]\n",
         "c.toml, Zeile 4: 'com_device' nennt das Gerät \"/dev/ttyUSB0\" zweimal; jedes Modem "
         "gehört nur einmal in die Liste."},
        {"system = \"x\"\n", "c.toml:1: [system]: muss eine Tabelle sein."},
        {"[system]\non_failure = \"melden.sh\"\n",
         "c.toml:2: [system]: 'on_failure' muss ein Programm mit absolutem Pfad nennen "
         "(\"melden.sh\")."},
        {"[system]\nsoftware_flow_control = 1\n",
         "c.toml:2: [system]: 'software_flow_control' muss true oder false sein."},
    };
    for (const Case& c : cases) {
        try {
            ParseSystemToml(c.table, "c.toml");
            ADD_FAILURE() << c.table << " was accepted";
        } catch (const AdminError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    // Through the program: exit code 2 and no file written.
    test::ScratchDirectory dir;
    test::WriteFile(dir / "config.toml", kExampleToml + "\n" + cases[0].table);
    const test::CommandResult refused = test::Run(
        test::Admin() + " write-config " + (dir / "config.toml") + " --dir " + dir.Path(), dir);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("unbekannter Schlüssel 'sound'"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / kSystemSettingsFileName));
    EXPECT_FALSE(std::filesystem::exists(dir / "SMSConfig1.dat"));
}

}  // namespace
}  // namespace pagora

namespace pagora {
namespace {

const std::string kOutputTables = R"(
[system.mqtt]
host = "broker.wache.lan"
port = 8883
tls = true
ca_file = "/etc/pagora/ca.pem"
user = "pagora"
password_file = "/etc/pagora/mqtt-passwort"
role = "standby"
primary_prefix = "pagora/hauptwache"
hmac_key_file = "/etc/pagora/mqtt-schluessel-fehlt"

[[system.webhook]]
url = "https://app.example.org/alarm"
events = ["alarm", "fault"]
token_file = "/etc/pagora/app-token"
headers = { "X-Wache" = "Nord", "Authorization" = "Token {token}" }

[[system.webhook]]
url = "http://anzeige.lan:8080/ereignis"
)";

TEST(SystemTomlTest, OutputTablesTravelThroughTheSettingsFile) {
    test::ScratchDirectory dir;
    test::WriteFile(dir / "config.toml", kExampleToml + "\n[system]\n" + kOutputTables);
    const test::CommandResult written = test::Run(
        test::Admin() + " write-config " + (dir / "config.toml") + " --dir " + dir.Path(), dir);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    // Written anyway (the key file may come later), but not without a word.
    EXPECT_NE((written.out + written.err)
                  .find("Die Schlüsseldatei /etc/pagora/mqtt-schluessel-fehlt kann nicht gelesen "
                        "werden"),
              std::string::npos)
        << written.out << written.err;

    SystemSettings read;
    std::string error;
    ASSERT_TRUE(
        ParseSystemSettings(test::ReadFile(dir / kSystemSettingsFileName), "f", read, error))
        << error;
    const MqttSettings& mqtt = read.outputs.mqtt;
    EXPECT_TRUE(mqtt.enabled);
    EXPECT_EQ(mqtt.host, "broker.wache.lan");
    EXPECT_EQ(mqtt.port, 8883);
    EXPECT_TRUE(mqtt.tls);
    EXPECT_EQ(mqtt.caFile, "/etc/pagora/ca.pem");
    EXPECT_EQ(mqtt.user, "pagora");
    EXPECT_EQ(mqtt.passwordFile, "/etc/pagora/mqtt-passwort");
    EXPECT_EQ(mqtt.topicPrefix, "");
    EXPECT_EQ(mqtt.role, "standby");
    EXPECT_EQ(mqtt.primaryPrefix, "pagora/hauptwache");
    EXPECT_EQ(mqtt.hmacKeyFile, "/etc/pagora/mqtt-schluessel-fehlt");
    ASSERT_EQ(read.outputs.webhooks.size(), 2u);
    const WebhookOutputSettings& app = read.outputs.webhooks[0];
    EXPECT_EQ(app.url, "https://app.example.org/alarm");
    EXPECT_EQ(app.events, (std::vector<std::string>{"alarm", "fault"}));
    EXPECT_EQ(app.tokenFile, "/etc/pagora/app-token");
    EXPECT_EQ(app.headers.size(), 2u);
    EXPECT_EQ(read.outputs.webhooks[1].events, (std::vector<std::string>{"alarm", "run", "fault"}));
    EXPECT_EQ(read, ParseSystemToml(kExampleToml + "\n[system]\n" + kOutputTables, "c.toml"));

    // The prefixes as the topics use them, whatever blanks and slashes the operator typed.
    const SystemSettings trimmed = ParseSystemToml(
        "[system.mqtt]\nrole = \"standby\"\ntopic_prefix = \"pagora/sued/\"\n"
        "primary_prefix = \"  pagora/nord/ \"\n",
        "c.toml");
    EXPECT_EQ(trimmed.outputs.mqtt.topicPrefix, "pagora/sued");
    EXPECT_EQ(trimmed.outputs.mqtt.primaryPrefix, "pagora/nord");

    // The recordings' table travels the same way; without it nothing is recorded.
    const SystemSettings recording = ParseSystemToml(
        "[system.recording]\nenabled = true\nmax_seconds = 90\nretention_days = 14\n", "c.toml");
    EXPECT_EQ(recording.recording, (RecordingSettings{true, -45.0, 5.0, 90, 14, 500}));
    EXPECT_FALSE(ParseSystemToml(kExampleToml, "c.toml").recording.enabled);

    // Without the tables nothing is switched on.
    EXPECT_FALSE(ParseSystemToml(kExampleToml, "c.toml").outputs.mqtt.enabled);
    EXPECT_TRUE(ParseSystemToml(kExampleToml, "c.toml").outputs.webhooks.empty());
}

TEST(SystemTomlTest, RefusesOutputTablesTheMonitorCouldNotUse) {
    struct Case {
        std::string table;
        std::string part;
    };
    const Case cases[] = {
        {"[system.mqtt]\nhots = \"x\"\n", "unbekannter Schlüssel 'hots' in [system.mqtt]"},
        {"[system.mqtt]\npassword_file = \"pw\"\n",
         "'password_file' in [system.mqtt] muss ein absoluter Pfad sein"},
        {"[system.mqtt]\nhmac_key_file = \"schluessel\"\n",
         "'hmac_key_file' in [system.mqtt] muss ein absoluter Pfad sein"},
        {"[system.mqtt]\nrole = \"standby\"\n", "braucht 'primary_prefix'"},
        {"[system.mqtt]\nrole = \"reserve\"\n", "'role' in [system.mqtt] muss"},
        {"[system.mqtt]\nport = 0\n", "'port' in [system.mqtt] muss eine Zahl von 1 bis 65535"},
        {"[[system.webhook]]\nurl = \"ftp://x\"\n", "http:// oder https://"},
        {"[[system.webhook]]\nurl = \"http://x\"\nevents = [\"alarm\", \"test\"]\n", "'events'"},
        {"[[system.webhook]]\nurl = \"http://x\"\ntoken = \"geheim\"\n",
         "unbekannter Schlüssel 'token' in [[system.webhook]]"},
        {"[[system.webhook]]\nurl = \"http://x/a\"\ntoken_file = \"/etc/pagora/t\"\n",
         "'url' in [[system.webhook]] muss mit https:// beginnen, wenn ein Token mitgeht"},
        {"[system.mqtt]\nrole = \"standby\"\ntopic_prefix = \"pagora/nord\"\n"
         "primary_prefix = \" pagora/nord/ \"\n",
         "'primary_prefix' in [system.mqtt] ist das eigene Themenpräfix (\"pagora/nord\")"},
        {"[system.mqtt]\nrole = \"standby\"\nprimary_prefix = \"pagora/#\"\n",
         "'primary_prefix' in [system.mqtt] darf weder \"+\" noch \"#\" enthalten"},
        {"[system.mqtt]\ntopic_prefix = \"pagora/+/sued\"\n",
         "'topic_prefix' in [system.mqtt] darf weder"},
        {"[system.recording]\nenabled = true\nhang = 5\n",
         "unbekannter Schlüssel 'hang' in [system.recording]"},
        {"[system.recording]\nmax_seconds = 3\n",
         "c.toml, Zeile 2: 'max_seconds' in [system.recording] muss eine ganze Zahl von 5 bis 600"},
    };
    for (const Case& c : cases) {
        try {
            ParseSystemToml(c.table, "c.toml");
            ADD_FAILURE() << c.table << " was accepted";
        } catch (const AdminError& error) {
            EXPECT_NE(std::string(error.what()).find(c.part), std::string::npos)
                << c.table << " -> " << error.what();
        }
    }
}

}  // namespace
}  // namespace pagora
