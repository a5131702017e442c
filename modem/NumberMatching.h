#pragma once
// Whether two phone numbers reach the same line. Members write their numbers nationally
// ("0170 1234567"), internationally ("+49 170 1234567", "0049…") or with the "(0)" of print
// ("+49 (0)170 …"); the network hands a sender over with the country code or without. Every
// form becomes the line's international digits; a name (an alphanumeric sender, anything with
// letters) is no line and matches nothing.

#include <string>
#include <string_view>

#include "modem/DeliverPdu.h"
#include "modem/SmsJoiner.h"
#include "settings/ReplySettings.h"  // kDefaultCountryCode

namespace pagora {

// The international digits of a number without "+" or "00" ("491701234567"): a leading "0"
// stands for the country code, digits with no prefix at all are taken as international
// already. Spaces, "-", "/", ".", brackets and a "(0)" after the country code are left out.
// Empty when the number holds anything else or no digit.
std::string LineDigits(std::string_view number, std::string_view countryCode = kDefaultCountryCode);

bool SameLine(std::string_view a, std::string_view b,
              std::string_view countryCode = kDefaultCountryCode);

// The line a received SMS came from, as LineDigits; empty for an alphanumeric sender. A
// number of type national carries the digits after the trunk prefix.
std::string SenderLine(const DeliverPdu& pdu, std::string_view countryCode = kDefaultCountryCode);
std::string SenderLine(const JoinedSms& sms, std::string_view countryCode = kDefaultCountryCode);

}  // namespace pagora
