// Members' replies to the alarm SMS, read leniently: one table of what members write and what
// it counts as.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "replies/MemberReply.h"

namespace pagora {
namespace {

constexpr auto kComing = ReplyAnswer::Coming;
constexpr auto kLater = ReplyAnswer::Later;
constexpr auto kDeclined = ReplyAnswer::Declined;
constexpr auto kUnclear = ReplyAnswer::Unclear;

// The first word decides: "komme" is a yes, "ich komme" is unclear. A later "nicht" turns a yes or
// a later into a no. Case, punctuation and emoji do not matter, but the word has to match whole,
// so "kommen 10" is unclear and "15" is not read as a 1.
TEST(MemberReplyTest, ReadsWhatMembersWrite) {
    struct Case {
        std::string text;
        ReplyAnswer answer;
        // Empty means that no minutes were given, or none that could be used.
        std::optional<int> minutes;
    };
    // A number after the answer counts as minutes: "1 12" is a yes with 12, and "j10" needs no
    // space. 180 is taken and 500 is not, nor are the digits of 19:30, 19.30 or a phone number. In
    // those cases the answer still counts and only the minutes are missing. A no carries no
    // minutes, even in "n 10".
    const Case cases[] = {
        {"1", kComing, std::nullopt},
        {"j", kComing, std::nullopt},
        {"ja", kComing, std::nullopt},
        {"ok", kComing, std::nullopt},
        {"yes", kComing, std::nullopt},
        {"komme", kComing, std::nullopt},
        {"Ja 🚒", kComing, std::nullopt},
        {"JA!!!", kComing, std::nullopt},
        {" OK. ", kComing, std::nullopt},
        {"Yes!", kComing, std::nullopt},
        {"komme 10", kComing, 10},
        {"ja, in 15 min", kComing, 15},
        {"Komme in 5 Minuten", kComing, 5},
        {"ok bin unterwegs 7", kComing, 7},
        {"1 12", kComing, 12},
        {"j10", kComing, 10},
        {"Ja!! 🚒🚒 20min", kComing, 20},
        {"komme 19:30", kComing, std::nullopt},
        {"Komme um 19.30 Uhr", kComing, std::nullopt},
        {"ja, ruf an: 01701234567", kComing, std::nullopt},
        {"ja 500", kComing, std::nullopt},
        {"ja 180", kComing, 180},
        {"2", kLater, std::nullopt},
        {"s", kLater, std::nullopt},
        {"später", kLater, std::nullopt},
        {"spaeter", kLater, std::nullopt},
        {"SPÄTER!", kLater, std::nullopt},
        {"spa\u0308ter", kLater, std::nullopt},  // the umlaut as a combining mark
        {"Spater, 30 min", kLater, 30},
        {"später 20", kLater, 20},
        {"s 10", kLater, 10},
        {"2 45", kLater, 45},
        {"0", kDeclined, std::nullopt},
        {"n", kDeclined, std::nullopt},
        {"nein", kDeclined, std::nullopt},
        {"NEIN!", kDeclined, std::nullopt},
        {"nein danke", kDeclined, std::nullopt},
        {"nicht", kDeclined, std::nullopt},
        {"komme nicht", kDeclined, std::nullopt},
        {"Komme nicht, krank 10", kDeclined, std::nullopt},
        {"später nicht", kDeclined, std::nullopt},
        {"n 10", kDeclined, std::nullopt},
        {"vielleicht", kUnclear, std::nullopt},
        {"", kUnclear, std::nullopt},
        {"123456", kUnclear, std::nullopt},
        {"3", kUnclear, std::nullopt},
        {"15", kUnclear, std::nullopt},
        {"19:30", kUnclear, std::nullopt},
        {"ich komme", kUnclear, std::nullopt},
        {"kommen 10", kUnclear, std::nullopt},
        {"🚒", kUnclear, std::nullopt},
        {"jа", kUnclear, std::nullopt},  // a Cyrillic а: another word
        {"\xFF\xFE", kUnclear, std::nullopt},
    };
    for (const Case& c : cases) {
        const MemberReply reply = ReadMemberReply(c.text);
        // The text is printed with a failure, as the rows have no names.
        EXPECT_EQ(reply.answer, c.answer) << '"' << c.text << '"';
        EXPECT_EQ(reply.minutes, c.minutes) << '"' << c.text << '"';
        // The text is kept exactly as it came, including the spaces around " OK. " and bytes that
        // are not UTF-8.
        EXPECT_EQ(reply.text, c.text);
    }
}

// "coming" is also the word in the answer field of the reply log lines, so these names are more
// than display text.
TEST(MemberReplyTest, NamesTheAnswers) {
    EXPECT_EQ(ReplyAnswerName(kComing), "coming");
    EXPECT_EQ(ReplyAnswerName(kLater), "later");
    EXPECT_EQ(ReplyAnswerName(kDeclined), "declined");
    EXPECT_EQ(ReplyAnswerName(kUnclear), "unclear");
}

}  // namespace
}  // namespace pagora
