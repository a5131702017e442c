#include "common/Zvei.h"

#include <gtest/gtest.h>

namespace pagora {
namespace {

using Frequencies = std::vector<int>;

TEST(ZveiTest, EachDigitHasItsFrequency) {
    // The ZVEI 1 table as radio networks use it, written out here rather than taken from the code.
    const std::pair<const char*, int> table[] = {
        {"0", 2400}, {"1", 1060}, {"2", 1160}, {"3", 1270}, {"4", 1400},
        {"5", 1530}, {"6", 1670}, {"7", 1830}, {"8", 2000}, {"9", 2200},
    };
    for (const auto& [digit, hz] : table) {
        SCOPED_TRACE(digit);
        EXPECT_EQ(ZveiFrequencies(digit), Frequencies{hz});
        EXPECT_EQ(ZveiCodeOf({hz}), std::string(digit));
    }
}

TEST(ZveiTest, CodesTurnIntoFrequenciesAndBack) {
    struct Case {
        const char* code;
        Frequencies sent;
    };
    const Case cases[] = {
        {"21304", {1160, 1060, 1270, 2400, 1400}},
        {"21355", {1160, 1060, 1270, 1530, 2600}},
        {"11223", {1060, 2600, 1160, 2600, 1270}},
        {"55555", {1530, 2600, 1530, 2600, 1530}},  // 5 R 5 R 5
        {"555", {1530, 2600, 1530}},
        {"0000000000", {2400, 2600, 2400, 2600, 2400, 2600, 2400, 2600, 2400, 2600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ZveiFrequencies(c.code), c.sent);
        EXPECT_EQ(ZveiCodeOf(c.sent), std::string(c.code));
    }
}

TEST(ZveiTest, WhatIsNoCodeGivesNothing) {
    for (const char* code : {"", "2153a", "21 53", "R1234", "-1"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(ZveiFrequencies(code), std::nullopt);
    }
    const Frequencies notCodes[] = {
        {1530, 1530},        // a repeated digit goes out as the repeat tone
        {2600, 1060},        // a repeat tone with nothing before it
        {1060, 2600, 2600},  // two repeat tones in a row
        {1060, 1161},        // not a ZVEI frequency
        {},
    };
    for (const Frequencies& tones : notCodes) EXPECT_EQ(ZveiCodeOf(tones), std::nullopt);
}

TEST(ZveiTest, HeardSymbolsNameTheirDigits) {
    EXPECT_EQ(ZveiSymbolNear(1530, 60), '5');
    EXPECT_EQ(ZveiSymbolNear(1589, 60), '5');
    EXPECT_EQ(ZveiSymbolNear(1590, 60), std::nullopt);  // the bounds are exclusive
    EXPECT_EQ(ZveiSymbolNear(2630, 60), kZveiRepeatSymbol);
    EXPECT_EQ(ZveiSymbolNear(800, 60), std::nullopt);
    EXPECT_EQ(ZveiDigitsOfSymbols("5R5R5"), "55555");
    EXPECT_EQ(ZveiDigitsOfSymbols("2135R"), "21355");
    EXPECT_EQ(ZveiDigitsOfSymbols("R135"), std::nullopt);
    EXPECT_EQ(ZveiDigitsOfSymbols("21x"), std::nullopt);
}

}  // namespace
}  // namespace pagora
