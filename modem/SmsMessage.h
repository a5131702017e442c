#pragma once
// One outgoing SMS and its SMS-SUBMIT PDU (7-bit default alphabet, service-centre field in
// front), as handed to the phone after AT+CMGS. Texts are Windows-1252 bytes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pagora {

// Calendar parts of an absolute validity end, local time.
struct CalendarParts {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t millisecond = 0;
};

inline constexpr std::uint8_t kNumberTypeUnknown = 0x81;        // "Provider Defined", "National"
inline constexpr std::uint8_t kNumberTypeInternational = 0x91;  // "International"

// Windows-1252 byte -> GSM 7-bit code; 0x1Bxx is an escape pair, 0xFFFF has no GSM form.
inline constexpr std::uint16_t kNotMappable = 0xFFFF;
extern const std::array<std::uint16_t, 256> kGsmAlphabetTable;

class SmsMessage {
public:
    std::string text;
    std::string serviceCentreNumber;  // empty: the phone's stored service centre
    std::uint8_t serviceCentreType = 0;
    std::string destinationNumber;
    std::uint8_t destinationType = 0;
    bool useValidityPeriod = false;
    bool relativeValidity = true;
    std::int64_t validityDuration = 86400;  // seconds
    CalendarParts absoluteValidity;
    std::int32_t zoneOffsetMinutes = 0;  // east of UTC positive
    bool requestStatusReport = false;
    char replacementChar = '_';

    // Upper-case hex PDU, or empty when the message cannot be encoded.
    std::string BuildSubmitPdu() const;
};

// Append one address field; false when the number is too long.
bool EncodeServiceCentreAddress(std::vector<std::uint8_t>& buffer, const std::string& number,
                                std::uint8_t type);
bool EncodeDestinationAddress(std::vector<std::uint8_t>& buffer, const std::string& number,
                              std::uint8_t type);

// Octets of a PDU after its service-centre field: the count that follows AT+CMGS=. Taken from
// the PDU's own first octet, so it holds for every service-centre number. 0 for an empty PDU.
int SubmitOctetCount(const std::string& pdu);

// Septets the text takes in the 7-bit alphabet (escape pairs count two, unmappable characters
// count as their replacement); lets callers keep a text within one SMS.
int CountSeptets(const std::string& text, char replacementChar = '_');

// Only the digits 0-9 of a number, in order; plus is set when the number holds a '+'. An empty
// number leaves plus as it was.
std::string ExtractDigits(const std::string& number, bool& plus);

}  // namespace pagora
