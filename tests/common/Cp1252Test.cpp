/*
 * Runs Cp1252ToUtf8 and Utf8ToCp1252 against each other on the same texts, so each direction
 * vouches for the other, and checks that the second yields no value when a text cannot be
 * converted.
 */
#include "common/Cp1252.h"

#include <gtest/gtest.h>

namespace pagora {
namespace {

TEST(Cp1252, ConvertsTheSpecialRangeAndLatin1BothWays) {
    struct Case {
        std::string cp1252;
        std::string utf8;
    } cases[] = {
        {"\x80", "\u20AC"},              // euro sign, not a C1 control
        {"F\xFChrung", "F\u00FChrung"},  // umlaut
        {"\x8A\x9F", "\u0160\u0178"},    // letters of 0x80..0x9F
        {"\x81", "\u0081"},              // unassigned byte keeps its C1 control
        {"abc", "abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
    }
}

TEST(Cp1252, RefusesCharactersWithoutAFormAndBrokenUtf8) {
    // In order: well-formed UTF-8 for characters outside Windows-1252 (U+0100 and one of four
    // bytes), a lead byte without its continuation, an overlong form of NUL, and a byte that UTF-8
    // does not use.
    for (std::string bad : {std::string("\u0100"), std::string("\xF0\x9F\x9A\x92"),
                            std::string("\xC3"), std::string("\xC0\x80"), std::string("\xFF")}) {
        EXPECT_FALSE(Utf8ToCp1252(bad).has_value()) << bad;
    }
}

TEST(Cp1252, EveryByteRoundTrips) {
    std::string all;
    // The counter is an int because an 8-bit one would wrap before reaching 256. Byte 0 is
    // included.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

}  // namespace
}  // namespace pagora
