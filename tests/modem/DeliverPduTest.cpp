// Reading received SMS: gammu writes the SMS-DELIVER PDUs a network would hand the modem and we
// must read back what it was given (texts, senders, centres, time stamps, concatenation), the
// parts joined whatever their order; time zones and broken PDUs from tables worked out by hand;
// which numbers are one line.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "modem/DeliverPdu.h"
#include "modem/NumberMatching.h"
#include "modem/SmsJoiner.h"
#include "modem/SmsMessage.h"
#include "tests/support/PduEncoder.h"

namespace pagora {
namespace {

using namespace std::string_literals;
using std::chrono::seconds;

// ---- gammu as the writer ----

struct GammuCase {
    const char* name;
    // Its text, coding, stamp and the like are also what the answers are checked against, so a
    // field changed with With() changes both what gammu writes and what the test expects.
    test::DeliverRequest request;
    SenderKind kind;
    std::string sender;  // as we should read it
    std::string line;    // the sender's line (SenderLine), empty for a name
    // For a header of our own, the concatenation it holds (gammu reports none for such).
    std::optional<SmsConcatenation> concatenation = std::nullopt;
};

// The centre is the same for each request and there is no parameter for the time stamp or a header
// of our own. A case that needs another of these goes through With().
test::DeliverRequest Request(std::string text, std::string sender = "+491701234567",
                             std::string coding = "gsm", std::string entry = "Text") {
    test::DeliverRequest request;
    request.text = std::move(text);
    request.sender = std::move(sender);
    request.centre = "+491710760000";
    request.coding = std::move(coding);
    request.entry = std::move(entry);
    return request;
}

// Takes the request by value, so the change is made to a copy and a whole case can stand as one
// expression in the table.
template <typename Change>
test::DeliverRequest With(test::DeliverRequest request, Change change) {
    change(request);
    return request;
}

std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Every character of the default alphabet (the escape aside) and of its extension table.
const std::string kDefaultAlphabet =
    "@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?¡ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà";
// Ten characters, each sent as an escape and a code, so each takes two septets of the user data
// but is one character of the text. A reader that counted characters instead of septets would go
// wrong on them.
const std::string kExtension = "€[]{}\\^~|\f";

// Both gammu tests use this table. gammu's answers point back into it by position, so the requests
// have to be handed over in the order of the cases.
std::vector<GammuCase> GammuCases() {
    // The digits without a plus. SenderLine has to give them for "+491701234567" and for the
    // national "01701234567" alike, which is why both kinds of sender share this constant.
    const std::string international = "491701234567";
    // The fill bits come from 7-bit text starting on a septet boundary. Header 050a03000500 has 6
    // octets, 48 bits, and the next boundary is 49, so one bit is filled; 027000 has 24 bits, the
    // boundary is 28, so four are. In 0a0a030005000003990201 the ten header octets hold element 0a
    // with three octets and then element 00 with 99 02 01: reference 0x99, two parts, this one the
    // first.
    return {
        {"7-bit", Request("Ja, komme in 10 min"), SenderKind::International, "+491701234567",
         international},
        {"7-bit, the whole default alphabet", Request(kDefaultAlphabet), SenderKind::International,
         "+491701234567", international},
        {"extension characters", Request("Alarm " + kExtension + " B3 [Wald] {x} 5€"),
         SenderKind::International, "+491701234567", international},
        {"umlauts in 7 bits", Request("Grüße ÄÖÜ äöü ß"), SenderKind::International,
         "+491701234567", international},
        {"UCS-2 with emoji",
         Request("Ja 🚒 komme 👍🏽 später – ok", "01701234567", "ucs2"),
         SenderKind::National, "01701234567", international},
        {"UCS-2 without surrogates", Request("Noch 5 Minuten – ÀÉÎ", "+491701234567", "ucs2"),
         SenderKind::International, "+491701234567", international},
        {"alphanumeric sender", Request("Probealarm", "Leitstelle"), SenderKind::Alphanumeric,
         "Leitstelle", ""},
        {"alphanumeric sender of seven letters", Request("Test", "FF Nord"),
         SenderKind::Alphanumeric, "FF Nord", ""},
        {"national sender", Request("nein", "01701234567"), SenderKind::National, "01701234567",
         international},
        {"short number", Request("ok", "112"), SenderKind::National, "112", "112"},
        {"no service centre", With(Request("ja"), [](auto& r) { r.centre = ""; }),
         SenderKind::International, "+491701234567", international},
        {"8-bit data", Request(std::string("\x00\xFFJa", 4), "+491701234567", "8bit"),
         SenderKind::International, "+491701234567", international},
        {"time stamp at the year's end",
         With(Request("s 10"), [](auto& r) { r.stamp = "2030-12-31 23:59:58"; }),
         SenderKind::International, "+491701234567", international},
        {"another header element, one fill bit",
         With(Request("Hallo"), [](auto& r) { r.header = "050a03000500"; }),
         SenderKind::International, "+491701234567", international},
        {"an empty header element, four fill bits",
         With(Request("Feuerwehr"), [](auto& r) { r.header = "027000"; }),
         SenderKind::International, "+491701234567", international},
        {"UCS-2 part behind another element",
         With(Request("Teil eins 🚒", "+491701234567", "ucs2"),
              [](auto& r) { r.header = "0a0a030005000003990201"; }),
         SenderKind::International, "+491701234567", international,
         SmsConcatenation{0x99, false, 2, 1}},
        {"concatenated, 8-bit reference",
         Request(Repeated("Alarm [B3] {Wald} ~ 5€ | ", 12), "+491701234567", "gsm",
                 "ConcatenatedTextLong"),
         SenderKind::International, "+491701234567", international},
        {"concatenated, 16-bit reference, national",
         Request(Repeated("Komme später, in 20 min. ", 9), "01701234567", "gsm",
                 "ConcatenatedTextLong16bit"),
         SenderKind::National, "01701234567", international},
        {"concatenated UCS-2 with emoji",
         Request(Repeated("Ja 🚒 ich komme, Grüße 👍🏽 ", 8), "+491701234567", "ucs2",
                 "ConcatenatedTextLong"),
         SenderKind::International, "+491701234567", international},
    };
}

struct Stamp {
    int year, month, day, hour, minute, second;
};

// Takes apart the "year-month-day hour:minute:second" text of a request. Fields that could not be
// read stay zero, and the failure is recorded here.
Stamp ParseStamp(const std::string& text) {
    Stamp s{};
    // EXPECT and not ASSERT: gtest's fatal checks return without a value and so do not compile in
    // a function that returns one.
    EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &s.year, &s.month, &s.day, &s.hour,
                          &s.minute, &s.second),
              6);
    return s;
}

