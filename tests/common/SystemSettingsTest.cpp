/*
 * Checks that system settings survive the way between TOML text, the SystemSettings struct and a
 * file on disk. Parsing and loading share one contract: success replaces the whole struct, so
 * absent keys end up at their defaults, while failure returns false, leaves the struct alone and
 * gives a message naming source and line. The tests therefore start from a struct filled with
 * "old" values wherever they need to tell replaced from untouched. Formatting is checked only
 * through its round trip with the parser.
 */
#include "common/SystemSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

// The modem text goes through SplitComDevices, so callers can write the device list as one string;
// the two defaulted parameters match cases that leave those keys out.
SystemSettings Settings(std::string audio, std::string com, std::string onFailure,
                        bool flowControl = false, std::string simPin = {}) {
    SystemSettings settings;
    settings.AudioDevice = std::move(audio);
    settings.ComDevices = SplitComDevices(com);
    settings.OnFailure = std::move(onFailure);
    settings.SoftwareFlowControl = flowControl;
    settings.SimPinFile = std::move(simPin);
    return settings;
}

TEST(SystemSettingsTest, ParsesTheSystemTable) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        SystemSettings expected;
        std::string error;  // part of the message
    };
    const Case cases[] = {
        {"empty file", "", true, {}, ""},
        {"all keys",
         "[system]\naudio_device = \"hw:1,0\"\ncom_device = \"/dev/ttyUSB%d\"\n"
         "on_failure = \"/usr/local/bin/melden\"\n",
         true, Settings("hw:1,0", "/dev/ttyUSB%d", "/usr/local/bin/melden"), ""},
        {"unknown keys of a newer version", "[system]\nrelay_board = \"x\"\n", true, {}, ""},
        {"software flow control asked for", "[system]\nsoftware_flow_control = true\n", true,
         Settings("", "", "", true), ""},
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
         "PagoraSystem.toml, Zeile 3: 'com_device' muss ein Text in Anführungszeichen sein."},
        {"system not a table", "system = 1\n", false, {}, "Zeile 1: [system] muss eine Tabelle"},
    };
    for (const Case& c : cases) {
        // Filling the fields with "old" makes a merge visible: the empty text must yield a default
        // struct, not one that still holds "old".
        SystemSettings settings = Settings("old", "old", "old");
        std::string error;
        EXPECT_EQ(ParseSystemSettings(c.text, "PagoraSystem.toml", settings, error), c.ok)
            << c.name;
        if (c.ok) {
            EXPECT_EQ(settings, c.expected) << c.name;
        } else {
            EXPECT_EQ(settings, Settings("old", "old", "old")) << c.name << ": untouched";
            // Only a part has to match, because the wording after "Zeile 2: " for broken TOML is
            // left open.
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        }
    }
}

TEST(SystemSettingsTest, WhatIsWrittenReadsBack) {
    // The backslash and the blank in a device path have to survive quoting in the written text.
    const std::vector<std::vector<std::string>> modems = {
        {}, {"/dev/serial/by-id/a\\b %d"}, {"/dev/serial/by-id/a-if00", "/dev/ttyUSB%d"}};
    for (bool flowControl : {false, true}) {
        // The initialisers are positional, so they follow the member order of SystemSettings.
        // Quotes, a blank and an umlaut exercise escaping; the false pass writes one modem, the
        // true pass two.
        const SystemSettings settings{"plug:\"dsnoop\"", modems[flowControl ? 2 : 1],
                                      "/opt/pagora/störung melden", flowControl,
                                      "/etc/pagora/sim.pin"};
        SystemSettings read;
        std::string error;
        ASSERT_TRUE(ParseSystemSettings(FormatSystemSettings(settings), "f", read, error)) << error;
        EXPECT_EQ(read, settings);
    }
}

TEST(SystemSettingsTest, AMissingFileGivesTheDefaultsAndADamagedOneIsRefused) {
    // The test's environment names no devices (ctest sets none for this test).
    ASSERT_EQ(std::getenv("PAGORA_AUDIO_DEVICE"), nullptr);
    ASSERT_EQ(std::getenv("PAGORA_COM_DEVICE"), nullptr);
    test::ScratchDirectory dir;
    SystemSettings settings = Settings("old", "old", "old");
    std::string error;
    EXPECT_TRUE(LoadSystemSettings(dir.Path(), settings, error)) << error;
    EXPECT_EQ(settings, SystemSettings{});

    // The same struct is passed to all three loads, so the "hw:2" stored here is what the damaged
    // file below must leave in place.
    dir.Write(kSystemSettingsFileName, "[system]\naudio_device = \"hw:2\"\n");
    EXPECT_TRUE(LoadSystemSettings(dir.Path(), settings, error)) << error;
    EXPECT_EQ(settings.AudioDevice, "hw:2");

    dir.Write(kSystemSettingsFileName, "[system\n");
    EXPECT_FALSE(LoadSystemSettings(dir.Path(), settings, error));
    EXPECT_EQ(settings.AudioDevice, "hw:2") << "a damaged file keeps what was loaded";
    // rfind with start position 0 can match only at the beginning, so this demands that the
    // message starts with the file's full path and line.
    EXPECT_EQ(error.rfind(dir.Path(kSystemSettingsFileName) + ", Zeile 1: ", 0), 0u) << error;
}

}  // namespace
}  // namespace pagora
