#pragma once
// Messages the modem received and keeps in its store: listed in PDU mode (AT+CMGL=4), read from
// their SMS-DELIVER PDUs and deleted (AT+CMGD). The modem watch uses it to catch the SMS it sent
// to the modem's own number.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pagora {

class ModemPort;

struct StoredSms {
    int index = -1;      // the place in the modem's store
    std::string sender;  // the sender's digits, "+" in front for an international number
    std::string text;    // Windows-1252; empty when the PDU is not in the 7-bit alphabet
};

// One SMS-DELIVER PDU as hex, service-centre field in front; nothing when it is none or broken.
std::optional<StoredSms> DecodeDeliverPdu(const std::string& hex);

// The stored messages in the answer to AT+CMGL (PDU mode): a "+CMGL: <index>,..." line, then
// the PDU on the next line. Entries that are no SMS-DELIVER are left out.
std::vector<StoredSms> ParseMessageList(const std::string& answer);

// Lists every stored message (AT+CMGL=4) on a port in PDU mode.
std::vector<StoredSms> ListStoredMessages(ModemPort& port, std::uint32_t timeoutMs);

// Deletes the message at index (AT+CMGD); whether the modem said OK.
bool DeleteStoredMessage(ModemPort& port, int index, std::uint32_t timeoutMs);

// Whether two numbers are the same line: "+491511234567" and "01511234567" are, by their last
// nine digits (a national number drops the country code and adds a 0).
bool SameNumber(const std::string& a, const std::string& b);

}  // namespace pagora
