// Random messages through the PDU encoder, checked against a decoder of its own: every field
// the phone reads back is the one asked for, the text's septets come back unchanged, and the
// octet count after AT+CMGS matches. Random numbers through the digit filter of the recipients.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modem/SmsMessage.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using namespace pagora;

// Converts the encoder's hex text to octets for CheckPdu. Only upper case digits pass and the
// length must be even, so a change of letter case in the encoder aborts here. "1F" gives 1 * 16 +
// 15 = 31.
std::vector<std::uint8_t> HexOctets(const std::string& hex) {
    FUZZ_CHECK(hex.size() % 2 == 0);
    std::vector<std::uint8_t> octets;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (char c : {hex[i], hex[i + 1]}) {
            FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
            value = value * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
        }
        octets.push_back(static_cast<std::uint8_t>(value));
    }
    return octets;
}

// The septets a text should become: GSM codes, escape pairs as two, anything without a GSM
// form as the replacement (or "_" when the replacement has none either).
std::vector<std::uint8_t> ExpectedSeptets(const std::string& text, char replacementChar) {
    // The cast to unsigned char matters: where char is signed, a byte above 0x7F would otherwise
    // index before the table's start.
    std::uint16_t replacement = kGsmAlphabetTable[static_cast<unsigned char>(replacementChar)];
    if (replacement == kNotMappable) replacement = kGsmAlphabetTable['_'];
    std::vector<std::uint8_t> septets;
    for (char c : text) {
        std::uint16_t code = kGsmAlphabetTable[static_cast<unsigned char>(c)];
        if (code == kNotMappable) code = replacement;
        // A table value above 0xFF holds two septets, the escape in its high byte and the
        // character in its low one: 0x1B65 becomes 0x1B, 0x65.
        if (code > 0xFF) {
            FUZZ_CHECK(code >> 8 == 0x1B);
            septets.push_back(0x1B);
        }
        // Checked before the mask below, which would otherwise hide a table entry that doesn't fit
        // in seven bits.
        FUZZ_CHECK((code & 0xFF) < 0x80);
        septets.push_back(static_cast<std::uint8_t>(code & 0x7F));
    }
    return septets;
}

// Reads octets of a decoded PDU front to back.
struct OctetReader {
    // Only a reference, so the octets must outlive the reader.
    const std::vector<std::uint8_t>& octets;
    std::size_t position = 0;

    std::uint8_t Next() {
        // A PDU that ends too early is reported here instead of being read past its end.
        FUZZ_CHECK(position < octets.size());
        return octets[position++];
    }
};

// Semi-octets of an address as the encoder writes them: low nibble first, F pads.
void CheckSwappedDigits(OctetReader& reader, const std::string& number) {
    for (std::size_t i = 0; i < number.size(); i += 2) {
        const std::uint8_t octet = reader.Next();
        // The numbers are random bytes, not just digits, so the low four bits of the difference
        // are compared: '+' is 0x2B - 0x30 = -5, which gives 0x0B.
        FUZZ_CHECK((octet & 0x0F) == ((number[i] - '0') & 0x0F));
        // With an odd length the last octet has no second digit: "123" is written as 0x21, 0xF3.
        const int high = i + 1 < number.size() ? (number[i + 1] - '0') & 0x0F : 0x0F;
        FUZZ_CHECK(octet >> 4 == high);
    }
}

