/*
 * Builds the hex PDU of an outgoing message. The text becomes GSM septets through the alphabet
 * table, the header fields go into an octet buffer in the fixed order of the format, and the
 * septets are packed in behind them. Whatever does not fit its length octet ends in an empty
 * result, not a shortened message. The counting functions serve callers before and after the
 * build, and CountSeptets shares the text conversion so that its figure matches the PDU.
 */
#include "modem/SmsMessage.h"

#include <cstdlib>

namespace pagora {

namespace {

constexpr std::array<std::uint16_t, 256> MakeGsmAlphabetTable() {
    std::array<std::uint16_t, 256> table{};
    // Zero cannot mark a gap, since it is the GSM code of '@'.
    for (auto& entry : table) entry = kNotMappable;
    // Characters whose Windows-1252 byte is their GSM code.
    table[0x0A] = 0x0A;
    table[0x0D] = 0x0D;
    // The ranges leave out 0x24 and 0x40, whose GSM codes mean other characters; '$' and '@' get
    // theirs from kMoved.
    for (int c = 0x20; c <= 0x23; ++c) table[c] = static_cast<std::uint16_t>(c);
    for (int c = 0x25; c <= 0x3F; ++c) table[c] = static_cast<std::uint16_t>(c);
    for (int c = 0x41; c <= 0x5A; ++c) table[c] = static_cast<std::uint16_t>(c);
    for (int c = 0x61; c <= 0x7A; ++c) table[c] = static_cast<std::uint16_t>(c);
    // Characters that sit elsewhere in the GSM alphabet, or in its extension table (0x1Bxx).
    constexpr std::uint16_t kMoved[][2] = {
        {0x0C, 0x1B0A}, {0x24, 0x02},   {0x40, 0x00},   {0x5B, 0x1B3C}, {0x5C, 0x1B2F},
        {0x5D, 0x1B3E}, {0x5E, 0x1B14}, {0x5F, 0x11},   {0x7B, 0x1B28}, {0x7C, 0x1B40},
        {0x7D, 0x1B29}, {0x7E, 0x1B3D}, {0x80, 0x1B65}, {0xA1, 0x40},   {0xA3, 0x01},
        {0xA4, 0x24},   {0xA5, 0x03},   {0xA7, 0x5F},   {0xBF, 0x60},   {0xC4, 0x5B},
        {0xC5, 0x0E},   {0xC6, 0x1C},   {0xC7, 0x09},   {0xC9, 0x1F},   {0xD1, 0x5D},
        {0xD6, 0x5C},   {0xD8, 0x0B},   {0xDC, 0x5E},   {0xDF, 0x1E},   {0xE0, 0x7F},
        {0xE4, 0x7B},   {0xE5, 0x0F},   {0xE6, 0x1D},   {0xE8, 0x04},   {0xE9, 0x05},
        {0xEC, 0x07},   {0xF1, 0x7D},   {0xF2, 0x08},   {0xF6, 0x7C},   {0xF8, 0x0C},
        {0xF9, 0x06},   {0xFC, 0x7E},
    };
    for (const auto& pair : kMoved) table[pair[0]] = pair[1];
    return table;
}

// The replacement must itself be sendable; one without a GSM form falls back to "_".
std::uint16_t ReplacementCode(char replacementChar) {
    // The cast matters: where char is signed, a byte above 0x7F would give a negative index.
    std::uint16_t code = kGsmAlphabetTable[static_cast<unsigned char>(replacementChar)];
    return code == kNotMappable ? kGsmAlphabetTable['_'] : code;
}

void AppendSeptets(std::vector<std::uint8_t>& septets, std::uint16_t code) {
    // An escape pair takes two septets, escape first: 0x1B65 for the euro sign gives 1B, 65.
    if (code > 0xFF) septets.push_back(static_cast<std::uint8_t>(code >> 8));
    septets.push_back(static_cast<std::uint8_t>(code & 0x7F));
}

std::vector<std::uint8_t> TextSeptets(const std::string& text, char replacementChar) {
    const std::uint16_t replacement = ReplacementCode(replacementChar);
    std::vector<std::uint8_t> septets;
    septets.reserve(text.size() * 2);
    for (char c : text) {
        std::uint16_t code = kGsmAlphabetTable[static_cast<unsigned char>(c)];
        AppendSeptets(septets, code == kNotMappable ? replacement : code);
    }
    return septets;
}

// Digit pairs with the first digit in the low nibble; an odd count pads with F. A character
// other than a digit gives its code minus '0', kept to one nibble.
void AppendSwappedDigits(std::vector<std::uint8_t>& buffer, const std::string& number) {
    // "491" gives 94 F1: 4 low and 9 high, then 1 low with the F padding high.
    for (std::size_t i = 0; i < number.size(); i += 2) {
        std::uint8_t low = static_cast<std::uint8_t>(number[i] - '0') & 0x0F;
        std::uint8_t high =
            i + 1 < number.size() ? static_cast<std::uint8_t>(number[i + 1] - '0') & 0x0F : 0x0F;
        buffer.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
}

// Two decimal digits, units in the high nibble: 25 gives 0x52. The value must be below 100, hence
// the year's remainder in AppendAbsoluteValidity.
std::uint8_t SwappedDecimal(unsigned value) {
    return static_cast<std::uint8_t>((value % 10) * 16 + value / 10);
}

// Relative validity: the longest representable period not above the requested one. Periods
// below five minutes get the shortest (00), those of 64 weeks or more the longest (FF).
std::uint8_t RelativeValidityOctet(std::int64_t seconds) {
    std::int64_t octet;
    // The steps are 5 minutes up to 12 hours, 30 minutes up to a day, days up to 30, then weeks.
    // 3600 s gives 11, 86400 s gives 167, and 31 days give 196, which stands for 30 days.
    if (seconds <= 43200) {
        octet = seconds / 300 - 1;
    } else if (seconds <= 86400) {
        octet = (seconds - 43200) / 1800 + 143;
    } else if (seconds <= 2592000) {
        octet = seconds / 86400 + 166;
    } else {
        octet = seconds / 604800 + 192;
    }
    if (octet < 0) return 0x00;
    if (octet > 0xFF) return 0xFF;
    return static_cast<std::uint8_t>(octet);
}

void AppendAbsoluteValidity(std::vector<std::uint8_t>& buffer, const CalendarParts& end,
                            std::int32_t zoneOffsetMinutes) {
    buffer.push_back(SwappedDecimal(end.year % 100));
    buffer.push_back(SwappedDecimal(end.month));
    buffer.push_back(SwappedDecimal(end.day));
    buffer.push_back(SwappedDecimal(end.hour));
    buffer.push_back(SwappedDecimal(end.minute));
    buffer.push_back(SwappedDecimal(end.second));
    std::int64_t offset = zoneOffsetMinutes;
    // The zone counts quarter hours, and its sign is bit 3, the top bit of the tens nibble: 60
    // minutes give 0x40, -210 give 14 quarters, 0x41, and with the sign 0x49.
    std::uint8_t zone = SwappedDecimal(static_cast<unsigned>((offset < 0 ? -offset : offset) / 15));
    if (zoneOffsetMinutes < 0) zone |= 0x08;
    buffer.push_back(zone);
}

// Eight septets fit in seven octets: each octet takes what is left of the current septet and fills
// its top n bits from the low end of the next. "aa" (61 61) gives E1 30. Past the last septet the
// fill is zero.
void AppendPacked(std::vector<std::uint8_t>& buffer, const std::vector<std::uint8_t>& septets) {
    for (std::size_t j = 0; j < septets.size(); ++j) {
        unsigned n = j % 8 + 1;
        if (n == 8) continue;  // placed whole by the septet before it
        unsigned current = septets[j];
        unsigned next = j + 1 < septets.size() ? septets[j + 1] : 0;
        unsigned octet =
            ((next & ((1u << n) - 1)) << (8 - n)) + ((current >> (n - 1)) & ((1u << (8 - n)) - 1));
        buffer.push_back(static_cast<std::uint8_t>(octet));
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Built from a constant expression, so it is ready before any dynamic initialiser that might
// encode a text.
const std::array<std::uint16_t, 256> kGsmAlphabetTable = MakeGsmAlphabetTable();

bool EncodeServiceCentreAddress(std::vector<std::uint8_t>& buffer, const std::string& number,
                                std::uint8_t type) {
    if (number.empty()) {
        buffer.push_back(0x00);
        return true;
    }
    std::size_t octets = (number.size() + 1) / 2;
    if (octets + 1 > 255) return false;
    // The length counts octets, the type included: "491" takes two octets of digits and gives 3.
    buffer.push_back(static_cast<std::uint8_t>(octets + 1));
    buffer.push_back(type);
    AppendSwappedDigits(buffer, number);
    return true;
}

bool EncodeDestinationAddress(std::vector<std::uint8_t>& buffer, const std::string& number,
                              std::uint8_t type) {
    if (number.empty()) {
        buffer.push_back(0x00);
        return true;
    }
    if (number.size() > 255) return false;
    // Here the length counts digits, without type or padding: "491" gives 3 because it has three
    // digits.
    buffer.push_back(static_cast<std::uint8_t>(number.size()));
    buffer.push_back(type);
    AppendSwappedDigits(buffer, number);
    return true;
}

std::string SmsMessage::BuildSubmitPdu() const {
    if (text.empty() || text.size() > 255) return {};
    const std::vector<std::uint8_t> septets = TextSeptets(text, replacementChar);
    // Checked again after conversion, because escape pairs lengthen the text: 200 euro signs pass
    // the first check but make 400 septets.
    if (septets.size() > 255) return {};

    std::vector<std::uint8_t> buffer;
    if (!EncodeServiceCentreAddress(buffer, serviceCentreNumber, serviceCentreType)) return {};
    std::uint8_t firstOctet = 0x01;
    // These bits announce the validity field written further down: 0x10 one octet, 0x18 seven,
    // neither bit none. If the two places disagreed, everything after the field would be read
    // shifted.
    if (useValidityPeriod) firstOctet |= relativeValidity ? 0x10 : 0x18;
    if (requestStatusReport) firstOctet |= 0x20;
    buffer.push_back(firstOctet);
    buffer.push_back(0x00);  // message reference: the phone assigns it
    if (!EncodeDestinationAddress(buffer, destinationNumber, destinationType)) return {};
    buffer.push_back(0x1F);  // protocol identifier
    buffer.push_back(0x00);  // 7-bit default alphabet
    if (useValidityPeriod) {
        if (relativeValidity) {
            buffer.push_back(RelativeValidityOctet(validityDuration));
        } else {
            AppendAbsoluteValidity(buffer, absoluteValidity, zoneOffsetMinutes);
        }
    }
    // The length is in septets, not packed octets: nine septets are announced as 9 and take 8
    // octets.
    buffer.push_back(static_cast<std::uint8_t>(septets.size()));
    AppendPacked(buffer, septets);

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(buffer.size() * 2);
    for (std::uint8_t octet : buffer) {
        hex += kHex[octet >> 4];
        hex += kHex[octet & 0x0F];
    }
    return hex;
}

int SubmitOctetCount(const std::string& pdu) {
    if (pdu.size() < 2) return 0;
    int high = HexValue(pdu[0]);
    int low = HexValue(pdu[1]);
    if (high < 0 || low < 0) return 0;
    // A PDU starting "00" has 1 octet to leave out, one starting "03" has 4; 30 hex digits
    // starting "00" thus give 14.
    int serviceCentreOctets = high * 16 + low + 1;  // the length octet counts what follows it
    return static_cast<int>(pdu.size() / 2) - serviceCentreOctets;
}

int CountSeptets(const std::string& text, char replacementChar) {
    return static_cast<int>(TextSeptets(text, replacementChar).size());
}

// Where the '+' stands does not matter: "+49 (0)30" gives "49030" with plus set.
std::string ExtractDigits(const std::string& number, bool& plus) {
    if (number.empty()) return {};
    std::string digits;
    bool hasPlus = false;
    for (char c : number) {
        if (c >= '0' && c <= '9') digits += c;
        if (c == '+') hasPlus = true;
    }
    plus = hasPlus;
    return digits;
}

}  // namespace pagora
