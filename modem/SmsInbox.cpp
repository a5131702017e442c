#include "modem/SmsInbox.h"

#include <cstdlib>

#include "modem/ModemPort.h"
#include "modem/SmsMessage.h"

namespace pagora {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::vector<std::uint8_t>> Octets(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> octets;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        octets.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return octets;
}

// The Windows-1252 byte of a GSM code (escape pairs as 0x1Bxx); '?' where there is none.
char FromGsm(std::uint16_t code) {
    for (int byte = 0; byte < 256; ++byte) {
        if (kGsmAlphabetTable[static_cast<std::size_t>(byte)] == code)
            return static_cast<char>(byte);
    }
    return '?';
}

std::string UnpackSeptets(const std::vector<std::uint8_t>& data, std::size_t start,
                          std::size_t septets) {
    std::string text;
    bool escape = false;
    for (std::size_t i = 0; i < septets; ++i) {
        const std::size_t bit = i * 7;
        const std::size_t at = start + bit / 8;
        if (at >= data.size()) break;
        unsigned value = data[at] >> (bit % 8);
        if (bit % 8 > 1 && at + 1 < data.size()) value |= data[at + 1] << (8 - bit % 8);
        const std::uint16_t code = static_cast<std::uint16_t>(value & 0x7F);
        if (escape) {
            text += FromGsm(static_cast<std::uint16_t>(0x1B00 | code));
            escape = false;
        } else if (code == 0x1B) {
            escape = true;
        } else {
            text += FromGsm(code);
        }
    }
    return text;
}

std::string LastDigits(const std::string& number, std::size_t count) {
    std::string digits;
    for (char c : number) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits.size() > count ? digits.substr(digits.size() - count) : digits;
}

}  // namespace

std::optional<StoredSms> DecodeDeliverPdu(const std::string& hex) {
    const std::optional<std::vector<std::uint8_t>> octets = Octets(hex);
    if (!octets || octets->empty()) return std::nullopt;
    const std::vector<std::uint8_t>& pdu = *octets;
    std::size_t at = 1 + pdu[0];  // past the service-centre field
    if (at + 2 >= pdu.size()) return std::nullopt;
    const std::uint8_t first = pdu[at++];
    if ((first & 0x03) != 0x00) return std::nullopt;  // not an SMS-DELIVER
    const std::size_t digits = pdu[at++];
    const std::uint8_t type = pdu[at++];
    const std::size_t addressOctets = (digits + 1) / 2;
    if (at + addressOctets + 10 > pdu.size()) return std::nullopt;
    StoredSms sms;
    if ((type & 0x70) == 0x10) sms.sender = "+";
    if ((type & 0x70) != 0x50) {  // an alphanumeric sender has no digits to compare
        for (std::size_t i = 0; i < digits; ++i) {
            const int nibble = (pdu[at + i / 2] >> (i % 2 == 0 ? 0 : 4)) & 0x0F;
            if (nibble <= 9) sms.sender += static_cast<char>('0' + nibble);
        }
    }
    at += addressOctets;
    ++at;  // protocol identifier
    const std::uint8_t dcs = pdu[at++];
    at += 7;  // the service centre's time stamp
    const std::size_t length = pdu[at++];
    const bool defaultAlphabet =
        ((dcs & 0xC0) == 0x00 && (dcs & 0x0C) == 0x00) || ((dcs & 0xF0) == 0xF0 && !(dcs & 0x04));
    // A user-data header (concatenated messages and the like) is nothing we ever send.
    if (defaultAlphabet && (first & 0x40) == 0) sms.text = UnpackSeptets(pdu, at, length);
    return sms;
}

std::vector<StoredSms> ParseMessageList(const std::string& answer) {
    std::vector<StoredSms> messages;
    std::size_t at = 0;
    for (;;) {
        const std::size_t entry = answer.find("+CMGL:", at);
        if (entry == std::string::npos) return messages;
        const std::size_t lineEnd = answer.find_first_of("\r\n", entry);
        if (lineEnd == std::string::npos) return messages;
        const int index = std::atoi(answer.c_str() + entry + 6);
        const std::size_t pduStart = answer.find_first_not_of("\r\n", lineEnd);
        if (pduStart == std::string::npos) return messages;
        const std::size_t pduEnd = answer.find_first_of("\r\n", pduStart);
        std::string pdu = answer.substr(pduStart, pduEnd - pduStart);
        while (!pdu.empty() && pdu.back() == ' ') pdu.pop_back();
        if (std::optional<StoredSms> sms = DecodeDeliverPdu(pdu)) {
            sms->index = index;
            messages.push_back(*sms);
        }
        at = pduStart;
    }
}

std::vector<StoredSms> ListStoredMessages(ModemPort& port, std::uint32_t timeoutMs) {
    return ParseMessageList(port.Exchange("AT+CMGL=4\r", timeoutMs));
}

bool DeleteStoredMessage(ModemPort& port, int index, std::uint32_t timeoutMs) {
    const std::string answer = port.Exchange("AT+CMGD=" + std::to_string(index) + "\r", timeoutMs);
    return answer.find("OK") != std::string::npos;
}

bool SameNumber(const std::string& a, const std::string& b) {
    const std::string left = LastDigits(a, 9);
    return !left.empty() && left == LastDigits(b, 9);
}

}  // namespace pagora
