/*
 * Checks how '#'-separated configuration text turns into detector settings and loops, and which
 * input is refused, repaired or ignored. The parsing tests give plain text to
 * ParseConfigurationText and look at its result: a problem, the configuration, and notes about
 * what had to be cut or corrected. The file tests pass scrambled bytes to DecodeConfigurationFile,
 * where text mode and the cut at a NUL come before unscrambling and parsing. Loop cases are
 * appended to one shared settings prefix, so its length also serves as the index of the first
 * loop's name.
 */
#include "detector/Configuration.h"

#include <gtest/gtest.h>

#include <climits>

#include "common/FormatConstants.h"
#include "common/Scrambler.h"

namespace pagora {
namespace {

// The version comes first, then the ten settings in file order. The closing '#' matters: loops are
// appended directly, and without it the first name would run into the last setting.
const std::string kSettings = "100#60#300#2#5000#8#20#60000#90#30#3600000#";
// A loop is its name, its tone count and then three fields per tone: frequency, alternative
// frequency and the flag that enables the alternative.
const std::string kExample = kSettings + "L1#2#1060#0#0#1160#0#0#";

struct ToneSpec {
    int frequency, alt;
    bool hasAlt;
};

// Walks all slots of the fixed tone array, not just the given ones, so slots past the list must be
// zero. A freshly parsed loop must also carry no hit state, hence the null time and cleared flags.
void ExpectTones(const LoopEntry& loop, std::vector<ToneSpec> tones) {
    for (int t = 0; t < kMaxTonesPerLoop; ++t) {
        const ToneEntry& tone = loop.tones[t];
        const ToneSpec expected =
            t < static_cast<int>(tones.size()) ? tones[t] : ToneSpec{0, 0, false};
        EXPECT_EQ(tone.frequency, expected.frequency) << loop.name << " tone " << t;
        EXPECT_EQ(tone.altFrequency, expected.alt) << loop.name << " tone " << t;
        EXPECT_EQ(tone.hasAlt, expected.hasAlt) << loop.name << " tone " << t;
        EXPECT_TRUE(tone.lastHit.IsNull());
        EXPECT_EQ(tone.hits, (std::array<bool, kHitFlags>{}));
    }
}

TEST(ConfigurationText, ExampleYieldsItsValues) {
    const ConfigurationResult result = ParseConfigurationText(kExample);
    ASSERT_EQ(result.problem, ConfigurationProblem::None);
    EXPECT_TRUE(result.notes.empty());
    const Configuration& c = result.configuration;
    EXPECT_EQ(c.version, 100);
    const DetectorSettings expected{60, 300, 2, 5000, 8, 20, 60000, 90, 30, 3600000};
    EXPECT_EQ(c.settings, expected);
    ASSERT_EQ(c.loops.size(), 1u);
    EXPECT_EQ(c.loops[0].name, "L1");
    EXPECT_EQ(c.loops[0].toneCount, 2);
    EXPECT_FALSE(c.loops[0].inHoldOff);
    EXPECT_TRUE(c.loops[0].lastAlarm.IsNull());
    ExpectTones(c.loops[0], {{1060, 0, false}, {1160, 0, false}});
}

// Ten different values reveal any two swapped fields. The third one, hits per tone, stays at 3
// because that lies within its permitted range of 1 to 5.
TEST(ConfigurationText, SettingsKeepTheirFileFieldOrder) {
    const auto c = ParseConfigurationText("100#1#2#3#4#5#6#7#8#9#10#").configuration;
    EXPECT_EQ(c.settings, (DetectorSettings{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(c.loops.empty());
}

// The version is read as a leading number: " 100" and "100abc" both give 100, while "abc" and an
// empty field give 0. Zero counts as damage; another number, even a negative one, counts as an
// unknown version.
TEST(ConfigurationText, VersionDecidesTheProblem) {
    const struct {
        const char* text;
        ConfigurationProblem problem;
    } cases[] = {
        {" 100#60#", ConfigurationProblem::None},
        {"100abc#60#", ConfigurationProblem::None},
        {"abc#60#", ConfigurationProblem::Damaged},
        {"#60#", ConfigurationProblem::Damaged},
        {"0#60#", ConfigurationProblem::Damaged},
        {"99#60#", ConfigurationProblem::UnknownVersion},
        {"101#60#", ConfigurationProblem::UnknownVersion},
        {"-100#60#", ConfigurationProblem::UnknownVersion},
        // Only one field: the version is never tested.
        {"100#", ConfigurationProblem::None},
        {"7#", ConfigurationProblem::None},
        {"7", ConfigurationProblem::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseConfigurationText(c.text).problem, c.problem) << c.text;
    }
}

TEST(ConfigurationText, VersionAloneSuppliesNothing) {
    const auto result = ParseConfigurationText("100#");
    EXPECT_EQ(result.configuration.settings, DetectorSettings{});
    EXPECT_TRUE(result.configuration.loops.empty());
}

// The parser has no marker between loops, so the tone count alone decides where the next name
// starts. A count of 0 or below consumes no tone fields.
TEST(ConfigurationText, LoopLayouts) {
    const struct {
        std::string loops;
        std::vector<std::string> names;
        std::vector<int> toneCounts;
    } cases[] = {
        // Tone count 0: the next field starts the next loop.
        {"A#0#B#1#1000#0#0#", {"A", "B"}, {0, 1}},
        {"A#-3#B#0#", {"A", "B"}, {0, 0}},
        // Empty name right after the previous loop's last field.
        {"A#1#1000#0#0##1#500#0#0#", {"A", ""}, {1, 1}},
        // Blanks and any byte but "#" belong to the name.
        {" Süd 2 #0#", {" Süd 2 "}, {0}},
        // Text after the last separator is ignored.
        {"A#1#1000#0#0#trailing", {"A"}, {1}},
        // A name without a tone count at the end of the text is dropped.
        {"A#0#B#", {"A"}, {0}},
        {"A#0#B#2", {"A"}, {0}},
        // The text ends within the tones: the loop keeps what was read.
        {"A#3#1000#0#0#1100#0#", {"A"}, {3}},
    };
    for (const auto& c : cases) {
        const auto loops = ParseConfigurationText(kSettings + c.loops).configuration.loops;
        ASSERT_EQ(loops.size(), c.names.size()) << c.loops;
        for (std::size_t i = 0; i < loops.size(); ++i) {
            EXPECT_EQ(loops[i].name, c.names[i]) << c.loops;
            EXPECT_EQ(loops[i].toneCount, c.toneCounts[i]) << c.loops;
        }
    }
}

// The second tone has only two of its three fields (1100 and 0), so it is not stored and its slot
// stays zero. The cut is reported in one note.
TEST(ConfigurationText, TruncatedLoopKeepsStoredTonesAndEmptySlots) {
    const auto result = ParseConfigurationText(kSettings + "A#3#1000#0#0#1100#0#");
    ExpectTones(result.configuration.loops.at(0), {{1000, 0, false}});
    EXPECT_EQ(result.notes.size(), 1u);
}

// The flags 1, 0, -2 and x give true, false, true and false, as x reads as 0. The alternative
// frequency is kept even when its flag is off, as 2800 shows.
TEST(ConfigurationText, AlternativeFlagIsAnyNonZeroNumber) {
    const auto loops =
        ParseConfigurationText(kSettings + "A#4#1270#2600#1#1400#2800#0#1530#1600#-2#900#0#x#")
            .configuration.loops;
    ExpectTones(loops.at(0),
                {{1270, 2600, true}, {1400, 2800, false}, {1530, 1600, true}, {900, 0, false}});
}

// Leading blanks, a tab and a plus sign are skipped, and reading stops at the first other
// character, so "3x" gives 3. A blank field gives 0, and numbers too large for an int stop at
// INT_MAX or INT_MIN.
TEST(ConfigurationText, NumbersReadLikeTheWriterMeantThem) {
    const auto s = ParseConfigurationText("100# 61#\t+302#3x#-5#  #99999999999#-99999999999#1#2#3#")
                       .configuration.settings;
    EXPECT_EQ(s, (DetectorSettings{61, 302, 3, -5, 0, INT_MAX, INT_MIN, 1, 2, 3}));
}

TEST(ConfigurationText, ParsingStopsAtNul) {
    std::string text = kExample;
    // The offset 3 skips "L1#", so the NUL stands where the tone count should begin. What remains
    // is a name without a count, which makes no loop.
    text.insert(kSettings.size() + 3, 1, '\0');  // inside "L1#2#..."
    const auto result = ParseConfigurationText(text);
    ASSERT_EQ(result.problem, ConfigurationProblem::None);
    EXPECT_TRUE(result.configuration.loops.empty());
}

TEST(ConfigurationText, HitsPerToneIsClampedIntoItsFlags) {
    const std::pair<const char*, int> cases[] = {{"0", 1}, {"-4", 1}, {"1", 1}, {"5", 5}, {"6", 5}};
    for (const auto& [value, expected] : cases) {
        const auto result = ParseConfigurationText(std::string("100#60#300#") + value +
                                                   "#5000#8#20#60000#90#30#1#");
        EXPECT_EQ(result.configuration.settings.hitsPerTone, expected) << value;
        // A note appears only if clamping changed the value: "6" becomes 5 and gives one, "5"
        // stays and gives none.
        EXPECT_EQ(result.notes.size(), expected == std::atoi(value) ? 0u : 1u) << value;
    }
}

// Tones 11 and 12 are dropped, but their six fields must still be read. Otherwise "1100", the
// eleventh frequency, would be taken as the name of the next loop. The last kept tone is 1000 + 10
// * 9 = 1090.
TEST(ConfigurationText, MoreThanTenTonesAreCutButAllConsumed) {
    std::string loop = "Long#12#";
    for (int t = 0; t < 12; ++t) loop += std::to_string(1000 + 10 * t) + "#0#0#";
    const auto result = ParseConfigurationText(kSettings + loop + "Next#1#700#0#0#");
    const auto& loops = result.configuration.loops;
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].toneCount, 10);
    EXPECT_EQ(loops[0].tones[9].frequency, 1090);
    EXPECT_EQ(loops[1].name, "Next");
    EXPECT_EQ(loops[1].tones[0].frequency, 700);
    EXPECT_EQ(result.notes.size(), 1u);
}

// Names count from L0, so a last name of L998 means 999 kept loops. The two surplus loops, L999
// and L1000, share a single note.
TEST(ConfigurationText, LoopsBeyondTheTableAreIgnored) {
    std::string text = kSettings;
    for (int i = 0; i < kMaxLoops + 2; ++i) text += "L" + std::to_string(i) + "#1#1000#0#0#";
    const auto result = ParseConfigurationText(text);
    ASSERT_EQ(result.configuration.loops.size(), static_cast<std::size_t>(kMaxLoops));
    EXPECT_EQ(result.configuration.loops.back().name, "L998");
    EXPECT_EQ(result.notes.size(), 1u);
}

TEST(TextMode, CarriageReturnLineFeedAndEndOfFile) {
    // Only a CR directly before an LF disappears, so "a\r\r\nb" keeps its first CR. Byte 0x1a ends
    // the text, whereas a NUL passes through at this stage. The literal is split after \x1a
    // because c and d are hex digits and would extend the escape.
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb", "a\nb"},
        {"a\rb", "a\rb"},
        {"a\r\r\nb", "a\r\nb"},
        {"ab\x1a"
         "cd",
         "ab"},
        {"\x1a", ""},
        {"end\r", "end\r"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [raw, text] : cases) EXPECT_EQ(ReadTextMode(raw), text);
}

TEST(ConfigurationFile, ScrambledExampleDecodes) {
    const auto result = DecodeConfigurationFile(Scrambled(kExample));
    ASSERT_EQ(result.problem, ConfigurationProblem::None);
    EXPECT_EQ(result.configuration.settings.restartPeriodMs, 3600000);
    ASSERT_EQ(result.configuration.loops.size(), 1u);
    EXPECT_EQ(result.configuration.loops[0].name, "L1");
}

TEST(ConfigurationFile, TextModeAndNulApplyBeforeUnscrambling) {
    // A CR LF of the file is one byte of the scrambled text; a NUL ends the text.
    std::string scrambled = Scrambled(kExample);
    // Both inserted bytes go in after the scrambled "L1#". They act as end marks only if they are
    // recognised in the raw bytes, and the text then ends before the tone count.
    const std::size_t cut = kSettings.size() + 3;
    std::string withNul = scrambled.substr(0, cut) + '\0' + scrambled.substr(cut);
    EXPECT_TRUE(DecodeConfigurationFile(withNul).configuration.loops.empty());
    std::string withEof = scrambled.substr(0, cut) + '\x1a' + scrambled.substr(cut);
    EXPECT_TRUE(DecodeConfigurationFile(withEof).configuration.loops.empty());

    // A line feed in a name lands on a table digit 0, so the file holds it as LF; written as
    // CR LF it must read back the same.
    std::size_t lf = kSettings.size() + 1;
    while (lf < kDigitTableSize && DigitTable(static_cast<int>(lf)) != 0) ++lf;
    // The search starts one past the settings so that the name has at least one 'A' before its
    // line feed; reaching the table's end would mean that no fitting position exists.
    ASSERT_LT(lf, static_cast<std::size_t>(kDigitTableSize));
    // With lf - kSettings.size() letters in front, the line feed falls exactly on index lf of the
    // whole text.
    const std::string name = std::string(lf - kSettings.size(), 'A') + "\nB";
    std::string raw = Scrambled(kSettings + name + "#0#");
    ASSERT_EQ(raw[lf], '\n');
    // The added CR shifts the following bytes by one. Text mode has to remove it before
    // unscrambling, so that those bytes meet their own table digits again.
    raw.insert(lf, 1, '\r');
    const auto loops = DecodeConfigurationFile(raw).configuration.loops;
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].name, name);
}

// The padding follows the last '#' and so is ignored as an unfinished field, which leaves length
// as the only difference. Exactly kScramblerMaxLength bytes are accepted, one more is refused.
TEST(ConfigurationFile, TextBeyondTheScramblerIsRefusedAsDamaged) {
    std::string text = kExample;
    text.resize(kScramblerMaxLength, 'x');
    EXPECT_EQ(DecodeConfigurationFile(Scrambled(text)).problem, ConfigurationProblem::None);
    text.push_back('x');
    EXPECT_EQ(DecodeConfigurationFile(Scrambled(text)).problem, ConfigurationProblem::Damaged);
}

// Captions are compared as C strings, since EXPECT_EQ on two char pointers would compare
// addresses. The messages must match to the character, including line breaks and the blank at the
// end of the second one.
TEST(ConfigurationMessages, CaptionsAndTexts) {
    EXPECT_STREQ(ProblemCaption(ConfigurationProblem::Damaged), "Fehler");
    EXPECT_EQ(ProblemMessage(ConfigurationProblem::Damaged),
              "'Zelvano Pagora' hat einen Fehler in der Konfigurationsdatei festgestellt.\nBitte "
              "schreiben Sie die Konfiguration mit 'pagora-admin write-config' neu.");
    EXPECT_STREQ(ProblemCaption(ConfigurationProblem::UnknownVersion), "Unbekanntes Format");
    EXPECT_EQ(ProblemMessage(ConfigurationProblem::UnknownVersion),
              std::string("Es wurde eine Konfigurationsdatei von einer weiterentwickelten 'Zelvano "
                          "Pagora'-Version gefunden.\nDiese 'Zelvano Pagora'-Version ist nicht in "
                          "der Lage, die Datei zu öffnen.\nLaden Sie sich die aktuelle 'Zelvano "
                          "Pagora'-Version von unserer Homepage '") +
                  kHomepageUrl +
                  "'\nherunter, installieren Sie diese und versuchen Sie den Vorgang erneut. ");
}

}  // namespace
}  // namespace pagora
