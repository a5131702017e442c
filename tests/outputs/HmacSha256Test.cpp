/*
 * Checks the SHA-256 digest, the HMAC and the constant-time comparison against fixed expected
 * results. Each table row goes through the function under test and then HexText, so the comparison
 * is between lowercase hex strings and a failure prints readable values. Two helpers build the
 * inputs that are awkward to write as text: long runs of one byte, and a key given in hex.
 */
#include "outputs/HmacSha256.h"

#include <gtest/gtest.h>

namespace pagora {
namespace {

std::string Bytes(std::size_t count, char value) { return std::string(count, value); }

// Takes two digits at a time, so "0102" becomes the bytes 1 and 2. An odd last digit is dropped,
// and a pair such as "zz" makes std::stoi throw.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty string.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

TEST(HmacSha256Test, Sha256GivesThePublishedDigests) {
    struct Case {
        std::string data;
        const char* digest;
    };
    // The million bytes are 15625 full blocks of 64, so there too the padding falls into a block
    // of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the padding needs a block of its own.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {Bytes(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexText(Sha256(c.data)), c.digest) << c.data.size() << " bytes";
    }
}

// RFC 4231, test cases 1 to 4, 6 and 7 (5 is a truncated MAC, which we do not use).
TEST(HmacSha256Test, HmacGivesTheRfc4231Results) {
    struct Case {
        std::string key;
        std::string data;
        const char* mac;
    };
    // Keys of 4, 20 and 25 bytes fit into the 64-byte block and are filled up with zeros; those of
    // 131 bytes are longer and have to be hashed first.
    const Case cases[] = {
        {Bytes(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Bytes(20, '\xaa'), Bytes(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {Bytes(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {Bytes(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexText(HmacSha256(c.key, c.data)), c.mac) << c.data;
    }
}

TEST(HmacSha256Test, ConstantTimeEqualityIsEquality) {
    EXPECT_TRUE(EqualInConstantTime("abc", "abc"));
    // The pair differs in the last byte, so a comparison that stops early would miss it.
    EXPECT_FALSE(EqualInConstantTime("abc", "abd"));
    // "ab" is a prefix of "abc": comparing just the shorter length would call them equal.
    EXPECT_FALSE(EqualInConstantTime("abc", "ab"));
}

}  // namespace
}  // namespace pagora
