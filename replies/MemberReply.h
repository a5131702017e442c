#pragma once
// What a member's answer to the alarm SMS says, read leniently: case, accents, punctuation and
// emoji aside, the first word decides.
//   coming    1, j, ja, ok, yes, komme
//   later     2, s, später (also spaeter, spater)
//   declined  0, n, nein, nicht, and a coming or later word followed by "nicht" ("komme nicht")
//   unclear   anything else: another first word, a number alone other than 0, 1, 2, nothing
// A coming or later answer takes the first number after its word as minutes ("ja, in 15 min",
// "ok bin unterwegs 7"), if it is at most 180; a clock time ("19:30") or a longer number is no
// such time, and the answer stands without one. The text is kept as it came, whatever the answer.

#include <optional>
#include <string>
#include <string_view>

namespace pagora {

enum class ReplyAnswer { Coming, Later, Declined, Unclear };

struct MemberReply {
    ReplyAnswer answer = ReplyAnswer::Unclear;
    std::optional<int> minutes;
    std::string text;  // the reply as received, UTF-8
};

inline constexpr int kMaxReplyMinutes = 180;

MemberReply ReadMemberReply(std::string_view utf8);

// "coming", "later", "declined", "unclear": the answer's name on the broker and in the logs.
std::string_view ReplyAnswerName(ReplyAnswer answer);

}  // namespace pagora
