/*
 * Reads and deletes messages in the modem's store. ListStoredPdus feeds the listing line by line
 * into a reader that pairs a header with the PDU line after it, and hands the entries out only
 * once the exchange has ended with OK, so a listing cut short yields nothing.
 */
#include "modem/SmsInbox.h"

#include <cstdlib>

#include "modem/ModemPort.h"

namespace pagora {

void MessageListReader::Line(const std::string& line) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return;
    if (line.compare(start, 6, "+CMGL:") == 0) {
        char* end = nullptr;
        const long index = std::strtol(line.c_str() + start + 6, &end, 10);
        // When no number follows, strtol leaves end where it began: "+CMGL: 7,1" gives 7, "+CMGL:
        // x" gives -1, which makes Line skip that entry's PDU.
        mIndex = end == line.c_str() + start + 6 || index < 0 ? -1 : static_cast<int>(index);
        return;
    }
    // An echo, an indication between entries (also between an entry and its PDU: hex has no '+').
    if (mIndex < 0 || line[start] == '+') return;
    std::size_t end = line.find_last_not_of(' ');
    mEntries.push_back({mIndex, line.substr(start, end + 1 - start)});
    // One PDU per header: further lines are ignored until the next one.
    mIndex = -1;
}

std::optional<std::vector<StoredPdu>> ListStoredPdus(ModemPort& port, std::uint32_t timeoutMs) {
    MessageListReader reader;
    const std::string final = port.ExchangeLines(
        "AT+CMGL=4\r", timeoutMs, [&reader](const std::string& line) { reader.Line(line); });
    if (final != "OK") return std::nullopt;
    return std::move(reader.Entries());
}

bool DeleteStoredMessage(ModemPort& port, int index, std::uint32_t timeoutMs) {
    const std::string answer = port.Exchange("AT+CMGD=" + std::to_string(index) + "\r", timeoutMs);
    return answer.find("OK") != std::string::npos;
}

}  // namespace pagora
