#pragma once
// Messages the modem received and keeps in its store: listed in PDU mode (AT+CMGL=4) and
// deleted (AT+CMGD). The listing has no bound on its size: a full store of long messages is far
// more than one answer of the port holds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pagora {

class ModemPort;

struct StoredPdu {
    int index = -1;   // the place in the modem's store
    std::string hex;  // the PDU as the modem gave it, service-centre field in front
};

// Reads the listing line by line: a "+CMGL: <index>,..." line, then its PDU on the next.
class MessageListReader {
public:
    void Line(const std::string& line);
    std::vector<StoredPdu>& Entries() { return mEntries; }

private:
    std::vector<StoredPdu> mEntries;
    int mIndex = -1;  // the entry whose PDU comes next
};

// Every stored message (AT+CMGL=4) on a port in PDU mode; nothing when the modem did not end
// its listing with OK.
std::optional<std::vector<StoredPdu>> ListStoredPdus(ModemPort& port, std::uint32_t timeoutMs);

// Deletes the message at index (AT+CMGD); whether the modem said OK.
bool DeleteStoredMessage(ModemPort& port, int index, std::uint32_t timeoutMs);

}  // namespace pagora