TEST(DeliverPduTest, ReadsWhatGammuWrites) {
    const std::vector<GammuCase> cases = GammuCases();
    std::vector<test::DeliverRequest> requests;
    for (const auto& c : cases) requests.push_back(c.request);
    // One call encodes all the requests. A long text comes back as several PDUs, so the results
    // are matched by their request field and not by their position.
    const std::vector<test::EncodedDeliver> encoded =
        test::EncodeDeliverPdus(requests, PAGORA_PDU_ENCODER);

    // Each request's position with its PDUs as we read them, and the store index each was given.
    // The second half of the test joins them from here.
    std::map<std::size_t, std::vector<std::pair<DeliverPdu, int>>> partsOf;
    // Runs on over all the requests, so no two parts share a store index.
    int storeIndex = 0;
    for (const test::EncodedDeliver& e : encoded) {
        // Fatal, because the next line uses the number as an index and a bad one would read past
        // the table.
        ASSERT_LT(e.request, cases.size());
        const GammuCase& c = cases[e.request];
        SCOPED_TRACE(std::string(c.name) + ", pdu " + e.pdu);
        const DeliverReading reading = ReadDeliverPdu(e.pdu);
        ASSERT_TRUE(reading.Ok()) << DeliverFaultText(reading.fault);
        const DeliverPdu& pdu = reading.pdu;
        // The 8-bit octets are 00 FF 4A 61. As text each octet is taken as the character of that
        // number, so FF becomes the two UTF-8 bytes C3 BF. The s suffix is needed because the
        // string begins with a zero byte, which would end a plain literal at once.
        EXPECT_EQ(pdu.text, c.request.coding == "8bit" ? "\x00\xC3\xBFJa"s : e.text);
        // For 8-bit messages the octets must also be there unchanged, since the text has already
        // turned FF into two bytes.
        if (c.request.coding == "8bit") {
            EXPECT_EQ(pdu.data, e.text);
        }
        EXPECT_EQ(pdu.coding, c.request.coding == "ucs2"   ? SmsCoding::Ucs2
                              : c.request.coding == "8bit" ? SmsCoding::Data8
                                                           : SmsCoding::Gsm7);
        EXPECT_EQ(pdu.kind, c.kind);
        EXPECT_EQ(pdu.sender, c.sender);
        EXPECT_EQ(SenderLine(pdu), c.line);
        EXPECT_EQ(pdu.serviceCentre, c.request.centre);
        const Stamp stamp = ParseStamp(c.request.stamp);
        EXPECT_TRUE(pdu.timestamp.valid);
        EXPECT_EQ(pdu.timestamp.year, stamp.year);
        EXPECT_EQ(pdu.timestamp.month, stamp.month);
        EXPECT_EQ(pdu.timestamp.day, stamp.day);
        EXPECT_EQ(pdu.timestamp.hour, stamp.hour);
        EXPECT_EQ(pdu.timestamp.minute, stamp.minute);
        EXPECT_EQ(pdu.timestamp.second, stamp.second);
        // The requests name no zone, so the offset read back must be zero. Other zones are tested
        // with the fixed PDUs further down.
        EXPECT_EQ(pdu.timestamp.zoneMinutes, 0);
        // Two sources: what gammu reports for a text it split itself, or what the case states for
        // a header written by hand. A total of -1 is gammu reporting none, and then the case's own
        // value stands.
        std::optional<SmsConcatenation> expected = c.concatenation;
        if (e.total != -1) {
            expected =
                SmsConcatenation{static_cast<std::uint16_t>(e.reference),
                                 c.request.entry == "ConcatenatedTextLong16bit", e.total, e.part};
        }
        // Fatal, so that the comparisons below do not look into an empty optional when only one
        // side has a concatenation.
        ASSERT_EQ(pdu.concatenation.has_value(), expected.has_value());
        if (expected) {
            EXPECT_EQ(pdu.concatenation->reference, expected->reference);
            EXPECT_EQ(pdu.concatenation->wideReference, expected->wideReference);
            EXPECT_EQ(pdu.concatenation->total, expected->total);
            EXPECT_EQ(pdu.concatenation->part, expected->part);
        }
        partsOf[e.request].emplace_back(pdu, storeIndex++);
    }
    // Every request came back, the long ones in more than one part.
    ASSERT_EQ(partsOf.size(), cases.size());

    // The parts of each message, last first and then shuffled, make the text gammu was given.
    std::mt19937 random(29);
    // A plain reference, not a const one: the parts are reordered in place, so the second round
    // shuffles what the first has reversed.
    for (auto& [request, parts] : partsOf) {
        const GammuCase& c = cases[request];
        // Picks the texts gammu split itself. The case with its own header also has a
        // concatenation, but it is part 1 of 2 with no second part and would never be finished.
        if (!c.request.entry.starts_with("Concatenated")) continue;
        SCOPED_TRACE(c.name);
        // The texts are long enough to be split: the first has 25 characters, seven of them from
        // the extension table, so 32 septets a piece and 384 for twelve, where one message holds
        // 160.
        EXPECT_GE(parts.size(), 2u);
        for (int round = 0; round < 2; ++round) {
            if (round == 0) {
                std::reverse(parts.begin(), parts.end());
            } else {
                std::shuffle(parts.begin(), parts.end(), random);
            }
            // A new joiner for each round, so nothing left from the round before can complete a
            // set.
            SmsJoiner joiner;
            std::vector<JoinedSms> joined;
            for (const auto& [pdu, index] : parts) {
                // Looked at before each part is added, the last one included, so a joiner that
                // hands out the message one part too early is caught here.
                EXPECT_TRUE(joined.empty()) << "finished before its last part";
                // Each part carries the same time, so no set grows old while the parts come in.
                for (JoinedSms& done : joiner.Add(pdu, index, {})) joined.push_back(done);
            }
            ASSERT_EQ(joined.size(), 1u);
            EXPECT_TRUE(joined[0].Complete());
            // The parts came in another order than they were written, so this holds only if the
            // joiner puts them together by part number.
            EXPECT_EQ(joined[0].text, c.request.text);
            EXPECT_EQ(joined[0].sender, c.sender);
            EXPECT_EQ(joined[0].total, static_cast<int>(parts.size()));
            EXPECT_EQ(SenderLine(joined[0]), c.line);
            EXPECT_EQ(joined[0].storeIndexes.size(), parts.size());
            EXPECT_EQ(joiner.PendingSets(), 0u);
        }
    }
}

