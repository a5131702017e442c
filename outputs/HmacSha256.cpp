/*
 * Computes SHA-256 in a streaming state and builds HMAC-SHA256 from two runs of it. Bytes pass
 * through Add into a 64-byte block, each full block goes through Compress into the eight hash
 * words, and Finish pads the rest and writes the words out as the digest. HmacSha256 hashes the
 * inner pad with the message, then the outer pad with that digest. HexText and EqualInConstantTime
 * serve to write and compare the result.
 */
#include "outputs/HmacSha256.h"

#include <cstring>

namespace pagora {

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::size_t kBlockBytes = 64;

// bits must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the calls here use 2 to
// 25.
std::uint32_t Rotate(std::uint32_t value, int bits) {
    return (value >> bits) | (value << (32 - bits));
}

// Good for one message: Add may be called repeatedly, Finish once. Finish does not put mHash,
// mFilled and mLength back to their starting values.
class Sha256State {
public:
    void Add(std::string_view data) {
        for (const char c : data) {
            mBlock[mFilled++] = static_cast<std::uint8_t>(c);
            // Compressing as soon as the block is full keeps mFilled below 64 between calls, so
            // Finish has room for its 0x80 byte.
            if (mFilled == kBlockBytes) {
                Compress();
                mFilled = 0;
            }
        }
        mLength += data.size();
    }

    Sha256Digest Finish() {
        const std::uint64_t bits = mLength * 8;
        mBlock[mFilled++] = 0x80;
        // The last 8 bytes are kept for the length. A 55-byte message fills 56 with its 0x80 and
        // fits in one block; 56 bytes make 57, so the length moves to a second block.
        if (mFilled > kBlockBytes - 8) {
            std::memset(mBlock + mFilled, 0, kBlockBytes - mFilled);
            Compress();
            mFilled = 0;
        }
        std::memset(mBlock + mFilled, 0, kBlockBytes - 8 - mFilled);
        for (int i = 0; i < 8; ++i) {
            // Big-endian: the lowest byte of the bit count lands at index 63.
            mBlock[kBlockBytes - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
        Compress();
        Sha256Digest digest{};
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 4; ++j) {
                digest[i * 4 + j] = static_cast<std::uint8_t>(mHash[i] >> (24 - 8 * j));
            }
        }
        std::memset(mBlock, 0, sizeof mBlock);
        return digest;
    }

private:
    void Compress() {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            // Words are read big-endian on any host; the casts keep a high byte's shift by 24 out
            // of signed int.
            w[i] = static_cast<std::uint32_t>(mBlock[i * 4]) << 24 |
                   static_cast<std::uint32_t>(mBlock[i * 4 + 1]) << 16 |
                   static_cast<std::uint32_t>(mBlock[i * 4 + 2]) << 8 | mBlock[i * 4 + 3];
        }
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 =
                Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = mHash[0], b = mHash[1], c = mHash[2], d = mHash[3];
        std::uint32_t e = mHash[4], f = mHash[5], g = mHash[6], h = mHash[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25);
            const std::uint32_t choice = (e & f) ^ (~e & g);
            const std::uint32_t t1 = h + s1 + choice + kRound[i] + w[i];
            const std::uint32_t s0 = Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22);
            const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + majority;
            // Order matters: each variable takes its neighbour's value before that is overwritten,
            // and e needs the old d.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        mHash[0] += a;
        mHash[1] += b;
        mHash[2] += c;
        mHash[3] += d;
        mHash[4] += e;
        mHash[5] += f;
        mHash[6] += g;
        mHash[7] += h;
    }

    std::uint32_t mHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::uint8_t mBlock[kBlockBytes] = {};
    std::size_t mFilled = 0;
    std::uint64_t mLength = 0;
};

}  // namespace

Sha256Digest Sha256(std::string_view data) {
    Sha256State state;
    state.Add(data);
    return state.Finish();
}

Sha256Digest HmacSha256(std::string_view key, std::string_view message) {
    char pad[kBlockBytes] = {};
    // A key over 64 bytes is replaced by its 32-byte digest; a shorter one keeps the zeros behind
    // it, and one of exactly 64 is used as it is.
    if (key.size() > kBlockBytes) {
        const Sha256Digest shortKey = Sha256(key);
        std::memcpy(pad, shortKey.data(), shortKey.size());
    } else {
        std::memcpy(pad, key.data(), key.size());
    }
    char inner[kBlockBytes];
    char outer[kBlockBytes];
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        inner[i] = static_cast<char>(pad[i] ^ 0x36);
        outer[i] = static_cast<char>(pad[i] ^ 0x5c);
    }
    Sha256State first;
    first.Add(std::string_view(inner, kBlockBytes));
    first.Add(message);
    const Sha256Digest innerDigest = first.Finish();
    Sha256State second;
    second.Add(std::string_view(outer, kBlockBytes));
    second.Add(
        std::string_view(reinterpret_cast<const char*>(innerDigest.data()), innerDigest.size()));
    // The key's pads are as secret as the key.
    std::memset(pad, 0, sizeof pad);
    std::memset(inner, 0, sizeof inner);
    std::memset(outer, 0, sizeof outer);
    return second.Finish();
}

std::string HexText(const Sha256Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

bool EqualInConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Differences are gathered over the full length with no early exit; a single differing bit
        // leaves a bit set that later bytes cannot clear.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace pagora
