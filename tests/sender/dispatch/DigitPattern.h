#pragma once
// Matching time stamps and log names by shape: '#' stands for one decimal digit, every other
// character for itself. (std::regex trips GCC 12's warnings in the sanitizer build.)

#include <string_view>

namespace pagora::test {

inline bool MatchesDigitPattern(std::string_view text, std::string_view pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '#' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

inline constexpr std::string_view kStampPattern = "##.##.#### ##:##:## > ";
inline constexpr std::string_view kRunLogNamePattern = "####-##-##-##-##-##.log";

}  // namespace pagora::test
