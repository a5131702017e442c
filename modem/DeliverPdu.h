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
    int Year = 0;  // 2000 + the two digits of the PDU
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int ZoneMinutes = 0;  // east of UTC positive; quarter hours in the PDU
    // False when a semi-octet is no decimal digit or a part lies outside its calendar range;
    // the message is still read (some networks send rubbish here), its time is not to be used.
    bool Valid = false;
};

// One part of a concatenated message (information element 0x00 or 0x08).
struct SmsConcatenation {
    std::uint16_t Reference = 0;
    bool WideReference = false;  // 16-bit reference (0x08)
    int Total = 0;               // 1 … 255
    int Part = 0;                // 1 … Total
};

struct DeliverPdu {
    std::string ServiceCentre;  // "+" in front when international; empty when none
    std::uint8_t SenderType = 0;
    SenderKind Kind = SenderKind::National;
    // The digits ("+" in front for an international number) or, alphanumeric, the name (UTF-8).
    std::string Sender;
    std::uint8_t ProtocolId = 0;
    std::uint8_t DataCoding = 0;
    SmsCoding Coding = SmsCoding::Gsm7;
    SmsTimestamp Timestamp;
    std::optional<SmsConcatenation> Concatenation;
    std::string Text;  // UTF-8; 8-bit data byte by byte as Latin-1
    std::string Data;  // 8-bit data: the raw octets after the header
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
    DeliverFault Fault = DeliverFault::None;
    DeliverPdu Pdu;  // filled only without a fault

    bool Ok() const { return Fault == DeliverFault::None; }
};

// Reads one PDU given as hex (either case; white space around it is ignored).
DeliverReading ReadDeliverPdu(std::string_view hex);

// A line for the journal on why a PDU was refused (German, UTF-8); empty for None.
std::string_view DeliverFaultText(DeliverFault fault);

}  // namespace pagora
