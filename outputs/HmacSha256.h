#pragma once
// SHA-256 and HMAC-SHA256 for signing the primary's events: small, self-contained, checked
// against the published test vectors. Nothing here is secret-aware beyond wiping its key pad.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pagora {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::string_view data);
Sha256Digest HmacSha256(std::string_view key, std::string_view message);
// Lower-case hex, 64 characters.
std::string HexText(const Sha256Digest& digest);
// Whether two texts are equal, in a time that does not tell how much of them matched.
bool EqualInConstantTime(std::string_view a, std::string_view b);

}  // namespace pagora
