// The PDU encoder: its alphabet table, fixed PDUs worked out by hand, and gammu's decoder as an
// independent reader of every PDU the encoder makes.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "common/Cp1252.h"
#include "modem/SmsMessage.h"
#include "tests/support/PduDecoder.h"

namespace pagora {
namespace {

// Leaves the service centre number unset, so the PDU begins with 00, and the default arguments
// give exactly the octets in kHeader. Tests that compare against kHeader + "..." therefore depend
// on these defaults.
SmsMessage Message(const std::string& text, const std::string& destination = "12345",
                   std::uint8_t destinationType = kNumberTypeUnknown) {
    SmsMessage message;
    message.text = text;
    message.destinationNumber = destination;
    message.destinationType = destinationType;
    message.serviceCentreType = kNumberTypeUnknown;
    return message;
}

// Header of a PDU to 12345 (type 81) without service centre, up to the data coding scheme.
const std::string kHeader = "00010005812143F51F00";

// Compares all 256 bytes with a list written out by hand, so a mapping that was added by mistake
// fails here just as a missing one does.
TEST(GsmAlphabetTableTest, HoldsExactlyTheMappedCharacters) {
    std::map<int, std::uint16_t> expected;
    for (int c : {0x0A, 0x0D}) expected[c] = static_cast<std::uint16_t>(c);
    // These characters have the same number in both alphabets. The gaps matter: 0x24 and 0x40 lie
    // between the ranges because the dollar and at signs sit at other GSM positions, 0x02 and
    // 0x00.
    for (auto [first, last] : {std::pair{0x20, 0x23}, {0x25, 0x3F}, {0x41, 0x5A}, {0x61, 0x7A}}) {
        for (int c = first; c <= last; ++c) expected[c] = static_cast<std::uint16_t>(c);
    }
    // A value above 0xFF is an escape pair: the high byte 0x1B is sent first, then the low byte.
    // The euro byte 0x80 thus becomes 0x1B65, two septets, while 0xC4 becomes the single septet
    // 0x5B.
    const std::map<int, std::uint16_t> moved = {
        {0x0C, 0x1B0A}, {0x24, 0x02},   {0x40, 0x00},   {0x5B, 0x1B3C}, {0x5C, 0x1B2F},
        {0x5D, 0x1B3E}, {0x5E, 0x1B14}, {0x5F, 0x11},   {0x7B, 0x1B28}, {0x7C, 0x1B40},
        {0x7D, 0x1B29}, {0x7E, 0x1B3D}, {0x80, 0x1B65}, {0xA1, 0x40},   {0xA3, 0x01},
        {0xA4, 0x24},   {0xA5, 0x03},   {0xA7, 0x5F},   {0xBF, 0x60},   {0xC4, 0x5B},
        {0xC5, 0x0E},   {0xC6, 0x1C},   {0xC7, 0x09},   {0xC9, 0x1F},   {0xD1, 0x5D},
        {0xD6, 0x5C},   {0xD8, 0x0B},   {0xDC, 0x5E},   {0xDF, 0x1E},   {0xE0, 0x7F},
        {0xE4, 0x7B},   {0xE5, 0x0F},   {0xE6, 0x1D},   {0xE8, 0x04},   {0xE9, 0x05},
        {0xEC, 0x07},   {0xF1, 0x7D},   {0xF2, 0x08},   {0xF6, 0x7C},   {0xF8, 0x0C},
        {0xF9, 0x06},   {0xFC, 0x7E}};
    expected.insert(moved.begin(), moved.end());
    // 2 line breaks, 83 characters from the ranges (4 + 27 + 26 + 26) and 42 moved ones make 127.
    // Since insert keeps an existing key, a byte listed twice would lower the total and stop the
    // test here instead of hiding one of its values.
    ASSERT_EQ(expected.size(), 127u);
    for (int byte = 0; byte < 256; ++byte) {
        auto found = expected.find(byte);
        std::uint16_t want = found == expected.end() ? kNotMappable : found->second;
        EXPECT_EQ(kGsmAlphabetTable[byte], want) << "byte 0x" << std::hex << byte;
    }
}

// The GSM 7-bit default alphabet as published (GSM 03.38), position by position; position
// 0x1B is the escape to the extension table, not a character.
const std::u32string kGsmDefaultAlphabet =
    U"@£$¥èéùìòÇ\nØø\rÅå"
    U"Δ_ΦΓΛΩΠΨΣΘΞ\uFFFFÆæßÉ"
    U" !\"#¤%&'()*+,-./"
    U"0123456789:;<=>?"
    U"¡ABCDEFGHIJKLMNO"
    U"PQRSTUVWXYZÄÖÑÜ§"
    U"¿abcdefghijklmno"
    U"pqrstuvwxyzäöñüà";
// The characters of the extension table, reached with the escape 0x1B.
const std::map<char32_t, int> kGsmExtension = {
    {U'\f', 0x0A}, {U'^', 0x14}, {U'{', 0x28}, {U'}', 0x29}, {U'\\', 0x2F},
    {U'[', 0x3C},  {U'~', 0x3D}, {U']', 0x3E}, {U'|', 0x40}, {U'€', 0x65}};
// Windows-1252 0x80..0x9F as published; U+FFFD where the code page leaves a byte unassigned.
// Every other byte is the Unicode character of the same number.
const std::u32string kCp1252Row8And9 =
    U"€\uFFFD‚ƒ„…†‡ˆ‰Š‹Œ\uFFFDŽ\uFFFD"
    U"\uFFFD‘’“”•–—˜™š›œ\uFFFDžŸ";

// Derives the same table a second way, from Unicode: byte to Windows-1252 character, then
// character to its position in the GSM alphabet. A slip in the hand-written list above would show
// as a disagreement between the two tests.
TEST(GsmAlphabetTableTest, FollowsThePublishedDefaultAlphabet) {
    // The index of a character is its GSM code, so one character lost from the literal would shift
    // every code after it. The second length keeps the index byte - 0x80 within range.
    ASSERT_EQ(kGsmDefaultAlphabet.size(), 128u);
    ASSERT_EQ(kCp1252Row8And9.size(), 32u);
    for (int byte = 0; byte < 256; ++byte) {
        // The placeholders are chosen so that they never match: an unassigned byte becomes U+FFFD,
        // which neither table holds, and byte 0x1B finds only U+FFFF at its position. Both end as
        // kNotMappable.
        const char32_t character =
            byte >= 0x80 && byte <= 0x9F ? kCp1252Row8And9[byte - 0x80] : char32_t(byte);
        std::uint16_t want = kNotMappable;
        // The default alphabet is searched first and the extension table only when that fails. The
        // pound sign, for example, is found at index 1, so byte 0xA3 must map to 0x01.
        if (const std::size_t at = kGsmDefaultAlphabet.find(character);
            at != std::u32string::npos) {
            want = static_cast<std::uint16_t>(at);
        } else if (const auto extended = kGsmExtension.find(character);
                   extended != kGsmExtension.end()) {
            // Joins escape and extension code in the form the table uses: 0x1B00 | 0x65 is 0x1B65
            // for the euro sign.
            want = static_cast<std::uint16_t>(0x1B00 | extended->second);
        }
        EXPECT_EQ(kGsmAlphabetTable[byte], want) << "byte 0x" << std::hex << byte;
    }
}

// One row of the fixed table. FixedMessages compares the hex exactly; GammuReadsEveryPduBack also
// sends the rows with a PDU through the decoder.
struct PduCase {
    const char* name;
    SmsMessage message;
    std::string pdu;  // expected hex; empty: the message cannot be encoded
};

// Takes the message by value, like the two helpers below, so a case can wrap a fresh Message
// without changing a shared one.
SmsMessage WithServiceCentre(SmsMessage message, const std::string& number) {
    message.serviceCentreNumber = number;
    return message;
}

// Selects the one-octet form of the validity period. The duration is in seconds and may lie
// outside what that octet can express; the encoder has to round or clamp it.
SmsMessage WithRelativeValidity(SmsMessage message, std::int64_t seconds, bool report = false) {
    message.useValidityPeriod = true;
    message.relativeValidity = true;
    message.validityDuration = seconds;
    message.requestStatusReport = report;
    return message;
}

// Selects the seven-octet time stamp form. All cases share one local time, so only the zone octet
// at the end differs between them.
SmsMessage WithAbsoluteValidity(SmsMessage message, int zoneMinutes) {
    message.useValidityPeriod = true;
    message.relativeValidity = false;
    // The order is year, month, day of the week, day, hour, minute, second, millisecond. The 6 and
    // the final 0 leave no trace in the PDU: 805071329595 is 08 05 17 23 59 59 with the digits of
    // each pair swapped.
    message.absoluteValidity = CalendarParts{2008, 5, 6, 17, 23, 59, 59, 0};
    // The zone is sent in quarter hours with swapped digits. 60 minutes are 4 quarters, 04, sent
    // as 40; -300 minutes are 20 quarters, sent as 02 with the sign bit 08 added, which gives 0A.
    message.zoneOffsetMinutes = zoneMinutes;
    return message;
}

// Expected PDUs as literal hex. Digits are swapped in pairs and an odd count is filled with F, so
// 12345 becomes 2143F5. A service centre is preceded by its length in octets, type included: 4917
// gives 03 81 9471. The octet before the text counts septets, not characters, so three escape
// pairs give 06.
std::vector<PduCase> FixedCases() {
    // The grave accent has no GSM form and is sent as an underscore, 0x11. Packing 78 11 79 into
    // octets from the lowest bit up gives F8 48 1E.
    const std::string grave = "x\x60y";
    // The relative octet has four ranges: up to 143 it means (n + 1) times 5 minutes, up to 167 12
    // hours plus (n - 143) half hours, up to 196 (n - 166) days, above that (n - 192) weeks. So
    // 43200 s is 8F, 45000 s is 90, 172800 s is A8 and 3024000 s is C5. A remainder is dropped:
    // 2592001 s gives C4, 30 days. 10 s is raised to 00 and 40000000 s is cut to FF.
    return {
        {"plain", Message("Test"), "00010005812143F51F0004D4F29C0E"},
        {"service centre", WithServiceCentre(Message("Test"), "4917"),
         "03819471010005812143F51F0004D4F29C0E"},
        {"one septet", Message("A"), kHeader + "0141"},
        {"two septets, zero padding", Message("AB"), kHeader + "024121"},
        {"seven septets end in padding", Message("1234567"), kHeader + "0731D98C56B3DD00"},
        {"escape pairs", Message("[\x80]"), kHeader + "061BDEA6BCF101"},
        {"unmappable becomes replacement", Message(grave), kHeader + "03F8481E"},
        {"relative 86400 with report", WithRelativeValidity(Message("Test"), 86400, true),
         "0031000581"
         "2143F51F00A704D4F29C0E"},
        {"relative 43200", WithRelativeValidity(Message("Test"), 43200),
         "00110005812143F51F008F04D4F29C0E"},
        {"relative 45000", WithRelativeValidity(Message("Test"), 45000),
         "00110005812143F51F009004D4F29C0E"},
        {"relative 2592001", WithRelativeValidity(Message("Test"), 2592001),
         "00110005812143F51F00C404D4F29C0E"},
        {"relative 300", WithRelativeValidity(Message("Test"), 300),
         "00110005812143F51F000004D4F29C0E"},
        {"relative 172800", WithRelativeValidity(Message("Test"), 172800),
         "00110005812143F51F00A804D4F29C0E"},
        {"relative five weeks", WithRelativeValidity(Message("Test"), 3024000),
         "00110005812143F51F00C504D4F29C0E"},
        {"relative below five minutes", WithRelativeValidity(Message("Test"), 10),
         "00110005812143F51F000004D4F29C0E"},
        {"relative beyond 63 weeks", WithRelativeValidity(Message("Test"), 40000000),
         "00110005812143F51F00FF04D4F29C0E"},
        {"absolute east", WithAbsoluteValidity(Message("Test"), 60),
         "00190005812143F51F0080507132959540"
         "04D4F29C0E"},
        {"absolute west", WithAbsoluteValidity(Message("Test"), -300),
         "00190005812143F51F008050713295950A"
         "04D4F29C0E"},
        {"international", Message("Test", "4917012345", kNumberTypeInternational),
         "0001000A919471103254"
         "1F0004D4F29C0E"},
        {"empty text", Message(""), ""},
        {"256 characters", Message(std::string(256, 'a')), ""},
        {"escapes past 255 septets", Message(std::string(128, '\x80')), ""},
        {"destination of 256 digits", Message("Test", std::string(256, '1')), ""},
        {"service centre of 509 digits", WithServiceCentre(Message("Test"), std::string(509, '1')),
         ""},
    };
}

TEST(BuildSubmitPduTest, FixedMessages) {
    for (const auto& c : FixedCases()) {
        EXPECT_EQ(c.message.BuildSubmitPdu(), c.pdu) << c.name;
    }
}

// The counterpart of the rows with an empty PDU: each message here is the last size that fits, and
// one step more is refused there.
TEST(BuildSubmitPduTest, LimitsThatStillEncode) {
    // 255 characters, 254 septets of escape pairs, 255 destination digits, 508 centre digits.
    for (const auto& message : {Message(std::string(255, 'a')), Message(std::string(127, '\x80')),
                                Message("Test", std::string(255, '1')),
                                WithServiceCentre(Message("Test"), std::string(508, '1'))}) {
        // Each limit is a length that must fit in one octet. 127 euro signs take 254 septets and a
        // 128th would make 256. 508 centre digits fill 254 octets, 255 with the type; a 509th
        // digit needs one more.
        EXPECT_FALSE(message.BuildSubmitPdu().empty());
    }
}

TEST(BuildSubmitPduTest, UmlautsAndSharpS) {
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows, and \xDFe would be read as one number.
    const std::string pdu = Message(
                                "Gr\xFC\xDF"
                                "e")
                                .BuildSubmitPdu();
    ASSERT_GE(pdu.size(), kHeader.size() + 2);
    EXPECT_EQ(pdu.substr(kHeader.size(), 2), "05");
    // Both umlaut and sharp s are in the default alphabet, so five characters cost five septets
    // with no escape.
    EXPECT_EQ(CountSeptets("Gr\xFC\xDF"
                           "e"),
              5);
}

// The replacement character is itself looked up in the table. When it has no GSM code either, the
// underscore takes its place, so the text keeps its length and no unmapped code is packed.
TEST(BuildSubmitPduTest, ReplacementWithoutGsmFormFallsBackToUnderscore) {
    SmsMessage message = Message(std::string("x\x60y"));
    message.replacementChar = '\0';
    EXPECT_EQ(message.BuildSubmitPdu(), kHeader + "03F8481E");
    // A question mark does have a GSM code, so it must be used. The count stays 3, and only the
    // packed octets change.
    message.replacementChar = '?';
    EXPECT_EQ(CountSeptets(message.text, '?'), 3);
    EXPECT_NE(message.BuildSubmitPdu(), kHeader + "03F8481E");
}

// The first octet tells how many service centre octets follow, and both it and they are left out
// of the count. The two PDUs differ only in that part, 00 against 03819471, and both leave 14
// octets.
TEST(SubmitOctetCountTest, CountsOctetsAfterTheServiceCentre) {
    EXPECT_EQ(SubmitOctetCount("00010005812143F51F0004D4F29C0E"), 14);
    EXPECT_EQ(SubmitOctetCount("03819471010005812143F51F0004D4F29C0E"), 14);
    EXPECT_EQ(SubmitOctetCount(""), 0);
}

// The plus flag is an in and out parameter that can be set but is not cleared: a number without a
// plus leaves it as the caller had it.
TEST(ExtractDigitsTest, KeepsDigitsAndNotesPlus) {
    struct Case {
        std::string number;
        bool plusBefore;
        std::string digits;
        bool plusAfter;
    };
    // Only the digits survive, including the 0 in brackets of the second number. The last row
    // shows that a plus counts wherever it stands, not just in front.
    const Case cases[] = {
        {"+49 (171) 23-45", false, "491712345", true},
        {"+49 (0)170 12-34", false, "4901701234", true},
        {"0170/1234", true, "01701234", false},
        {"abc", true, "", false},
        {"", true, "", true},
        {"", false, "", false},
        {"12+", false, "12", true},
    };
    for (const auto& c : cases) {
        bool plus = c.plusBefore;
        EXPECT_EQ(ExtractDigits(c.number, plus), c.digits) << c.number;
        EXPECT_EQ(plus, c.plusAfter) << c.number;
    }
}

// ---- gammu as the reader ----

std::vector<test::DecodedPdu> DecodeWithGammu(const std::vector<std::string>& pdus) {
    // All PDUs go to the decoder in one call, and callers rely on getting the results back in the
    // same order.
    return test::DecodePdus(pdus, PAGORA_PDU_DECODER);
}

// What a reader should see: the text with every unmappable character replaced, as UTF-8.
std::string ExpectedText(const SmsMessage& message) {
    std::string sent;
    // Follows the same fallback as the encoder: a replacement without a GSM code gives way to the
    // underscore.
    char replacement =
        kGsmAlphabetTable[static_cast<unsigned char>(message.replacementChar)] == kNotMappable
            ? '_'
            : message.replacementChar;
    for (char c : message.text) {
        sent += kGsmAlphabetTable[static_cast<unsigned char>(c)] == kNotMappable ? replacement : c;
    }
    return Cp1252ToUtf8(sent);
}

// Counts the characters of the sent text that take two septets, which GammuReadsEveryPduBack needs
// to know how much extra text to expect from the decoder.
int EscapePairs(const SmsMessage& message) {
    int pairs = 0;
    for (char c : message.text) {
        std::uint16_t code = kGsmAlphabetTable[static_cast<unsigned char>(c)];
        // An unmappable character is sent as the replacement, so the replacement's code decides
        // whether a pair is sent. If that has no code either, the underscore goes out, a single
        // septet, and the test below skips it.
        if (code == kNotMappable) {
            code = kGsmAlphabetTable[static_cast<unsigned char>(message.replacementChar)];
        }
        if (code != kNotMappable && code > 0xFF) ++pairs;
    }
    return pairs;
}

int CodePoints(const std::string& utf8) {
    int count = 0;
    // Skips UTF-8 continuation bytes, which have the bits 10 at the top. The two bytes C3 A4 count
    // once.
    for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The decoder shows the international type as a leading plus, while the message holds only the
// digits and the type.
std::string ExpectedNumber(const SmsMessage& message) {
    return (message.destinationType == kNumberTypeInternational ? "+" : "") +
           message.destinationNumber;
}

struct GammuCase {
    std::string name;
    SmsMessage message;
    std::string validity;  // gammu's name of the relative period; "NA" when none or absolute
};

// Messages for the round trip through the decoder. Each must be encodable, as the test stops at
// the first empty PDU.
std::vector<GammuCase> GammuCases() {
    // All 127 mapped characters in one text. Ten of them are escape pairs, which makes 137
    // septets, well inside the limit of 255.
    std::string allMapped;
    for (int byte = 0; byte < 256; ++byte) {
        if (kGsmAlphabetTable[byte] != kNotMappable) allMapped += static_cast<char>(byte);
    }
    std::string allUnmapped;
    for (int byte = 1; byte < 256; ++byte) {
        // Stops at 120 characters to keep the message short; each is sent as one underscore.
        if (kGsmAlphabetTable[byte] == kNotMappable && allUnmapped.size() < 120) {
            allUnmapped += static_cast<char>(byte);
        }
    }
    SmsMessage question = Message("x\x60y\t\xE7\xE1\xF4");
    question.replacementChar = '?';
    std::vector<GammuCase> cases = {
        {"plain", Message("Test"), "NA"},
        {"service centre", WithServiceCentre(Message("Test"), "4917"), "NA"},
        {"international", Message("Alarm", "4917012345", kNumberTypeInternational), "NA"},
        {"escapes", Message("[\x80] {a} ~^\\| \x0C"), "NA"},
        {"umlauts",
         Message("Gr\xFC\xDF"
                 "e \xC4\xD6\xDC\xE4\xF6\xFC\xDF"),
         "NA"},
        {"every mapped character", Message(allMapped), "NA"},
        {"unmapped characters", Message(allUnmapped), "NA"},
        {"question mark replacement", question, "NA"},
        {"one character", Message("A"), "NA"},
        {"seven characters", Message("1234567"), "NA"},
        {"eight characters", Message("12345678"), "NA"},
        {"160 characters", Message(std::string(160, 'e')), "NA"},
        {"relative day with report", WithRelativeValidity(Message("Test"), 86400, true), "1440M"},
        {"relative 12 hours", WithRelativeValidity(Message("Test"), 43200), "720M"},
        {"relative 12.5 hours", WithRelativeValidity(Message("Test"), 45000), "750M"},
        {"relative two days", WithRelativeValidity(Message("Test"), 172800), "2D"},
        {"relative 30 days", WithRelativeValidity(Message("Test"), 2592001), "30D"},
        {"relative five weeks", WithRelativeValidity(Message("Test"), 3024000), "5W"},
        {"relative too short", WithRelativeValidity(Message("Test"), 10), "5M"},
        {"relative too long", WithRelativeValidity(Message("Test"), 40000000), "Max"},
        {"absolute east", WithAbsoluteValidity(Message("Test"), 60), "NA"},
        {"absolute west with report",
         [] {
             SmsMessage m = WithAbsoluteValidity(Message("Gr\xFC\xDF"
                                                         "e"),
                                                 -300);
             m.requestStatusReport = true;
             return m;
         }(),
         "NA"},
        {"centre and international",
         WithServiceCentre(Message("Alarm", "491711234567", kNumberTypeInternational),
                           "491710760000"),
         "NA"},
    };
    // Random texts over the whole byte range and random numbers, all read back the same.
    std::mt19937 random(20080517);
    for (int i = 0; i < 60; ++i) {
        std::string text(1 + random() % 150, ' ');
        // Yields 1 to 255, so the text has no zero byte but plenty of characters that need
        // replacing or an escape.
        for (char& c : text) c = static_cast<char>(1 + random() % 255);
        std::string number(1 + random() % 15, '0');
        for (char& c : number) c = static_cast<char>('0' + random() % 10);
        cases.push_back(
            {"random " + std::to_string(i),
             Message(text, number, i % 2 ? kNumberTypeInternational : kNumberTypeUnknown), "NA"});
    }
    return cases;
}

// Encodes every case, decodes the batch once and compares field by field. Unlike the fixed hex,
// this catches an error that the encoder and the hand-worked PDUs might share.
TEST(BuildSubmitPduTest, GammuReadsEveryPduBack) {
    const auto cases = GammuCases();
    std::vector<std::string> pdus;
    // The cases must come first in the list: the comparison below uses the same index for cases,
    // pdus and decoded.
    for (const auto& c : cases) {
        pdus.push_back(c.message.BuildSubmitPdu());
        ASSERT_FALSE(pdus.back().empty()) << c.name;
    }
    // The fixed PDUs of the table go through the same reader.
    for (const auto& c : FixedCases()) {
        if (!c.pdu.empty()) pdus.push_back(c.pdu);
    }
    const auto decoded = DecodeWithGammu(pdus);
    ASSERT_EQ(decoded.size(), pdus.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto& d = decoded[i];
        ASSERT_TRUE(d.ok) << c.name << ": " << d.error << " pdu " << pdus[i];
        EXPECT_EQ(d.number, ExpectedNumber(c.message)) << c.name;
        // gammu's decoder reads one character past the user data for every escape pair it
        // met; the text proper must match exactly.
        const std::string expected = ExpectedText(c.message);
        EXPECT_EQ(d.text.substr(0, expected.size()), expected) << c.name << " pdu " << pdus[i];
        // The min is needed because substr throws when its start lies past the end. A decoded text
        // that is too short then counts as having no extra characters, and the comparison above
        // reports it.
        EXPECT_EQ(CodePoints(d.text.substr(std::min(expected.size(), d.text.size()))),
                  EscapePairs(c.message))
            << c.name;
        EXPECT_EQ(d.serviceCentre, c.message.serviceCentreNumber) << c.name;
        // An absolute period is left out of this check; its octets are compared literally in
        // FixedCases.
        if (c.message.relativeValidity || !c.message.useValidityPeriod) {
            EXPECT_EQ(d.validity, c.validity) << c.name;
        }
    }
    // The rest of the list are the fixed PDUs, which only have to be accepted; their hex is
    // already compared in FixedMessages.
    for (std::size_t i = cases.size(); i < pdus.size(); ++i) {
        EXPECT_TRUE(decoded[i].ok) << pdus[i] << ": " << decoded[i].error;
    }
}

// Feeds fields of arbitrary content and checks only what must hold for any input: the result is
// either empty or whole octets of upper-case hex.
TEST(BuildSubmitPduTest, RandomInputEndsCleanly) {
    std::mt19937 random(4711);
    auto randomBytes = [&](std::size_t maxLength) {
        // The + 1 makes both ends possible, an empty string and one of maxLength bytes.
        std::string bytes(random() % (maxLength + 1), '\0');
        for (char& c : bytes) c = static_cast<char>(random() % 256);
        return bytes;
    };
    for (int i = 0; i < 20000; ++i) {
        SmsMessage message;
        message.text = randomBytes(300);
        // Mostly short, so that many messages do get encoded, but every fiftieth may exceed the
        // 508 digits that fit. The destination does the same one round later, so the two long
        // fields do not coincide.
        message.serviceCentreNumber = randomBytes(i % 50 == 0 ? 600 : 20);
        message.destinationNumber = randomBytes(i % 50 == 1 ? 300 : 20);
        message.serviceCentreType = static_cast<std::uint8_t>(random());
        message.destinationType = static_cast<std::uint8_t>(random());
        message.useValidityPeriod = random() % 2;
        message.relativeValidity = random() % 2;
        // Covers negative, zero and very large durations. The product stays below 2^32 times 1000
        // and cannot overflow 64 bits.
        message.validityDuration = static_cast<std::int64_t>(random()) * (random() % 2 ? 1 : -1) *
                                   static_cast<std::int64_t>(random() % 1000);
        // The parts are not limited to real dates, so months and hours up to 65535 reach the
        // encoder.
        message.absoluteValidity = CalendarParts{
            static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
            static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
            static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
            static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random())};
        message.zoneOffsetMinutes = static_cast<std::int32_t>(random());
        message.requestStatusReport = random() % 2;
        message.replacementChar = static_cast<char>(random());
        const std::string pdu = message.BuildSubmitPdu();
        ASSERT_EQ(pdu.size() % 2, 0u);
        ASSERT_EQ(pdu.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        // Tested in one direction only: an empty PDU is also right for a text of allowed length,
        // for instance when its escape pairs exceed 255 septets.
        if (message.text.empty() || message.text.size() > 255) {
            ASSERT_TRUE(pdu.empty());
        }
        if (!pdu.empty()) {
            ASSERT_GT(SubmitOctetCount(pdu), 0);
        }
    }
}

}  // namespace
}  // namespace pagora
