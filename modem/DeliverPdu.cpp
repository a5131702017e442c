#include "modem/DeliverPdu.h"

#include <vector>

#include "common/Cp1252.h"

namespace pagora {

namespace {

// The GSM 7-bit default alphabet by code; 0x1B is the escape to the extension table and never
// looked up here.
constexpr std::u16string_view kDefaultAlphabet =
    u"@\u00A3$\u00A5\u00E8\u00E9\u00F9\u00EC\u00F2\u00C7\n\u00D8\u00F8\r\u00C5\u00E5"
    u"\u0394_\u03A6\u0393\u039B\u03A9\u03A0\u03A8\u03A3\u0398\u039E \u00C6\u00E6\u00DF\u00C9"
    u" !\"#\u00A4%&'()*+,-./"
    u"0123456789:;<=>?"
    u"\u00A1ABCDEFGHIJKLMNO"
    u"PQRSTUVWXYZ\u00C4\u00D6\u00D1\u00DC\u00A7"
    u"\u00BFabcdefghijklmno"
    u"pqrstuvwxyz\u00E4\u00F6\u00F1\u00FC\u00E0";
static_assert(kDefaultAlphabet.size() == 128);

// The extension table after an escape. A code it does not hold shows as the default
// alphabet's character of that code; a second escape (reserved for a further table) as a space.
char32_t ExtensionCharacter(unsigned code) {
    switch (code) {
        case 0x0A:
            return U'\f';
        case 0x14:
            return U'^';
        case 0x28:
            return U'{';
        case 0x29:
            return U'}';
        case 0x2F:
            return U'\\';
        case 0x3C:
            return U'[';
        case 0x3D:
            return U'~';
        case 0x3E:
            return U']';
        case 0x40:
            return U'|';
        case 0x65:
            return U'\u20AC';
        case 0x1B:
            return U' ';
        default:
            return kDefaultAlphabet[code & 0x7F];
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Septets of 7-bit text packed least significant bit first, the first one starting at bit
// `firstBit` of `octets`; those that would reach past the octets are not read.
std::string UnpackGsmText(const std::uint8_t* octets, std::size_t size, std::size_t firstBit,
                          std::size_t septets) {
    std::string text;
    bool escape = false;
    for (std::size_t i = 0; i < septets; ++i) {
        const std::size_t bit = firstBit + 7 * i;
        const std::size_t at = bit / 8;
        if (bit + 7 > size * 8) break;
        unsigned value = octets[at] >> (bit % 8);
        if (bit % 8 > 1) value |= unsigned{octets[at + 1]} << (8 - bit % 8);
        const unsigned code = value & 0x7F;
        if (escape) {
            AppendUtf8(text, ExtensionCharacter(code));
            escape = false;
        } else if (code == 0x1B) {
            escape = true;
        } else {
            AppendUtf8(text, kDefaultAlphabet[code]);
        }
    }
    return text;
}

std::string DecodeUcs2(const std::uint8_t* octets, std::size_t size) {
    std::string text;
    // A dangling last octet is no character; it is left out rather than refusing the reply.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char32_t unit = static_cast<char32_t>(octets[i] << 8 | octets[i + 1]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size) {
            const char32_t low = static_cast<char32_t>(octets[i + 2] << 8 | octets[i + 3]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(text, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
    }
    return text;
}

// Semi-octets with the first digit in the low nibble; F pads an odd count.
std::string SemiOctetDigits(const std::uint8_t* octets, std::size_t digits) {
    static constexpr char kDigits[] = "0123456789*#abc";
    std::string text;
    for (std::size_t i = 0; i < digits; ++i) {
        const unsigned nibble = (octets[i / 2] >> (i % 2 == 0 ? 0 : 4)) & 0x0F;
        if (nibble != 0x0F) text += kDigits[nibble];
    }
    return text;
}

bool IsInternational(std::uint8_t type) { return (type & 0x70) == 0x10; }

// A swapped decimal pair, or -1 when a nibble is no digit.
int SwappedDecimal(std::uint8_t octet) {
    const int low = octet & 0x0F;
    const int high = octet >> 4;
    return low <= 9 && high <= 9 ? low * 10 + high : -1;
}

SmsTimestamp ReadTimestamp(const std::uint8_t* octets) {
    SmsTimestamp stamp;
    int parts[6];
    bool digits = true;
    for (int i = 0; i < 6; ++i) {
        parts[i] = SwappedDecimal(octets[i]);
        digits = digits && parts[i] >= 0;
    }
    // The zone: quarter hours as swapped digits, bit 3 of the tens is the sign.
    const std::uint8_t zone = octets[6];
    const int units = zone >> 4;
    const int quarters = (zone & 0x07) * 10 + units;
    digits = digits && units <= 9;
    stamp.year = 2000 + parts[0];
    stamp.month = parts[1];
    stamp.day = parts[2];
    stamp.hour = parts[3];
    stamp.minute = parts[4];
    stamp.second = parts[5];
    stamp.zoneMinutes = (zone & 0x08 ? -15 : 15) * quarters;
    stamp.valid = digits && stamp.month >= 1 && stamp.month <= 12 && stamp.day >= 1 &&
                  stamp.day <= 31 && stamp.hour <= 23 && stamp.minute <= 59 && stamp.second <= 59;
    return stamp;
}

struct Coding {
    SmsCoding alphabet = SmsCoding::Gsm7;
    bool compressed = false;
};

// The alphabet of a data coding scheme. Reserved alphabets and coding groups read as the
// default alphabet, as receivers are to do.
Coding CodingOf(std::uint8_t dcs) {
    const unsigned group = dcs >> 4;
    if (group <= 0x07) {  // general data coding, also marked for automatic deletion
        const unsigned alphabet = dcs >> 2 & 0x03;
        return {alphabet == 1   ? SmsCoding::Data8
                : alphabet == 2 ? SmsCoding::Ucs2
                                : SmsCoding::Gsm7,
                (dcs & 0x20) != 0};
    }
    if (group == 0x0E) return {SmsCoding::Ucs2, false};  // message waiting, UCS-2
    if (group == 0x0F) return {dcs & 0x04 ? SmsCoding::Data8 : SmsCoding::Gsm7, false};
    return {SmsCoding::Gsm7, false};
}

// The information elements of a user-data header (its length octet excluded). Only the
// concatenation is of use; every other element is stepped over.
bool ReadHeader(const std::uint8_t* header, std::size_t size, DeliverPdu& pdu) {
    std::size_t at = 0;
    while (at < size) {
        if (at + 2 > size) return false;
        const std::uint8_t id = header[at];
        const std::size_t length = header[at + 1];
        at += 2;
        if (at + length > size) return false;
        const std::uint8_t* value = header + at;
        at += length;
        SmsConcatenation part;
        if (id == 0x00 && length == 3) {
            part = {value[0], false, value[1], value[2]};
        } else if (id == 0x08 && length == 4) {
            part = {static_cast<std::uint16_t>(value[0] << 8 | value[1]), true, value[2], value[3]};
        } else {
            continue;
        }
        // An element with no parts or a part beyond the total is to be ignored.
        if (part.total >= 1 && part.part >= 1 && part.part <= part.total) {
            pdu.concatenation = part;
        }
    }
    return true;
}

}  // namespace

DeliverReading ReadDeliverPdu(std::string_view hex) {
    hex = Trimmed(hex);
    if (hex.size() % 2 != 0) return {DeliverFault::OddLength, {}};
    std::vector<std::uint8_t> octets;
    octets.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return {DeliverFault::NotHex, {}};
        octets.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    const std::uint8_t* o = octets.data();
    const std::size_t size = octets.size();
    // Whether `count` more octets are there from `at` on.
    auto has = [size](std::size_t at, std::size_t count) {
        return at <= size && count <= size - at;
    };

    DeliverReading reading;
    DeliverPdu& pdu = reading.pdu;
    if (!has(0, 1)) return {DeliverFault::Truncated, {}};
    const std::size_t centreLength = o[0];
    if (!has(1, centreLength)) return {DeliverFault::Truncated, {}};
    if (centreLength >= 1) {
        if (IsInternational(o[1])) pdu.serviceCentre = "+";
        pdu.serviceCentre += SemiOctetDigits(o + 2, (centreLength - 1) * 2);
    }
    std::size_t at = 1 + centreLength;

    if (!has(at, 1)) return {DeliverFault::Truncated, {}};
    const std::uint8_t first = o[at++];
    if ((first & 0x03) != 0x00) return {DeliverFault::NotDeliver, {}};

    if (!has(at, 2)) return {DeliverFault::Truncated, {}};
    const std::size_t senderDigits = o[at];
    pdu.senderType = o[at + 1];
    at += 2;
    const std::size_t senderOctets = (senderDigits + 1) / 2;
    if (!has(at, senderOctets)) return {DeliverFault::Truncated, {}};
    if ((pdu.senderType & 0x70) == 0x50) {
        // A name: its length counts the semi-octets the packed septets fill.
        pdu.kind = SenderKind::Alphanumeric;
        pdu.sender = UnpackGsmText(o + at, senderOctets, 0, senderDigits * 4 / 7);
    } else {
        pdu.kind =
            IsInternational(pdu.senderType) ? SenderKind::International : SenderKind::National;
        if (pdu.kind == SenderKind::International) pdu.sender = "+";
        pdu.sender += SemiOctetDigits(o + at, senderDigits);
    }
    at += senderOctets;

    // Protocol identifier, data coding scheme, the time stamp and the user-data length.
    if (!has(at, 10)) return {DeliverFault::Truncated, {}};
    pdu.protocolId = o[at];
    pdu.dataCoding = o[at + 1];
    pdu.timestamp = ReadTimestamp(o + at + 2);
    const std::size_t userDataLength = o[at + 9];
    at += 10;
    const Coding coding = CodingOf(pdu.dataCoding);
    if (coding.compressed) return {DeliverFault::Compressed, {}};
    pdu.coding = coding.alphabet;

    const bool septets = pdu.coding == SmsCoding::Gsm7;
    const std::size_t userOctets = septets ? (userDataLength * 7 + 7) / 8 : userDataLength;
    if (!has(at, userOctets)) return {DeliverFault::UserDataTooShort, {}};
    const std::uint8_t* user = o + at;

    std::size_t headerOctets = 0;
    if (first & 0x40) {
        if (userOctets < 1) return {DeliverFault::BadHeader, {}};
        headerOctets = 1 + std::size_t{user[0]};
        if (headerOctets > userOctets) return {DeliverFault::BadHeader, {}};
        if (septets && (headerOctets * 8 + 6) / 7 > userDataLength) {
            return {DeliverFault::BadHeader, {}};
        }
        if (!ReadHeader(user + 1, headerOctets - 1, pdu)) return {DeliverFault::BadHeader, {}};
    }

    if (septets) {
        // The text begins at the first septet boundary after the header (the fill bits).
        const std::size_t headerSeptets = (headerOctets * 8 + 6) / 7;
        pdu.text =
            UnpackGsmText(user, userOctets, headerSeptets * 7, userDataLength - headerSeptets);
    } else if (pdu.coding == SmsCoding::Ucs2) {
        pdu.text = DecodeUcs2(user + headerOctets, userOctets - headerOctets);
    } else {
        pdu.data.assign(reinterpret_cast<const char*>(user + headerOctets),
                        userOctets - headerOctets);
        for (unsigned char byte : pdu.data) AppendUtf8(pdu.text, byte);
    }
    return reading;
}

std::string_view DeliverFaultText(DeliverFault fault) {
    switch (fault) {
        case DeliverFault::None:
            return {};
        case DeliverFault::OddLength:
            return "SMS nicht lesbar: ungerade Zahl von Hex-Zeichen";
        case DeliverFault::NotHex:
            return "SMS nicht lesbar: ein Zeichen ist keine Hex-Ziffer";
        case DeliverFault::Truncated:
            return "SMS nicht lesbar: die PDU endet vor ihren Feldern";
        case DeliverFault::NotDeliver:
            return "Keine empfangene SMS: die PDU ist von anderem Typ (kein SMS-DELIVER)";
        case DeliverFault::BadHeader:
            return "SMS nicht lesbar: die Längen im Kopf der Nutzdaten passen nicht";
        case DeliverFault::UserDataTooShort:
            return "SMS nicht lesbar: die Nutzdatenlänge ist größer als die Daten";
        case DeliverFault::Compressed:
            return "SMS nicht lesbar: komprimierter Text wird nicht unterstützt";
    }
    return {};
}

}  // namespace pagora
