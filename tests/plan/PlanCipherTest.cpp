/*
 * Checks the cipher that scrambles plan texts with a byte stream derived from a key. One operation
 * serves both directions: applying it twice with the same key restores a text, provided the text
 * has no zero bytes. The tests pin fixed streams first, then the handling of the key, and finally
 * the rule that no non-zero byte may turn into zero.
 */
#include "plan/PlanCipher.h"

#include <gtest/gtest.h>

#include <random>

#include "common/FormatConstants.h"

namespace pagora {
namespace {

std::string FromHex(const std::string& hex) {
    std::string bytes;
    // Expects an even number of hex digits, two for each byte; std::stoi throws if a pair does not
    // start with a hex digit.
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The text is a copy that Transform changes in place, and the new cipher object means that no
// register state carries over between calls.
std::string Transformed(const std::string& key, std::string text) {
    PlanCipher cipher;
    cipher.Transform(key, text);
    return text;
}

TEST(PlanCipherTest, KnownKeyStreams) {
    // Expected bytes come from an independent model of the three registers.
    struct Case {
        std::string key, plain, scrambledHex;
    };
    // The second row exposes the bare stream, and the first row is that stream XORed with the
    // text: 0xCD with 'S' (0x53) gives 0x9E.
    const Case cases[] = {
        {kPlanKey, "Schleife 1", "9e0919895ca149b33606"},
        {kPlanKey, std::string(10, '\0'), "cd6a71e539c82fd61637"},
        {"ab", "Hallo Welt", "676764842f3ae5e88c32"},
        // Key characters above 0x7F are sign-extended into the registers.
        {"\xe4\xf6", "Hallo", "7d658b4b6a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Transformed(c.key, c.plain), FromHex(c.scrambledHex)) << c.plain;
        // Zero bytes are no text characters: their key-stream bytes read back unchanged.
        if (c.plain.find('\0') == std::string::npos) {
            EXPECT_EQ(Transformed(c.key, FromHex(c.scrambledHex)), c.plain) << c.plain;
        }
    }
    EXPECT_EQ(TransformPlanText("Schleife 1"), FromHex("9e0919895ca149b33606"));
}

TEST(PlanCipherTest, ShortKeyRepeatsItselfAndOnlyTwelveCharactersCount) {
    const std::string text = "Gruppe Atemschutz";
    EXPECT_EQ(Transformed("ab", text), Transformed("abababababab", text));
    EXPECT_EQ(Transformed("xyz", text), Transformed("xyzxyzxyzxyzQQQQ", text));
    EXPECT_NE(Transformed("ab", text), Transformed("ba", text));
}

TEST(PlanCipherTest, RoundTripsAndNeverProducesZero) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string text(1 + random() % 64, '\0');
        // Draws 1 to 255, leaving out zero, which would not survive the round trip.
        for (char& ch : text) ch = static_cast<char>(1 + random() % 255);
        const std::string scrambled = TransformPlanText(text);
        ASSERT_EQ(scrambled.size(), text.size());
        EXPECT_EQ(scrambled.find('\0'), std::string::npos);
        EXPECT_EQ(TransformPlanText(scrambled), text);
    }
    // Every non-zero value at every position of a text.
    for (int value = 1; value < 256; ++value) {
        const std::string text(24, static_cast<char>(value));
        const std::string scrambled = TransformPlanText(text);
        EXPECT_EQ(scrambled.find('\0'), std::string::npos) << value;
        EXPECT_EQ(TransformPlanText(scrambled), text) << value;
    }
}

TEST(PlanCipherTest, ByteEqualToItsKeyStreamByteStaysUnchanged) {
    // A zero byte yields the key-stream byte itself.
    const std::string stream = TransformPlanText(std::string(3, '\0'));
    // XOR of equal bytes would give zero, so such a byte is left as it is, and the second pass
    // leaves it alone again by the same rule.
    const std::string text = {stream[0], 'a', stream[2]};
    const std::string scrambled = TransformPlanText(text);
    EXPECT_EQ(scrambled[0], stream[0]);
    EXPECT_EQ(scrambled[2], stream[2]);
    EXPECT_NE(scrambled[1], 'a');
    EXPECT_EQ(TransformPlanText(scrambled), text);
}

}  // namespace
}  // namespace pagora
