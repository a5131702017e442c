#pragma once
// The ZVEI 1 five-tone code as brigades write it: one frequency per digit, and the repeat tone
// where a digit equals the one before it (a radio cannot send one tone twice in a row and still
// be told apart). Shared by the configuration tool and the code decoder.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagora {

// Digit 0 to 9, in Hz.
inline constexpr std::array<int, 10> kZveiDigitHz = {2400, 1060, 1160, 1270, 1400,
                                                     1530, 1670, 1830, 2000, 2200};
inline constexpr int kZveiRepeatHz = 2600;
inline constexpr char kZveiRepeatSymbol = 'R';

// The frequencies sent for a code of digits: "55555" is 5 R 5 R 5. Nothing for an empty code or
// one with anything but the digits 0 to 9.
std::optional<std::vector<int>> ZveiFrequencies(std::string_view code);

// The code whose frequencies are exactly these, or nothing (unknown frequency, a repeat tone
// where no digit repeats, or a digit's own frequency where the repeat tone belongs).
std::optional<std::string> ZveiCodeOf(const std::vector<int>& frequencies);

// The symbol a frequency lies within `tolerance` Hz of (both bounds exclusive): '0' to '9' or
// kZveiRepeatSymbol; nothing when it lies near none.
std::optional<char> ZveiSymbolNear(int hz, int tolerance);

// The digits that a heard symbol sequence stands for ("5R5R5" is "55555"); nothing when it
// starts with a repeat symbol or holds anything else.
std::optional<std::string> ZveiDigitsOfSymbols(std::string_view symbols);

}  // namespace pagora
