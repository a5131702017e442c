/*
 * Tests the path of the [system] table from the TOML configuration into its own settings file and
 * back to text. The first and last tests run the admin program on a scratch directory; the others
 * call the parser and writer directly. A refused table must end in an exact message and leave no
 * file behind.
 */
#include "tools/SystemToml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/tools/AdminFixtures.h"
#include "tests/tools/AdminTestSupport.h"
#include "tools/TomlConfig.h"

namespace pagora {
namespace {

using test::kExampleToml;

// Starts with a newline so that it can follow kExampleToml directly. show-config must print
// exactly this text, so key order, spacing and quoting matter here as much as the values.
const std::string kSystemTable =
    "\n[system]\naudio_device = \"hw:1,0\"\ncom_device = \"/dev/ttyUSB%d\"\n"
    "on_failure = \"/usr/local/bin/pagora-stoerung\"\n"
    "sim_pin_file = \"/etc/pagora/sim.pin\"\n";

TEST(SystemTomlTest, WriteConfigWritesTheSettingsFileAndShowConfigPrintsItBack) {
    test::ScratchDir dir;
    test::WriteFile(dir / "config.toml", kExampleToml + kSystemTable);
    const test::CommandResult written = test::Run(
        test::Admin() + " write-config " + (dir / "config.toml") + " --dir " + dir.Path(), dir);
    ASSERT_EQ(written.exitCode, 0) << written.err;

    struct stat status {};
    ASSERT_EQ(::stat((dir / kSystemSettingsFileName).c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permissions together with setuid, setgid and
    // sticky, so none of those may be set either.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    SystemSettings read;
    std::string error;
    ASSERT_TRUE(
        ParseSystemSettings(test::ReadFile(dir / kSystemSettingsFileName), "f", read, error))
        << error;
    // Fields not named here keep their defaults, so the comparison also fails if a setting absent
    // from the table was changed.
    EXPECT_EQ(read, (SystemSettings{.AudioDevice = "hw:1,0",
                                    .ComDevicePattern = "/dev/ttyUSB%d",
                                    .OnFailure = "/usr/local/bin/pagora-stoerung",
                                    .SimPinFile = "/etc/pagora/sim.pin"}));

    const test::CommandResult shown =
        test::Run(test::Admin() + " show-config --dir " + dir.Path(), dir);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find(kSystemTable), std::string::npos) << shown.out;
}

TEST(SystemTomlTest, WithoutSystemTableTheSettingsAreTheDefaults) {
    test::ScratchDir dir;
    // An older settings file with another sound device lies in the directory first; reading
    // defaults afterwards proves that its value did not survive.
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
    // The number after the file name is the line of the faulty key: 2 below a [system] header, 1
    // where 'system' itself is the wrong kind of value.
    const Case cases[] = {
        {"[system]\nsound = \"hw\"\n", "c.toml:2: [system]: unbekannter Schlüssel 'sound'."},
        {"[system]\ncom_device = 1\n",
         "c.toml:2: [system]: 'com_device' muss ein Text in Anführungszeichen sein."},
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
    test::ScratchDir dir;
    // The configuration before the bad table is valid, so the missing SMSConfig1.dat below shows
    // that the [system] table is judged before anything is written.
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