// Every PDU gammu wrote, cut short anywhere, is refused: each field is needed, and gammu writes
// no octet beyond the user data. Under the sanitizers this is also the check that nothing is read
// beyond the octets given.
TEST(DeliverPduTest, RefusesEveryCutOfGammusPdus) {
    const std::vector<GammuCase> cases = GammuCases();
    std::vector<test::DeliverRequest> requests;
    for (const auto& c : cases) requests.push_back(c.request);
    const auto encoded = test::EncodeDeliverPdus(requests, PAGORA_PDU_ENCODER);
    ASSERT_FALSE(encoded.empty());
    for (const test::EncodedDeliver& e : encoded) {
        // The whole PDU must be read first. If it were refused as well, the refusals of its cuts
        // would prove nothing.
        ASSERT_TRUE(ReadDeliverPdu(e.pdu).Ok()) << e.pdu;
        // The length counts hex digits, not octets, from the empty string up to one digit short of
        // the whole.
        for (std::size_t length = 0; length < e.pdu.size(); ++length) {
            const DeliverReading reading = ReadDeliverPdu(e.pdu.substr(0, length));
            EXPECT_FALSE(reading.Ok()) << e.pdu.substr(0, length);
            // A cut through the middle of an octet must give OddLength wherever it falls. For even
            // cuts the fault depends on the field that was hit, so there only the refusal is
            // checked.
            if (length % 2 == 1) {
                EXPECT_EQ(reading.fault, DeliverFault::OddLength);
            }
        }
    }
}

