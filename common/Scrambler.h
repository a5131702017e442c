#pragma once
// Reversible byte scrambler: each byte is shifted by one digit of the shared digit table.
// Every call starts at table position 0; the table repeats after 3601 bytes.

#include <cstddef>
#include <string>

namespace pagora {

// Largest text the scrambler's 16-bit byte counter can carry.
inline constexpr std::size_t kScramblerMaxLength = 65535;

// Adds the table digits to the first `length` bytes, in place (modulo 256).
void Scramble(unsigned char* bytes, std::size_t length);
// Subtracts the table digits from the first `length` bytes, in place (modulo 256).
void Unscramble(unsigned char* bytes, std::size_t length);

// Convenience forms on byte strings.
std::string Scrambled(std::string text);
std::string Unscrambled(std::string text);

}  // namespace pagora
