/*
 * Combines text in place with a key stream by exclusive or. SetKey loads three registers from the
 * key, and TransformByte steps them eight times to gain the stream byte for one text byte. The
 * registers run on from byte to byte and do not depend on the text, so the same key set again
 * repeats the same stream, which is what makes a second pass undo the first.
 */
#include "plan/PlanCipher.h"

#include "common/FormatConstants.h"

namespace pagora {

namespace {
constexpr std::uint32_t kSetA = 0x80000000u, kKeepA = 0x7FFFFFFFu;
constexpr std::uint32_t kSetB = 0xC0000000u, kKeepB = 0x3FFFFFFFu;
constexpr std::uint32_t kSetC = 0xF0000000u, kKeepC = 0x0FFFFFFFu;
constexpr std::size_t kKeyLength = 12;

// The character code sign-extended from 8 bits, as a signed char would be.
std::uint32_t SignExtended(char ch) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(ch)));
}
}  // namespace

void PlanCipher::Transform(const std::string& key, std::string& text) {
    SetKey(key);
    for (char& ch : text) {
        unsigned char byte = static_cast<unsigned char>(ch);
        TransformByte(byte);
        ch = static_cast<char>(byte);
    }
}

void PlanCipher::SetKey(const std::string& key) {
    mKey = key;
    std::string w = key;
    if (w.empty()) w.assign(1, '\0');  // an empty key stands for zeros; the seeds take over
    // Repeats the key, since i also runs over the characters just appended: "abc" becomes
    // "abcabcabcabc".
    for (std::size_t i = 0; w.size() < kKeyLength; ++i) w.push_back(w[i]);
    for (std::size_t j = 0; j < 4; ++j) {
        // Four shifts of 8 bits push out whatever the register held before. A character from 0x80
        // on also sets all higher bits: 0x41 followed by 0x80 gives 0xFFFFFF80.
        mA = (mA << 8) | SignExtended(w[j]);
        mB = (mB << 8) | SignExtended(w[j + 4]);
        mC = (mC << 8) | SignExtended(w[j + 8]);
    }
    // A register at zero would stay zero, because its taps come in only when the low bit is 1.
    if (mA == 0) mA = kCipherSeedA;
    if (mB == 0) mB = kCipherSeedB;
    if (mC == 0) mC = kCipherSeedC;
}

void PlanCipher::TransformByte(unsigned char& byte) {
    // Until a register first steps within this byte, its current low bit stands in for its output.
    std::uint32_t bB = mB & 1u;
    std::uint32_t bC = mC & 1u;
    std::uint32_t k = 0;
    for (int i = 0; i < 8; ++i) {
        // The low bit of mA decides which of the other two registers steps; the one that rests
        // keeps contributing its previous bit.
        if (mA & 1u) {
            mA = ((mA ^ kCipherTapA) >> 1) | kSetA;
            if (mB & 1u) {
                mB = ((mB ^ kCipherTapB) >> 1) | kSetB;
                bB = 1;
            } else {
                mB = (mB >> 1) & kKeepB;
                bB = 0;
            }
        } else {
            mA = (mA >> 1) & kKeepA;
            if (mC & 1u) {
                mC = ((mC ^ kCipherTapC) >> 1) | kSetC;
                bC = 1;
            } else {
                mC = (mC >> 1) & kKeepC;
                bC = 0;
            }
        }
        k = ((k << 1) | (bB ^ bC)) & 0xFFu;
    }
    const unsigned char y = static_cast<unsigned char>(byte ^ k);
    // A byte kept here meets the same k on the second pass and is kept again, so it still comes
    // back unchanged.
    if (y != 0) byte = y;
}

// A new cipher for each text starts the stream afresh, so strings can be transformed in any order.
std::string TransformPlanText(std::string text) {
    PlanCipher cipher;
    cipher.Transform(kPlanKey, text);
    return text;
}

}  // namespace pagora