// ---- fixed PDUs worked out by hand ----

// Pieces of one PDU gammu wrote (centre +491710760000, sender +491701234567, 2027-01-04
// 15:30:12, "Hallo" in 7 bits): the first octet, the coding and the user data go between them.
const std::string kCentre = "0791947101670000";
// 0C is the number of digits, twelve, and 91 the international type. The digits follow in swapped
// pairs: 94 71 10 32 54 76 is 49 17 01 23 45 67.
const std::string kSender = "0C91947110325476";
// Swapped pairs again: 72 10 40 51 03 21 is 27-01-04 15:30:12. The seventh octet, the zone, is
// left out so that a test can choose it.
const std::string kStampWithoutZone = "721040510321";
// The leading 05 counts septets. Five of them are 35 bits and need five octets, so here the count
// and the number of octets happen to be equal.
const std::string kHallo = "05C8309BFD06";

// The fixed "00" before the coding is the protocol identifier. The user data has to bring its own
// length octet, which lets a test state a length that does not fit the octets after it.
std::string Pdu(const std::string& first, const std::string& coding, const std::string& userData,
                const std::string& zone = "00") {
    return kCentre + first + kSender + "00" + coding + kStampWithoutZone + zone + userData;
}

TEST(DeliverPduTest, ReadsTheTimeZoneInQuarterHours) {
    struct Case {
        const char* zone;
        // What the zone octet stands for, east positive. 15 is swapped to 51 quarter hours, 765
        // minutes. In 2B the B is 3 with the sign bit set, so 32 quarter hours, -480 minutes; 23
        // is the same without the sign.
        int minutes;
    };
    // Quarter hours as swapped digits, bit 3 the sign: +60 minutes is 40, -300 is 0A.
    const Case cases[] = {{"00", 0},    {"40", 60},  {"80", 120},  {"0A", -300},
                          {"4A", -360}, {"23", 480}, {"2B", -480}, {"15", 765}};
    for (const Case& c : cases) {
        const DeliverReading reading = ReadDeliverPdu(Pdu("00", "00", kHallo, c.zone));
        ASSERT_TRUE(reading.Ok()) << c.zone;
        EXPECT_EQ(reading.pdu.timestamp.zoneMinutes, c.minutes) << c.zone;
        EXPECT_TRUE(reading.pdu.timestamp.valid) << c.zone;
        EXPECT_EQ(reading.pdu.text, "Hallo") << c.zone;
    }
}

