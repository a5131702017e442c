/*
 * Checks how the final count of confirmed SMS is read from a run's log, from text with
 * ParseRunResult and from a file with ReadRunResult; a log without a valid last line must give no
 * counts at all.
 */
#include "outputs/RunLogResult.h"

#include <gtest/gtest.h>

#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

// The second line ends in the same word as a result line, so a reader that searched for that word
// alone would mistake one confirmation for the result.
const std::string kStart =
    "24.12.2026 18:30:05 > Szenario: ALARMIERUNG der Schleife 'Nord'\r\n"
    "24.12.2026 18:30:09 > SMS an +491701234567 best\xE4tigt\r\n";

TEST(RunLogResultTest, ReadsTheCountsOnlyFromAFinishedRunsLastLine) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<SmsCounts> expected;
    };
    // The umlaut must be the single byte 0xE4; the UTF-8 pair 0xC3 0xA4 does not match. Line ends
    // after the result may be missing or repeated, but one further character, such as the
    // exclamation mark, voids it.
    const Case cases[] = {
        {"all confirmed", kStart + "24.12.2026 18:30:20 > Ergebnis: 2 von 2 SMS best\xE4tigt\r\n",
         SmsCounts{2, 2}},
        {"some not", kStart + "24.12.2026 18:30:20 > Ergebnis: 1 von 12 SMS best\xE4tigt\r\n",
         SmsCounts{1, 12}},
        {"nothing due", "24.12.2026 18:30:20 > Ergebnis: 0 von 0 SMS best\xE4tigt",
         SmsCounts{0, 0}},
        {"blank lines after it",
         kStart + "24.12.2026 18:30:20 > Ergebnis: 3 von 4 SMS best\xE4tigt\r\n\r\n\n",
         SmsCounts{3, 4}},
        {"cut off before the result", kStart, std::nullopt},
        {"result not last", "24.12.2026 18:30:20 > Ergebnis: 1 von 1 SMS best\xE4tigt\r\n" + kStart,
         std::nullopt},
        {"empty", "", std::nullopt},
        {"UTF-8 instead of the log's own bytes",
         "24.12.2026 18:30:20 > Ergebnis: 1 von 1 SMS bestätigt\r\n", std::nullopt},
        {"more confirmed than due", "24.12.2026 18:30:20 > Ergebnis: 3 von 2 SMS best\xE4tigt",
         std::nullopt},
        {"number beyond int", "24.12.2026 18:30:20 > Ergebnis: 1 von 99999999999 SMS best\xE4tigt",
         std::nullopt},
        {"no number", "24.12.2026 18:30:20 > Ergebnis:  von 2 SMS best\xE4tigt", std::nullopt},
        {"text after it", "24.12.2026 18:30:20 > Ergebnis: 1 von 2 SMS best\xE4tigt!",
         std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<SmsCounts> counts = ParseRunResult(c.text);
        EXPECT_EQ(counts.has_value(), c.expected.has_value()) << c.what;
        // Reads the counts only when both sides have some, since dereferencing an empty optional
        // is undefined; a mismatch has been reported just above.
        if (counts && c.expected) {
            EXPECT_EQ(*counts, *c.expected) << c.what;
        }
    }
}

TEST(RunLogResultTest, ReadsTheFileAndTellsNothingWithoutOne) {
    test::ScratchDirectory dir;
    // A long run: the result stands far behind the first few kilobytes.
    std::string text;
    // kStart is 119 bytes long, so 200 copies put 23,800 bytes in front of the result.
    for (int i = 0; i < 200; ++i) text += kStart;
    text += "24.12.2026 18:40:00 > Ergebnis: 7 von 9 SMS best\xE4tigt\r\n";
    const std::string path = dir.Write("2026-12-24-18-30-05.log", text);
    const std::optional<SmsCounts> counts = ReadRunResult(path);
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(*counts, (SmsCounts{7, 9}));
    EXPECT_FALSE(ReadRunResult(dir.Path("missing.log")).has_value());
}

}  // namespace
}  // namespace pagora
