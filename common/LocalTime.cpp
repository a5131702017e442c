#include "common/LocalTime.h"

namespace pagora {

std::optional<std::tm> LocalParts(std::time_t seconds) {
    std::tm parts{};
    if (::localtime_r(&seconds, &parts) == nullptr) return std::nullopt;
    return parts;
}

std::tm LocalPartsOrZero(std::time_t seconds) { return LocalParts(seconds).value_or(std::tm{}); }

std::string FormatLocalTime(std::time_t seconds, const char* pattern) {
    const std::tm parts = LocalPartsOrZero(seconds);
    char text[64] = "";
    std::strftime(text, sizeof text, pattern, &parts);
    return text;
}

}  // namespace pagora