TEST(DeliverPduTest, KeepsAMessageWhoseTimeStampIsRubbish) {
    // Month FF, month 13, hour 25: the message is read, its time is marked as not to be used.
    for (const std::string stamp : {"72FF40510321", "723140510321", "721040520321"}) {
        // Put together here because Pdu() has a fixed stamp. The "0000" after the sender is the
        // protocol identifier and the 7-bit coding, the "00" after the stamp its zone.
        const DeliverReading reading =
            ReadDeliverPdu(kCentre + "00" + kSender + "0000" + stamp + "00" + kHallo);
        ASSERT_TRUE(reading.Ok()) << stamp;
        EXPECT_FALSE(reading.pdu.timestamp.valid) << stamp;
        EXPECT_EQ(reading.pdu.text, "Hallo") << stamp;
    }
}

TEST(DeliverPduTest, RefusesBrokenPdus) {
    struct Case {
        const char* name;
        std::string hex;
        DeliverFault fault;
    };
    // A message of our own to send, written by the sending side's code. The two lowest bits of its
    // first octet are 01, where a deliver has 00 and the status report in the table has 10.
    SmsMessage submit;
    submit.text = "Test";
    submit.destinationNumber = "491701234567";
    submit.destinationType = kNumberTypeInternational;
    // Most user-data cases state more than is there. 09 septets are 63 bits and need eight octets,
    // but five follow. 0C05000499... has five header octets, and its element claims four after its
    // two, where three are left. 0100 allows one septet, but the header's length octet alone takes
    // eight bits, so two septets.
    const Case cases[] = {
        {"nothing", "", DeliverFault::Truncated},
        {"white space only", " \r\n", DeliverFault::Truncated},
        {"one hex digit", "0", DeliverFault::OddLength},
        {"a digit too many", Pdu("00", "00", kHallo) + "0", DeliverFault::OddLength},
        {"not hex", "zz", DeliverFault::NotHex},
        {"not hex inside", Pdu("00", "00", "05C8309BFDG6"), DeliverFault::NotHex},
        {"centre longer than the PDU", "0791947101", DeliverFault::Truncated},
        {"centre of 255 octets", "FF00", DeliverFault::Truncated},
        {"centre only", kCentre, DeliverFault::Truncated},
        {"sender cut short", kCentre + "000C919471", DeliverFault::Truncated},
        {"sender of 255 digits", kCentre + "00FF91947110325476", DeliverFault::Truncated},
        {"time stamp cut short", kCentre + "00" + kSender + "0000721040", DeliverFault::Truncated},
        {"no user-data length", kCentre + "00" + kSender + "0000" + kStampWithoutZone + "00",
         DeliverFault::Truncated},
        {"a submit", submit.BuildSubmitPdu(), DeliverFault::NotDeliver},
        {"a status report", Pdu("02", "00", kHallo), DeliverFault::NotDeliver},
        {"7-bit length beyond the data", Pdu("00", "00", "09C8309BFD06"),
         DeliverFault::UserDataTooShort},
        {"7-bit length 255, five octets", Pdu("00", "00", "FFC8309BFD06"),
         DeliverFault::UserDataTooShort},
        {"UCS-2 length beyond the data", Pdu("00", "08", "040041"), DeliverFault::UserDataTooShort},
        {"8-bit length beyond the data", Pdu("00", "04", "030041"), DeliverFault::UserDataTooShort},
        {"header longer than the user data", Pdu("40", "00", "050800039902"),
         DeliverFault::BadHeader},
        {"element longer than the header", Pdu("40", "00", "0C0500049902010000000000"),
         DeliverFault::BadHeader},
        {"element without its length", Pdu("40", "00", "03010000"), DeliverFault::BadHeader},
        {"header flag without user data", Pdu("40", "00", "00"), DeliverFault::BadHeader},
        {"header septets beyond the length", Pdu("40", "00", "0100"), DeliverFault::BadHeader},
        {"UCS-2 header longer than the data", Pdu("40", "08", "0406000399"),
         DeliverFault::BadHeader},
        {"compressed", Pdu("00", "20", kHallo), DeliverFault::Compressed},
    };
    // The checks are not fatal, so one run shows each row that gives another fault. The fault's
    // text is checked here too, because it is what a person gets to see.
    for (const Case& c : cases) {
        const DeliverReading reading = ReadDeliverPdu(c.hex);
        EXPECT_EQ(reading.fault, c.fault) << c.name << ": " << c.hex;
        EXPECT_FALSE(DeliverFaultText(reading.fault).empty()) << c.name;
    }
}

