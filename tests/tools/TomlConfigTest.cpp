/*
 * Tests the reading of the admin TOML into an AdminConfig, the refusal of unusable configurations
 * and the printing back to TOML. The refusal cases are built by changing or extending one valid
 * settings text, so each differs from it by a single fault. They go through parser and file writer
 * together, and either may be the one to refuse. The remaining tests look at defaults, character
 * conversion, dates and the round trip through the printed form.
 */
#include "tools/TomlConfig.h"

#include <gtest/gtest.h>

#include "common/Cp1252.h"
#include "common/FormatConstants.h"
#include "tests/tools/AdminFixtures.h"
#include "tests/tools/AdminTestSupport.h"
#include "tools/ConfigFiles.h"

namespace pagora {
namespace {

using test::kExampleToml;
using test::kSettingsToml;

// One faulty configuration: 'what' labels it in a failure trace, 'toml' is the complete input, and
// 'expected' is searched for within the message.
struct Refusal {
    std::string what;
    std::string toml;
    std::string expected;  // part of the one-sentence message
};

// Replaces the first occurrence of 'from'. If kSettingsToml no longer holds that text, find
// returns npos and replace throws std::out_of_range, so a stale case fails instead of testing an
// unchanged configuration.
std::string WithSetting(const std::string& from, const std::string& to) {
    std::string toml = kSettingsToml;
    toml.replace(toml.find(from), from.size(), to);
    return toml;
}

// The name goes into the TOML unescaped, so a caller writes escapes in TOML form: "Nord\\t" in C++
// becomes \t in the file, which the parser reads as a tab. 'tones' is raw TOML too, which lets
// cases pass nested lists or wrong types.
std::string Loop(const std::string& name, const std::string& tones = "[1060]") {
    return "\n[[loop]]\nname = \"" + name + "\"\ntones = " + tones + "\n";
}

// A name byte that the digit table at name position `at` turns into 0.
std::string ZeroAtNamePosition(std::size_t at) {
    // Positions whose digit is 0 are skipped, since 256 - 0 would itself be a zero byte. With a
    // digit of 5 at position 3 the result is "AAA" and the byte 251, because 251 + 5 = 256 wraps
    // to 0 in a byte.
    for (std::size_t i = at;; ++i) {
        const int digit = DigitTable(static_cast<int>(i));
        if (digit != 0) return std::string(i, 'A') + static_cast<char>(256 - digit);
    }
}

// Most cases are literals; those that need computed names or many loops are appended below. The
// integer case uses 2147483648, one more than the largest signed 32-bit value.
std::vector<Refusal> Refusals() {
    std::vector<Refusal> cases = {
        {"empty loop name", kSettingsToml + Loop(""), "A loop has an empty name"},
        {"hash in a name", kSettingsToml + Loop("Nord#2"), "loop 'Nord#2' contains '#'"},
        {"control character", kSettingsToml + Loop("Nord\\t"), "contains a control character"},
        {"test marker", kSettingsToml + Loop("TEST_TEST"), "Loop 'TEST_TEST' would make"},
        // Scrambled, these names are "--help" and "--version", which pagosend answers itself.
        {"name the sender takes for --help", kSettingsToml + Loop("+(hbkl"),
         "Loop '+(hbkl' kann dem Sender nicht übergeben werden (er hielte ihn für --help)"},
        {"name the sender takes for --version", kSettingsToml + Loop("+(vbqoblj"),
         "Loop '+(vbqoblj' kann dem Sender nicht übergeben werden"},
        {"two loops of one name", kSettingsToml + Loop("Nord") + Loop("Nord"),
         "Two loops are named 'Nord'"},
        {"two groups of one name",
         kSettingsToml + "[[group]]\nname = \"Zug\"\n[[group]]\nname = \"Zug\"\n",
         "Two groups are named 'Zug'"},
        {"empty group name", kSettingsToml + "[[group]]\nname = \"\"\n",
         "A group has an empty name"},
        {"eleven tones",
         kSettingsToml + Loop("Lang", "[1060,1160,1270,1400,1530,1670,1830,2000,2200,2400,1060]"),
         "Loop 'Lang' has 11 tones"},
        {"hits per tone 0", WithSetting("hits_per_tone = 2", "hits_per_tone = 0"),
         "'hits_per_tone' = 0 lies outside 1 to 5"},
        {"hits per tone 6", WithSetting("hits_per_tone = 2", "hits_per_tone = 6"),
         "'hits_per_tone' = 6 lies outside 1 to 5"},
        {"negative hold-off", WithSetting("hold_off_ms = 60000", "hold_off_ms = -1"),
         "'hold_off_ms' must not be negative"},
        {"negative wait", WithSetting("wait_ms = 6000", "wait_ms = -5"),
         "'wait_ms' must not be negative"},
        {"integer beyond 32 bits",
         WithSetting("magnitude_threshold = 20", "magnitude_threshold = 2147483648"),
         "[detector]: 'magnitude_threshold' = 2147483648 does not fit in a 32-bit integer"},
        {"missing setting", WithSetting("com_port = 1\n", ""), "'com_port' is missing"},
        {"unknown setting", WithSetting("com_port = 1", "com_port = 1\nbaud = 9600"),
         "[sender]: unknown key 'baud'"},
        {"alternative frequency 0", kSettingsToml + Loop("Nord", "[[1060, 0]]"),
         "Loop 'Nord', tone 1: the alternative frequency must be positive"},
        {"tone that is no number", kSettingsToml + Loop("Nord", "[\"1060\"]"),
         "loop 'Nord': 'tones[0]' must be a frequency"},
        {"character without a Windows-1252 form", kSettingsToml + Loop("Ωmega"),
         "cannot represent"},
        {"date-time with an offset",
         kSettingsToml + "[[group]]\nname = \"Zug\"\nperiods = [[2026-01-01T00:00:00+01:00, "
                         "2026-12-31T23:59:59]]\n",
         "group 'Zug': 'periods[0]' has a time-zone offset"},
        {"window bound that is a date-time",
         kSettingsToml + "[[group]]\nname = \"Zug\"\ndaily_windows = [[2026-01-01T06:00:00, "
                         "22:00:00]]\n",
         "'daily_windows[0]' must be a time of day"},
        {"unknown weekday", kSettingsToml + "[[group]]\nname = \"Zug\"\nweekdays = [\"mo\"]\n",
         "'weekdays' holds something other than"},
        {"broken TOML", kSettingsToml + "[[loop]\n", "config.toml:"},
    };
    // A byte the scrambler turns into 0 at its place in the name: the sender would get the name
    // cut short.
    const std::string cut = Cp1252ToUtf8(ZeroAtNamePosition(3));
    // The byte is computed as Windows-1252 but TOML is UTF-8, hence the conversion above; the
    // parser turns it back into the same byte.
    cases.push_back({"name the sender would receive cut short", kSettingsToml + Loop(cut),
                     "cannot be passed to the sender"});
    // The names "0L" to "999L" are all different, so the check for duplicate names cannot refuse
    // first, and 1000 is one loop over the limit.
    std::string many = kSettingsToml;
    for (int i = 0; i < 1000; ++i) many += Loop(std::to_string(i) + "L");
    cases.push_back({"1000 loops", many, "There are 1000 loops; at most 999"});
    // 700 loops stay below the limit of 999, so only the length can be at fault. The names alone
    // come to 700 × 90 + 1990 digits = 64990 characters; what is stored beside them carries the
    // text past 65535.
    std::string longText = kSettingsToml;
    for (int i = 0; i < 700; ++i) longText += Loop(std::string(90, 'x') + std::to_string(i));
    cases.push_back({"text beyond the scrambler", longText, "the monitor reads at most 65535"});
    return cases;
}

// Each case gets its own directory with two old files, so a refusal that damaged them could not
// hide behind a later case.
TEST(WriteConfigTest, RefusesWithOneSentenceAndLeavesTheOldFiles) {
    for (const Refusal& refusal : Refusals()) {
        SCOPED_TRACE(refusal.what);
        test::ScratchDir dir;
        test::WriteFile(dir / "SMSConfig1.dat", "old monitor file");
        test::WriteFile(dir / "SMSConfig2.dat", "old plan");
        try {
            WriteConfigFiles(ParseAdminToml(refusal.toml, "config.toml"), dir.Path());
            ADD_FAILURE() << "accepted";
        } catch (const AdminError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(refusal.expected), std::string::npos) << message;
            // The program reports a refusal as one line, so even the TOML parser's own error must
            // arrive without a line break.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        EXPECT_EQ(test::ReadFile(dir / "SMSConfig1.dat"), "old monitor file");
        EXPECT_EQ(test::ReadFile(dir / "SMSConfig2.dat"), "old plan");
        // Exactly the two old files may remain; a third entry would be a new or temporary file
        // left by the refused write.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
    }
}

// Leaves out every optional key to pin what its absence means: a group is active on all weekdays
// without limits of period or time of day.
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
    // The switch for a number has no fixed default: it follows from whether the number itself is
    // given.
    EXPECT_TRUE(group.persons[0].useNumber1);   // number given
    EXPECT_FALSE(group.persons[0].useNumber2);  // number empty
    EXPECT_EQ(group.persons[0].namePart1, "");
}

TEST(TomlConfigTest, ReadsTextsAsWindows1252AndDatesWithTheirStatus) {
    const AdminConfig config = ParseAdminToml(kExampleToml, "example.toml");
    ASSERT_EQ(config.loops.size(), 3u);
    // The literal is split because a hex escape takes in every hex digit that follows, and 'd' is
    // one: "\xFCd" would be read as a single, too large escape. 0xFC is ü and 0x80 is € in
    // Windows-1252.
    EXPECT_EQ(config.loops[2].name,
              "S\xFC"
              "d \x80");
    // A tone may carry an alternative frequency; the next line shows that without one the field is
    // empty, not 0.
    EXPECT_EQ(config.loops[0].tones[2], (AdminTone{1270, 2600}));
    EXPECT_EQ(config.loops[0].tones[1], (AdminTone{1160, std::nullopt}));
    const AdminGroup& group = config.groups[0];
    EXPECT_EQ(group.weekdays, (std::array<bool, 7>{true, false, true, false, false, false, true}));
    ASSERT_EQ(group.periods.size(), 2u);
    EXPECT_EQ(group.periods[0].end,
              (AdminDate{AdminDate::Status::Valid, 2026, 12, 31, 23, 59, 59}));
    // A bound without a usable date is kept with a status of its own, so Null and Invalid stay
    // distinct from each other and from a valid date.
    EXPECT_EQ(group.periods[1].start.status, AdminDate::Status::Null);
    EXPECT_EQ(group.periods[1].end.status, AdminDate::Status::Invalid);
    EXPECT_EQ(group.persons[0].remark, "Zugf\xFChrerin \"E\" \\ 1");
    EXPECT_FALSE(config.groups[1].active);
}

// Compares configurations, not texts, so the printed layout may differ from the example as long as
// it means the same.
TEST(TomlConfigTest, PrintedFormReadsBackToTheSameConfiguration) {
    AdminConfig config = ParseAdminToml(kExampleToml, "example.toml");
    // Texts that need escapes in TOML, and no weekday at all.
    config.groups[1].weekdays.fill(false);
    // An empty weekday list has to be printed explicitly, because a left-out key would read back
    // as every day. This person adds a negative id, a tab and a backslash, which must survive the
    // escaping.
    config.groups[1].persons.push_back({-5, "Tab\there", "", "back\\slash", "", "", false, true});
    const std::string printed = FormatAdminToml(config);
    EXPECT_EQ(ParseAdminToml(printed, "printed.toml"), config) << printed;
}

}  // namespace
}  // namespace pagora
