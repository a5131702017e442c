/*
 * Reduces phone numbers to plain digit strings so that two spellings of a line can be compared as
 * text. LineDigits does the scanning; SameLine runs it on both sides, and the SenderLine overloads
 * pass kind, type and sender to Line, which adds the country code itself for national numbers. An
 * empty result means no line and equals nothing, not even another empty one.
 */
#include "modem/NumberMatching.h"

namespace pagora {

namespace {

constexpr std::uint8_t kTypeOfNumberMask = 0x70;
constexpr std::uint8_t kTypeNational = 0x20;

std::string Line(SenderKind kind, std::uint8_t type, const std::string& sender,
                 std::string_view countryCode) {
    if (kind == SenderKind::Alphanumeric) return {};
    if ((type & kTypeOfNumberMask) == kTypeNational) {
        // Without the country code; a network that kept the trunk prefix loses it here too.
        const std::string digits = LineDigits(sender, "");
        // With the country code "49", "1701234567" and "01701234567" both end as "491701234567".
        return digits.empty() ? std::string() : std::string(countryCode) + digits;
    }
    return LineDigits(sender, countryCode);
}

}  // namespace

std::string LineDigits(std::string_view number, std::string_view countryCode) {
    std::string digits;
    bool plus = false;
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c == '+' && digits.empty() && !plus) {
            // A second plus, or one after a digit, falls through to the last branch and voids the
            // number.
            plus = true;
        } else if (c == '(' && number.substr(i, 3) == "(0)" && (plus || digits.starts_with("00"))) {
            i += 2;  // "+49 (0)170": the 0 is dialled only within the country
        } else if (c != ' ' && c != '-' && c != '/' && c != '.' && c != '(' && c != ')') {
            return {};
        }
    }
    // A lone "0" would otherwise become the bare country code.
    if (digits.empty() || digits == "0") return {};
    if (plus) return digits;
    // Tested before the single "0", or "0049170" would become "49049170".
    if (digits.starts_with("00")) return digits.substr(2);
    if (digits[0] == '0') return std::string(countryCode) + digits.substr(1);
    return digits;
}

bool SameLine(std::string_view a, std::string_view b, std::string_view countryCode) {
    const std::string left = LineDigits(a, countryCode);
    return !left.empty() && left == LineDigits(b, countryCode);
}

std::string SenderLine(const DeliverPdu& pdu, std::string_view countryCode) {
    return Line(pdu.kind, pdu.senderType, pdu.sender, countryCode);
}

std::string SenderLine(const JoinedSms& sms, std::string_view countryCode) {
    return Line(sms.kind, sms.senderType, sms.sender, countryCode);
}

}  // namespace pagora
