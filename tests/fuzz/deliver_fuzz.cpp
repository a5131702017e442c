// Random bytes as a received SMS: read once as the hex text the modem gives and once as the
// octets of a PDU. Reading must end without reading beyond its input; what it reads must hold
// together (UTF-8 texts, a part within its total, 8-bit data only for 8-bit coding), read the
// same in lower case, go through the joiner and the reply words as a received message does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "modem/DeliverPdu.h"
#include "modem/NumberMatching.h"
#include "modem/SmsJoiner.h"
#include "replies/MemberReply.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using namespace pagora;

// Code points of valid UTF-8 (no surrogates, nothing beyond U+10FFFF), or -1.
long Utf8CodePoints(std::string_view text) {
    long count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80                    ? 1
                           : lead >= 0xC2 && lead <= 0xDF ? 2
                           : (lead & 0xF0) == 0xE0        ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                          : 0;
        if (length == 0 || i + length > text.size()) return -1;
        char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return -1;
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < least[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
            codePoint > 0x10FFFF) {
            return -1;
        }
        i += length;
    }
    return count;
}

void CheckReading(const DeliverReading& reading) {
    if (!reading.Ok()) {
        FUZZ_CHECK(!DeliverFaultText(reading.fault).empty());
        return;
    }
    const DeliverPdu& pdu = reading.pdu;
    const long characters = Utf8CodePoints(pdu.text);
    FUZZ_CHECK(characters >= 0);
    FUZZ_CHECK(Utf8CodePoints(pdu.sender) >= 0);
    if (pdu.coding == SmsCoding::Data8) {
        FUZZ_CHECK(characters == static_cast<long>(pdu.data.size()));
    } else {
        FUZZ_CHECK(pdu.data.empty());
    }
    if (pdu.concatenation) {
        FUZZ_CHECK(pdu.concatenation->total >= 1 && pdu.concatenation->total <= 255);
        FUZZ_CHECK(pdu.concatenation->part >= 1 &&
                   pdu.concatenation->part <= pdu.concatenation->total);
    }
    const std::string line = SenderLine(pdu);
    FUZZ_CHECK(line.find_first_not_of("0123456789") == std::string::npos);
    if (pdu.kind == SenderKind::Alphanumeric) FUZZ_CHECK(line.empty());

    // Alone it is finished at once unless it is one part of several.
    SmsJoiner joiner({2, std::chrono::seconds(60)});
    const auto joined = joiner.Add(pdu, 1, {});
    const bool waits = pdu.concatenation && pdu.concatenation->total > 1;
    FUZZ_CHECK(joined.size() == (waits ? 0u : 1u));
    FUZZ_CHECK(joiner.PendingSets() == (waits ? 1u : 0u));
    if (!joined.empty()) {
        FUZZ_CHECK(joined[0].Complete() && joined[0].text == pdu.text);
    }
    const auto expired =
        joiner.TakeExpired(std::chrono::steady_clock::time_point{} + std::chrono::seconds(61));
    FUZZ_CHECK(expired.size() == (waits ? 1u : 0u));
    if (waits) FUZZ_CHECK(expired[0].missing == pdu.concatenation->total - 1);

    const MemberReply reply = ReadMemberReply(pdu.text);
    FUZZ_CHECK(reply.text == pdu.text);
    if (reply.minutes) {
        FUZZ_CHECK(reply.answer == ReplyAnswer::Coming || reply.answer == ReplyAnswer::Later);
        FUZZ_CHECK(*reply.minutes >= 0 && *reply.minutes <= kMaxReplyMinutes);
    }
}

std::string Hex(const std::uint8_t* data, std::size_t size, const char* digits) {
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 0x0F];
    }
    return hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckReading(ReadDeliverPdu(std::string_view(reinterpret_cast<const char*>(data), size)));

    const DeliverReading upper = ReadDeliverPdu(Hex(data, size, "0123456789ABCDEF"));
    const DeliverReading lower = ReadDeliverPdu(Hex(data, size, "0123456789abcdef"));
    FUZZ_CHECK(upper.fault == lower.fault);
    FUZZ_CHECK(upper.pdu.text == lower.pdu.text && upper.pdu.sender == lower.pdu.sender);
    CheckReading(upper);
    return 0;
}