TEST(DeliverPduTest, ReadsEdgesOfTheUserData) {
    struct Case {
        const char* name;
        std::string hex;
        // The text in UTF-8. The expected value for the lone surrogate is the replacement
        // character U+FFFD, and its literal is split before the A because a hex escape would
        // otherwise take the A as one more digit.
        std::string text;
        std::optional<int> part;  // the concatenation's part number when there is one
    };
    // These are odd but must be read, not refused. In 029B20 the low seven bits of 9B are the
    // escape 1B; its top bit and the low six of 20 make 41. 0A0608041234 0302414243 counts ten
    // octets: seven of header with reference 1234, three parts, part 2, then the three of ABC. A
    // part 3 of 2 or a total of 0 drops the concatenation but keeps the message.
    const Case cases[] = {
        {"lower-case hex with white space", "  " + Pdu("00", "00", "05c8309bfd06") + "\r\n",
         "Hallo", std::nullopt},
        {"no text", Pdu("00", "00", "00"), "", std::nullopt},
        {"octets beyond the user data are left", Pdu("00", "00", kHallo + "FFFF"), "Hallo",
         std::nullopt},
        // "A", then an escape as the last septet: it has nothing to extend.
        {"escape at the end", Pdu("00", "00", "02C10D"), "A", std::nullopt},
        // Escape, then 0x41 (no extension character): the default alphabet's A.
        {"escape before no extension character", Pdu("00", "00", "029B20"), "A", std::nullopt},
        {"UCS-2, lone high surrogate", Pdu("00", "08", "04D83D0041"),
         "\xEF\xBF\xBD"
         "A",
         std::nullopt},
        {"UCS-2, dangling octet", Pdu("00", "08", "0300410A"), "A", std::nullopt},
        {"concatenation with no parts is ignored", Pdu("40", "08", "0A05000399000000410042"), "AB",
         std::nullopt},
        {"concatenation with a part beyond the total", Pdu("40", "08", "0605000399020300"), "",
         std::nullopt},
        {"16-bit concatenation in 8-bit data", Pdu("40", "04", "0A06080412340302414243"), "ABC", 2},
        {"reserved coding group reads as 7 bits", Pdu("00", "80", kHallo), "Hallo", std::nullopt},
        {"UCS-2 coding group of waiting messages", Pdu("00", "E0", "0400E400FC"), "äü",
         std::nullopt},
        {"message class in group F", Pdu("00", "F1", kHallo), "Hallo", std::nullopt},
    };
    for (const Case& c : cases) {
        const DeliverReading reading = ReadDeliverPdu(c.hex);
        ASSERT_TRUE(reading.Ok()) << c.name << ": " << DeliverFaultText(reading.fault);
        EXPECT_EQ(reading.pdu.text, c.text) << c.name;
        // Fatal, so that the part number below is read only when there is a concatenation.
        ASSERT_EQ(reading.pdu.concatenation.has_value(), c.part.has_value()) << c.name;
        if (c.part) {
            EXPECT_EQ(reading.pdu.concatenation->part, *c.part) << c.name;
        }
    }
}

// ---- the joiner ----

DeliverPdu Part(const std::string& sender, std::uint16_t reference, int total, int part,
                const std::string& text) {
    // The store index and the time are not part of the PDU; the tests hand them to Add themselves.
    // A concatenation is set in each case, so a test that wants a single message has to reset it.
    DeliverPdu pdu;
    pdu.sender = sender;
    pdu.kind = SenderKind::International;
    pdu.senderType = kNumberTypeInternational;
    pdu.concatenation = SmsConcatenation{reference, false, total, part};
    pdu.text = text;
    return pdu;
}

using TimePoint = SmsJoiner::TimePoint;

