/*
 * Translates between digit codes and tone frequencies. ZveiFrequencies encodes; ZveiCodeOf goes
 * back through ZveiSymbolNear and ZveiDigitsOfSymbols, then encodes its result again as a check.
 * Nothing is kept between calls.
 */
#include "common/Zvei.h"

#include <cstdlib>

namespace pagora {

std::optional<std::vector<int>> ZveiFrequencies(std::string_view code) {
    if (code.empty()) return std::nullopt;
    std::vector<int> frequencies;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] < '0' || code[i] > '9') return std::nullopt;
        // Only the digit right after an equal one becomes the repeat tone; the third equal
        // digit differs from the repeat tone before it and goes out as itself.
        const bool repeat = i > 0 && code[i] == code[i - 1] && frequencies.back() != kZveiRepeatHz;
        frequencies.push_back(repeat ? kZveiRepeatHz : kZveiDigitHz[code[i] - '0']);
    }
    return frequencies;
}

std::optional<std::string> ZveiCodeOf(const std::vector<int>& frequencies) {
    std::string symbols;
    for (int hz : frequencies) {
        // The bound is exclusive, so a tolerance of 1 on whole numbers accepts exact matches only.
        const std::optional<char> symbol = ZveiSymbolNear(hz, 1);
        if (!symbol) return std::nullopt;
        symbols += *symbol;
    }
    std::optional<std::string> code = ZveiDigitsOfSymbols(symbols);
    // Encoding again refuses sequences no code produces: 1530, 1530 reads as "55", but that is
    // sent as 1530, 2600. An empty list fails here too.
    if (!code || ZveiFrequencies(*code) != frequencies) return std::nullopt;
    return code;
}

std::optional<char> ZveiSymbolNear(int hz, int tolerance) {
    if (std::abs(hz - kZveiRepeatHz) < tolerance) return kZveiRepeatSymbol;
    // The first digit in reach wins: with a tolerance of 60, 1110 Hz is '1', not '2'.
    for (std::size_t digit = 0; digit < kZveiDigitHz.size(); ++digit) {
        if (std::abs(hz - kZveiDigitHz[digit]) < tolerance) return static_cast<char>('0' + digit);
    }
    return std::nullopt;
}

std::optional<std::string> ZveiDigitsOfSymbols(std::string_view symbols) {
    std::string digits;
    for (char symbol : symbols) {
        if (symbol == kZveiRepeatSymbol) {
            if (digits.empty()) return std::nullopt;
            // "5RR" therefore reads as "555".
            digits += digits.back();
        } else if (symbol >= '0' && symbol <= '9') {
            digits += symbol;
        } else {
            return std::nullopt;
        }
    }
    return digits;
}

}  // namespace pagora