// Expects a PDU built from an encodable message. Each Next() moves the shared position, so the
// checks must stay in the order of the fields.
void CheckPdu(const SmsMessage& message, const std::string& pdu) {
    const std::vector<std::uint8_t> octets = HexOctets(pdu);
    OctetReader reader{octets};

    const std::uint8_t serviceCentreLength = reader.Next();
    if (message.serviceCentreNumber.empty()) {
        FUZZ_CHECK(serviceCentreLength == 0);
    } else {
        // This length counts octets, the type included: 11 digits take 6 octets, plus 1 for the
        // type, so 7.
        FUZZ_CHECK(serviceCentreLength == (message.serviceCentreNumber.size() + 1) / 2 + 1);
        FUZZ_CHECK(reader.Next() == message.serviceCentreType);
        CheckSwappedDigits(reader, message.serviceCentreNumber);
    }
    // Must come before the next read, while the position is just behind the service centre part,
    // which the count leaves out.
    FUZZ_CHECK(SubmitOctetCount(pdu) == static_cast<int>(octets.size() - reader.position));

    const std::uint8_t firstOctet = reader.Next();
    const std::uint8_t validityFormat =
        message.useValidityPeriod ? (message.relativeValidity ? 0x10 : 0x18) : 0x00;
    // A relative validity with a status report gives 0x01 | 0x10 | 0x20 = 0x31.
    FUZZ_CHECK(firstOctet == (0x01 | validityFormat | (message.requestStatusReport ? 0x20 : 0)));
    FUZZ_CHECK(reader.Next() == 0x00);
    // Unlike the service centre's length, this one counts digits, not octets. An empty number has
    // no type octet after it.
    FUZZ_CHECK(reader.Next() == message.destinationNumber.size());
    if (!message.destinationNumber.empty()) {
        FUZZ_CHECK(reader.Next() == message.destinationType);
        CheckSwappedDigits(reader, message.destinationNumber);
    }
    FUZZ_CHECK(reader.Next() == 0x1F);
    FUZZ_CHECK(reader.Next() == 0x00);
    const int validityOctets = validityFormat == 0x10 ? 1 : validityFormat == 0x18 ? 7 : 0;
    // The validity octets are stepped over without comparing their values; only their presence is
    // checked.
    for (int i = 0; i < validityOctets; ++i) reader.Next();

    const std::vector<std::uint8_t> expected =
        ExpectedSeptets(message.text, message.replacementChar);
    FUZZ_CHECK(reader.Next() == expected.size());
    const std::size_t userData = octets.size() - reader.position;
    // Septets are rounded up to whole octets, so 8 take 7 octets and 9 take 8. Equality also shows
    // that nothing follows the text.
    FUZZ_CHECK(userData == (expected.size() * 7 + 7) / 8);
    // Septet i starts at bit 7 * i of the user data, least significant bit first.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::size_t bit = 7 * i;
        const std::size_t at = reader.position + bit / 8;
        unsigned window = octets[at];
        // A septet can straddle two octets: septet 1 starts at bit 7 of the first and has its
        // other six bits in the second. The last octet has no successor to add.
        if (at + 1 < octets.size()) window |= unsigned{octets[at + 1]} << 8;
        FUZZ_CHECK(((window >> (bit % 8)) & 0x7F) == expected[i]);
    }
}

// The plus flag goes in and comes out: an empty number leaves it as it was, any other sets it to
// whether the number holds a '+'.
void CheckExtractDigits(const std::string& number, bool plusBefore) {
    bool plus = plusBefore;
    const std::string digits = ExtractDigits(number, plus);
    std::string wanted;
    for (char c : number) {
        if (c >= '0' && c <= '9') wanted += c;
    }
    FUZZ_CHECK(digits == wanted);
    FUZZ_CHECK(plus == (number.empty() ? plusBefore : number.find('+') != std::string::npos));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The order of the Consume calls decides which input bytes feed which field, so reordering
    // them changes what saved inputs mean. The text comes last because it takes all that remains.
    FuzzedDataProvider input(data, size);
    SmsMessage message;
    // 600 lies above both length limits tested below, 508 characters here and 255 for the
    // destination, so refusals are reached too.
    message.serviceCentreNumber = input.ConsumeRandomLengthString(600);
    message.serviceCentreType = input.ConsumeIntegral<std::uint8_t>();
    message.destinationNumber = input.ConsumeRandomLengthString(600);
    message.destinationType = input.ConsumeIntegral<std::uint8_t>();
    message.useValidityPeriod = input.ConsumeBool();
    message.relativeValidity = input.ConsumeBool();
    message.validityDuration = input.ConsumeIntegral<std::int64_t>();
    CalendarParts& end = message.absoluteValidity;
    for (std::uint16_t* part : {&end.year, &end.month, &end.dayOfWeek, &end.day, &end.hour,
                                &end.minute, &end.second, &end.millisecond}) {
        *part = input.ConsumeIntegral<std::uint16_t>();
    }
    message.zoneOffsetMinutes = input.ConsumeIntegral<std::int32_t>();
    message.requestStatusReport = input.ConsumeBool();
    message.replacementChar = input.ConsumeIntegral<char>();
    const bool plusBefore = input.ConsumeBool();
    message.text = input.ConsumeRemainingBytesAsString();

    const std::string pdu = message.BuildSubmitPdu();
    const std::size_t septets = ExpectedSeptets(message.text, message.replacementChar).size();
    FUZZ_CHECK(CountSeptets(message.text, message.replacementChar) == static_cast<int>(septets));
    const bool encodable = !message.text.empty() && message.text.size() <= 255 && septets <= 255 &&
                           (message.serviceCentreNumber.size() + 1) / 2 + 1 <= 255 &&
                           message.destinationNumber.size() <= 255;
    // On two bools, != means exactly one holds: the PDU is empty just when the message can't be
    // encoded.
    FUZZ_CHECK(pdu.empty() != encodable);
    if (encodable) CheckPdu(message, pdu);

    CheckExtractDigits(message.destinationNumber, plusBefore);
    return 0;
}
