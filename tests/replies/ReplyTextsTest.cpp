// The re-alarm's and the summary's texts, word for word, and that a long one still fits one
// SMS as the transport counts it.

#include "replies/ReplyTexts.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/Cp1252.h"
#include "modem/SmsMessage.h"

namespace pagora {
namespace {

// The piece is appended whole, so a letter of two UTF-8 bytes such as "Ü" can be repeated; the
// fill constructor of std::string takes a single char and could not do that.
std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// A tally's counts; built by a function, as GCC 12 mistakes a map inside a table's braces
// for an uninitialised one.
TallyCounts Tally(int coming, int later, int declined, int unclear, int open,
                  std::map<std::string, int> comingByFunction) {
    return {coming, later, declined, unclear, open, std::move(comingByFunction)};
}

// The septets the transport's encoder gives the text once it is Windows-1252.
int TransportSeptets(const std::string& utf8) {
    // Text without a Windows-1252 form gives -1, a count no text can have, so comparing it with an
    // expected number fails.
    const std::optional<std::string> bytes = Utf8ToCp1252(utf8);
    return bytes ? CountSeptets(*bytes) : -1;
}

TEST(ReplyTextsTest, CountsSeptetsAsTheTransportDoes) {
    struct Case {
        std::string text;
        int septets;
    };
    // Plain letters and umlauts cost one septet; the euro sign, brackets, braces and form feed
    // cost two, as the GSM alphabet reaches them through an escape: "[a]" is 2 + 1 + 2 = 5. The
    // text with the emoji is 13 UTF-8 bytes long, 9 for "Führung " and 4 for the emoji, which
    // gives 13 * 2 = 26.
    const Case cases[] = {
        {"", 0},          {"abc", 3},        {"Kräften", 7},  {"Rückmeldungen Führung", 21},
        {"€", 2},         {"[a]", 5},        {"{}|~^\\", 12}, {"\f", 2},
        {"Ärger ÖÜß", 9}, {"Führung 😀", 26},  // no Windows-1252 form: two per byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GsmSeptets(c.text), c.septets);
        // TransportSeptets would give -1 for the emoji text, so the two counts are compared just
        // for convertible texts.
        if (Utf8ToCp1252(c.text)) {
            EXPECT_EQ(TransportSeptets(c.text), c.septets);
        }
    }
}

TEST(ReplyTextsTest, WritesTheReAlarm) {
    struct Case {
        const char* name;
        std::string loop;
        int coming;
        int minResponders;
        std::vector<FunctionShortfall> shortfalls;
        std::string text;
    };
    const std::string head = "NACHALARMIERUNG der Schleife: ";
    const std::string moment = " - 04.01.2027 14:02:10";
    // The cut at 83 follows from the 160 septets of one SMS: the head takes 30, the moment 22 and
    // " (bisher 1 von 6 Kräften)" 25, which leaves 160 - 77 = 83. In the last case three functions
    // would need 174 septets and dropping "Nord" would save 4, so the third function goes and 143
    // remain. A minimum of 0 drops the "von" part and turns "Kräften" into "Kräfte".
    const Case cases[] = {
        {"too few", "Nord", 3, 6, {}, head + "Nord" + moment + " (bisher 3 von 6 Kräften)"},
        {"a function short",
         "Nord",
         3,
         6,
         {{"AGT", 1, 4}},
         head + "Nord" + moment + " (bisher 3 von 6 Kräften, AGT 1 von 4)"},
        {"two functions short",
         "Süd-Ost",
         7,
         6,
         {{"AGT", 2, 4}, {"MA", 0, 1}},
         head + "Süd-Ost" + moment + " (bisher 7 von 6 Kräften, AGT 2 von 4, MA 0 von 1)"},
        {"no head count asked for",
         "Nord",
         3,
         0,
         {{"AGT", 1, 4}},
         head + "Nord" + moment + " (bisher 3 Kräfte, AGT 1 von 4)"},
        {"a long loop name is cut",
         std::string(150, 'A'),
         1,
         6,
         {},
         head + std::string(83, 'A') + moment + " (bisher 1 von 6 Kräften)"},
        {"cut between letters, never inside one",
         Repeat("Ü", 100),
         1,
         6,
         {},
         head + Repeat("Ü", 83) + moment + " (bisher 1 von 6 Kräften)"},
        {"the last functions go when even the name would not help",
         "Nord",
         3,
         6,
         {{"Drehleitermaschinist", 0, 1},
          {"Atemschutzgeräteträger", 1, 4},
          {"Gruppenführer-Reserve", 0, 2}},
         head + "Nord" + moment +
             " (bisher 3 von 6 Kräften, Drehleitermaschinist 0 von 1, Atemschutzgeräteträger 1 "
             "von 4)"},
    };
    // This must stay the same instant as the text in moment, which the expected texts contain.
    const CivilDateTime at{2027, 1, 4, 14, 2, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text =
            BuildReAlarmText(c.loop, at, c.coming, c.minResponders, c.shortfalls);
        EXPECT_EQ(text, c.text);
        EXPECT_LE(TransportSeptets(text), kSmsSeptets);
    }
}

TEST(ReplyTextsTest, WritesTheSummary) {
    struct Case {
        const char* name;
        std::string loop;
        TallyCounts counts;
        std::map<std::string, int> minFunctions;
        std::string text;
    };
    // A function is listed when someone with it is coming or a minimum asks for it: GF with 0 is
    // left out in the first case and written as "GF 0" in the second. The unclear count, 1 in the
    // second case, does not show in the text. The long name is cut to 96 because the words around
    // it take 14 + 50 = 64 of 160 septets.
    const Case cases[] = {
        {"functions coming and asked for",
         "Nord",
         Tally(3, 1, 2, 0, 5, {{"AGT", 1}, {"GF", 0}, {"MA", 2}}),
         {{"AGT", 4}, {"MA", 1}},
         "Rückmeldungen Nord: 3 komme (AGT 1, MA 2), 1 später, 2 nein, 5 offen"},
        {"a function asked for that no one alarmed has",
         "Nord",
         Tally(2, 0, 0, 1, 3, {{"AGT", 2}}),
         {{"GF", 1}},
         "Rückmeldungen Nord: 2 komme (AGT 2, GF 0), 0 später, 0 nein, 3 offen"},
        {"no functions at all",
         "Süd",
         Tally(0, 0, 0, 0, 12, {}),
         {},
         "Rückmeldungen Süd: 0 komme, 0 später, 0 nein, 12 offen"},
        {"a long loop name is cut",
         std::string(150, 'B'),
         Tally(3, 1, 2, 0, 5, {{"AGT", 1}, {"MA", 2}}),
         {},
         "Rückmeldungen " + std::string(96, 'B') +
             ": 3 komme (AGT 1, MA 2), 1 später, 2 nein, 5 offen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = BuildSummaryText(c.loop, c.counts, c.minFunctions);
        EXPECT_EQ(text, c.text);
        EXPECT_LE(TransportSeptets(text), kSmsSeptets);
    }
}

TEST(ReplyTextsTest, WritesTheMomentAsTheAlarmSmsDoes) {
    struct Case {
        CivilDateTime moment;
        const char* text;
    };
    // Single digits are padded with a zero, and midnight reads 00:00:00 of the day that begins.
    const Case cases[] = {
        {{2027, 1, 4, 14, 2, 10}, "04.01.2027 14:02:10"},
        {{2008, 5, 17, 23, 59, 59}, "17.05.2008 23:59:59"},
        {{2030, 12, 31, 0, 0, 0}, "31.12.2030 00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatAlarmDateTime(c.moment), c.text);
}

}  // namespace
}  // namespace pagora
