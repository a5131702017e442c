/*
 * Tests the scrambler, which adds a decimal digit from DigitTable to each byte and subtracts it
 * again to restore the text, both modulo 256. The digit depends only on the byte's position and
 * starts over after 3601 bytes.
 */
#include "common/Scrambler.h"

#include <gtest/gtest.h>

#include "common/FormatConstants.h"

namespace pagora {
namespace {

TEST(Scrambler, ZeroLengthChangesNothing) {
    unsigned char b[2] = {0x41, 0x42};
    Scramble(b, 0);
    EXPECT_EQ(b[0], 0x41);
    EXPECT_EQ(b[1], 0x42);
}

TEST(Scrambler, ByteArithmeticWraps) {
    // Find positions whose digits make the wrap visible in both directions.
    for (int t = 0; t < kDigitTableSize; ++t) {
        // A digit of 0 leaves the byte as it is, so no wrap would show.
        if (DigitTable(t) == 0) continue;
        std::string up(t + 1, '\0');
        // With a digit of 3, 0xFF becomes 0x02 going up, and 0x01 becomes 0xFE going down.
        up[t] = static_cast<char>(0xFF);
        std::string down(t + 1, '\0');
        down[t] = 0x01;
        up = Scrambled(up);
        down = Unscrambled(down);
        EXPECT_EQ(static_cast<unsigned char>(up[t]), DigitTable(t) - 1);
        EXPECT_EQ(static_cast<unsigned char>(down[t]), 0x101 - DigitTable(t));
        return;
    }
    FAIL() << "digit table holds only zeros";
}

TEST(Scrambler, TableRepeatsAfter3601Bytes) {
    // Indices run from 0 to 3601, so the last byte is the first one to reuse a digit.
    std::string text(3602, 'a');
    std::string s = Scrambled(text);
    EXPECT_EQ(s[3601], s[0]);
    EXPECT_EQ(static_cast<unsigned char>(s[3601]), 'a' + DigitTable(0));
}

TEST(Scrambler, RoundTripsEveryLengthClassAndByte) {
    // One byte, then just below, at and just past the table's length, then the longest text
    // allowed.
    for (std::size_t len : {std::size_t{1}, std::size_t{3600}, std::size_t{3601}, std::size_t{3602},
                            kScramblerMaxLength}) {
        std::string text(len, '\0');
        // 131 is odd, so 256 consecutive positions give every byte value once.
        for (std::size_t i = 0; i < len; ++i) text[i] = static_cast<char>(i * 131 + 7);
        EXPECT_EQ(Unscrambled(Scrambled(text)), text) << len;
    }
}

TEST(DigitTable, HoldsOnlyDecimalDigits) {
    for (int t = 0; t < kDigitTableSize; ++t) {
        ASSERT_GE(DigitTable(t), 0);
        ASSERT_LE(DigitTable(t), 9);
    }
}

}  // namespace
}  // namespace pagora
