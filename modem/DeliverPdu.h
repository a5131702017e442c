#pragma once
// A received SMS as the modem hands it over in PDU mode: an SMS-DELIVER with the service-centre
// field in front, as hex. Read in full: the 7-bit default alphabet with its extension table,
// UCS-2 (surrogate pairs included), 8-bit data, the user-data header with its concatenation,
// the service centre, the sender (international, national, alphanumeric) and the service
// centre's time stamp. Texts come out as UTF-8. The bytes come from the network: a broken PDU
// is refused with its fault, and nothing is ever read beyond the octets given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pagora {

enum class SmsCoding { Gsm7, Data8, Ucs2 };

// How the sender's address reads: digits with the country code, other digits (national,
// unknown, subscriber …), or a name in the 7-bit alphabet.
enum class SenderKind { International, National, Alphanumeric };

// The service centre's time stamp, its local time and that time's distance from UTC.
struct SmsTimestamp {
    int year = 0;  // 2000 + the two digits of the PDU
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int zoneMinutes = 0;  // east of UTC positive; quarter hours in the PDU
    // False when a semi-octet is no decimal digit or a part lies outside its calendar range;
    // the message is still read (some networks send rubbish here), its time is not to be used.
    bool valid = false;
};

// One part of a concatenated message (information element 0x00 or 0x08).
struct SmsConcatenation {
    std::uint16_t reference = 0;
    bool wideReference = false;  // 16-bit reference (0x08)
    int total = 0;               // 1 … 255
    int part = 0;                // 1 … Total
};

struct DeliverPdu {
    std::string serviceCentre;  // "+" in front when international; empty when none
    std::uint8_t senderType = 0;
    SenderKind kind = SenderKind::National;
    // The digits ("+" in front for an international number) or, alphanumeric, the name (UTF-8).
    std::string sender;
    std::uint8_t protocolId = 0;
    std::uint8_t dataCoding = 0;
    SmsCoding coding = SmsCoding::Gsm7;
    SmsTimestamp timestamp;
    std::optional<SmsConcatenation> concatenation;
    std::string text;  // UTF-8; 8-bit data byte by byte as Latin-1
    std::string data;  // 8-bit data: the raw octets after the header
};

enum class DeliverFault {
    None,
    OddLength,         // an odd count of hex characters
    NotHex,            // a character that is no hex digit
    Truncated,         // a field (centre, sender, time stamp …) reaches past the end
    NotDeliver,        // another message type: a submit, a status report
    BadHeader,         // the user-data header's lengths do not fit in it or in the user data
    UserDataTooShort,  // the user-data length promises more than the PDU holds
    Compressed,        // compressed user data, which no phone of ours sends
};

struct DeliverReading {
    DeliverFault fault = DeliverFault::None;
    DeliverPdu pdu;  // filled only without a fault

    bool Ok() const { return fault == DeliverFault::None; }
};

// Reads one PDU given as hex (either case; white space around it is ignored).
DeliverReading ReadDeliverPdu(std::string_view hex);

// A line for the journal on why a PDU was refused (German, UTF-8); empty for None.
std::string_view DeliverFaultText(DeliverFault fault);

}  // namespace pagora