TEST(SmsJoinerTest, KeepsSetsApartBySenderReferenceAndTotal) {
    SmsJoiner joiner;
    // One time for all calls: here sets may end only by being complete, not by age.
    const TimePoint now{};
    // Two senders with the same reference, and one sender's second message of another total.
    EXPECT_TRUE(joiner.Add(Part("+491701111111", 7, 2, 2, "B1"), 1, now).empty());
    EXPECT_TRUE(joiner.Add(Part("+491702222222", 7, 2, 2, "B2"), 2, now).empty());
    EXPECT_TRUE(joiner.Add(Part("+491701111111", 7, 3, 1, "C1"), 3, now).empty());
    EXPECT_EQ(joiner.PendingSets(), 3u);
    // Completes the second sender's set and no other, though the reference 7 is in use in three
    // sets. Part 1 came last and still stands first in the text.
    std::vector<JoinedSms> done = joiner.Add(Part("+491702222222", 7, 2, 1, "A2"), 4, now);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].sender, "+491702222222");
    EXPECT_EQ(done[0].text, "A2B2");
    EXPECT_EQ(done[0].storeIndexes, (std::vector<int>{2, 4}));
    // A part that came twice is used once; both store places are handed back for deletion.
    EXPECT_TRUE(joiner.Add(Part("+491701111111", 7, 2, 2, "B1 again"), 5, now).empty());
    // The sender's two-part set now has part 2 twice and gets its part 1. The text keeps the "B1"
    // that came first, and "B1 again" adds only its store index 5.
    done = joiner.Add(Part("+491701111111", 7, 2, 1, "A1"), 6, now);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].text, "A1B1");
    EXPECT_EQ(done[0].storeIndexes, (std::vector<int>{1, 5, 6}));
    // What is left is the three-part set with "C1": it has the same sender and reference as the
    // finished one, and only the total keeps them apart.
    EXPECT_EQ(joiner.PendingSets(), 1u);
    // A message that is not concatenated passes at once.
    DeliverPdu single = Part("+491703333333", 0, 1, 1, "ja");
    single.concatenation.reset();
    done = joiner.Add(single, 7, now);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].text, "ja");
    EXPECT_TRUE(done[0].Complete());
    EXPECT_EQ(done[0].storeIndexes, (std::vector<int>{7}));
}

TEST(SmsJoinerTest, GivesUpTheOldestSetWhenFull) {
    // Room for two sets, and an hour to wait, so that in these few seconds only the limit on the
    // number can end a set.
    SmsJoiner joiner({2, std::chrono::hours(1)});
    const TimePoint start{};
    EXPECT_TRUE(joiner.Add(Part("+491701111111", 1, 3, 2, "b"), 1, start).empty());
    EXPECT_TRUE(joiner.Add(Part("+491701111111", 1, 3, 3, "c"), 2, start).empty());
    EXPECT_TRUE(joiner.Add(Part("+491702222222", 2, 2, 1, "x"), 3, start + seconds(1)).empty());
    // The third set does not fit, so the one from the start time is handed out unfinished by the
    // very call that adds the new part.
    const std::vector<JoinedSms> done =
        joiner.Add(Part("+491703333333", 3, 2, 1, "y"), 4, start + seconds(2));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].Complete());
    EXPECT_EQ(done[0].sender, "+491701111111");
    // The parts that did come, in their order, with nothing put in the place of the missing first
    // one.
    EXPECT_EQ(done[0].text, "bc");
    EXPECT_EQ(done[0].total, 3);
    // A count of parts, not a part number: here it is part 1 that is missing, and in the next test
    // part 2, and both give 1.
    EXPECT_EQ(done[0].missing, 1);
    // An unfinished message hands back its store places too, so that its parts can be deleted from
    // the store.
    EXPECT_EQ(done[0].storeIndexes, (std::vector<int>{1, 2}));
    EXPECT_EQ(joiner.PendingSets(), 2u);
}

TEST(SmsJoinerTest, GivesUpASetThatWaitedTooLong) {
    // Room for eight sets, so that only the 60 seconds can end one here.
    SmsJoiner joiner({8, seconds(60)});
    const TimePoint start{};
    EXPECT_TRUE(joiner.Add(Part("+491701111111", 1, 2, 1, "a"), 1, start).empty());
    EXPECT_TRUE(joiner.Add(Part("+491702222222", 2, 2, 1, "x"), 2, start + seconds(30)).empty());
    // A set may wait the full 60 seconds; only beyond them, at 61, is it given up.
    EXPECT_TRUE(joiner.TakeExpired(start + seconds(60)).empty());
    std::vector<JoinedSms> done = joiner.TakeExpired(start + seconds(61));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].text, "a");
    EXPECT_EQ(done[0].missing, 1);
    EXPECT_EQ(joiner.PendingSets(), 1u);
    // A late part starts a set of its own; the next message brings out the other expired set.
    EXPECT_TRUE(joiner.Add(Part("+491701111111", 1, 2, 2, "b"), 3, start + seconds(62)).empty());
    DeliverPdu single = Part("+491703333333", 0, 1, 1, "nein");
    single.concatenation.reset();
    // At 91 s the set of "x" from 30 s is 61 s old and expired, while the late "b" from 62 s has
    // waited only 29 s and stays. No call to TakeExpired is needed for this.
    done = joiner.Add(single, 4, start + seconds(91));
    // The expired set comes out ahead of the message that brought it out.
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].text, "x");
    EXPECT_FALSE(done[0].Complete());
    EXPECT_EQ(done[1].text, "nein");
    EXPECT_EQ(joiner.PendingSets(), 1u);
}

// ---- one line, several forms ----

TEST(NumberMatchingTest, NationalAndInternationalFormsAreOneLine) {
    struct Case {
        const char* a;
        const char* b;
        const char* countryCode;
        bool same;
    };
    // A leading 0 stands for the country code, so 0170... is a line in 49 or 43 depending on the
    // third column, and a (0) after the code is dropped. Bare digits count as international only
    // if they begin with the code: 491701234567 matches, 1701234567 does not. Letters, a second
    // plus or a prefix with no digits after it match nothing, not even themselves.
    const Case cases[] = {
        {"+491701234567", "01701234567", "49", true},
        {"00491701234567", "01701234567", "49", true},
        {"+491701234567", "00491701234567", "49", true},
        {"+49 170 1234567", "0170/123 45 67", "49", true},
        {"+49 (0)170 1234567", "01701234567", "49", true},
        {"0049 (0)170-1234567", "+491701234567", "49", true},
        {"491701234567", "+491701234567", "49", true},
        {"+491701234567", "+491701234568", "49", false},
        {"+431701234567", "01701234567", "49", false},
        {"+431701234567", "01701234567", "43", true},
        {"+491701234567", "01701234567", "43", false},
        {"1701234567", "+491701234567", "49", false},
        {"112", "112", "49", true},
        {"Leitstelle", "Leitstelle", "49", false},
        {"0170 CALL ME", "0170 CALL ME", "49", false},
        {"+49+1701234567", "01701234567", "49", false},
        {"", "", "49", false},
        {"0", "0", "49", false},
        {"+", "00", "49", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameLine(c.a, c.b, c.countryCode), c.same) << c.a << " / " << c.b;
        // The same question the other way round: which form stands first must not matter.
        EXPECT_EQ(SameLine(c.b, c.a, c.countryCode), c.same) << c.b << " / " << c.a;
    }
    EXPECT_TRUE(SameLine("+491701234567", "01701234567"));  // 49 when none is given
}

TEST(NumberMatchingTest, AReceivedSendersLine) {
    struct Case {
        const char* name;
        SenderKind kind;
        // The type octet of the sender's address. It tells apart two senders of the same kind,
        // National: 0xA1 says the digits are a national number, 0x81 says nothing about them.
        std::uint8_t type;
        const char* sender;
        const char* line;
    };
    // With type 0xA1 the digits 1701234567 get the country code though they have no leading 0;
    // without that type the table above does not accept them. An alphanumeric sender has no line,
    // even if its name is made of digits.
    const Case cases[] = {
        {"international", SenderKind::International, 0x91, "+491701234567", "491701234567"},
        {"unknown type, national digits", SenderKind::National, 0x81, "01701234567",
         "491701234567"},
        {"national type, no trunk prefix", SenderKind::National, 0xA1, "1701234567",
         "491701234567"},
        {"national type with the trunk prefix", SenderKind::National, 0xA1, "01701234567",
         "491701234567"},
        {"a name", SenderKind::Alphanumeric, 0xD0, "Leitstelle", ""},
        {"a name of digits", SenderKind::Alphanumeric, 0xD0, "01701234567", ""},
    };
    for (const Case& c : cases) {
        DeliverPdu pdu;
        pdu.kind = c.kind;
        pdu.senderType = c.type;
        pdu.sender = c.sender;
        EXPECT_EQ(SenderLine(pdu), c.line) << c.name;
        // LineDigits must bring a number typed with spaces to the same form, so that the two can
        // be compared as strings. For the names the line is empty and must differ.
        EXPECT_EQ(SenderLine(pdu) == LineDigits("+49 170 1234567"), *c.line != '\0') << c.name;
    }
}

}  // namespace
}  // namespace pagora
