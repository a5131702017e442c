#include "replies/MemberReply.h"

#include <algorithm>
#include <array>
#include <vector>

namespace pagora {

namespace {

enum class TokenKind { Word, Number, Clock };

struct Token {
    TokenKind kind = TokenKind::Word;
    std::string text;  // a word lower case without accents, umlauts as ae, oe, ue
};

constexpr std::array<std::string_view, 6> kComingWords = {"1", "j", "ja", "ok", "yes", "komme"};
constexpr std::array<std::string_view, 4> kLaterWords = {"2", "s", "spaeter", "spater"};
constexpr std::array<std::string_view, 4> kDeclinedWords = {"0", "n", "nein", "nicht"};

bool IsOneOf(const std::string& word, const auto& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The next code point of UTF-8 text; a byte that starts no valid sequence reads as U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    const int length = lead < 0x80             ? 1
                       : (lead & 0xE0) == 0xC0 ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return U'\uFFFD';
    }
    char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return U'\uFFFD';
        }
        codePoint = codePoint << 6 | (byte(at + i) & 0x3F);
    }
    at += length;
    return codePoint;
}

// Latin-1 letters U+00C0 … U+00FF without their accents; "" for × and ÷.
constexpr std::array<std::string_view, 64> kLatin1Letters = {
    "a", "a", "a", "a", "ae", "a", "ae", "c", "e", "e", "e", "e", "i",  "i", "i",  "i",
    "d", "n", "o", "o", "o",  "o", "oe", "",  "o", "u", "u", "u", "ue", "y", "th", "ss",
    "a", "a", "a", "a", "ae", "a", "ae", "c", "e", "e", "e", "e", "i",  "i", "i",  "i",
    "d", "n", "o", "o", "o",  "o", "oe", "",  "o", "u", "u", "u", "ue", "y", "th", "y"};

// Appends a letter to a word as it is compared; false when the code point is no letter. Letters
// beyond Latin-1 stay as they are: they make a word that is none of ours.
bool AppendLetter(std::string& word, char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        word += static_cast<char>(c | 0x20);
        return true;
    }
    if (c >= 0xC0 && c <= 0xFF) {
        const std::string_view folded = kLatin1Letters[c - 0xC0];
        word += folded;
        return !folded.empty();
    }
    if (c == 0x1E9E) {  // capital sharp s
        word += "ss";
        return true;
    }
    // Greek, Cyrillic and the other letters up to U+1FFF; from U+2000 on come punctuation,
    // symbols and emoji, which part words like a space.
    if (c >= 0x100 && c < 0x2000) {
        word += '?';
        return true;
    }
    return false;
}

std::vector<Token> Tokens(std::string_view text) {
    std::vector<Token> tokens;
    bool inToken = false;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = NextCodePoint(text, at);
        const bool nextIsDigit = at < text.size() && text[at] >= '0' && text[at] <= '9';
        if (c >= '0' && c <= '9') {
            if (!inToken || tokens.back().kind == TokenKind::Word)
                tokens.push_back({TokenKind::Number, {}});
            tokens.back().text += static_cast<char>(c);
            inToken = true;
        } else if (c >= 0x300 && c <= 0x36F) {
            // a combining accent belongs to the letter before it and is left out with it
        } else if ((c == ':' || c == '.') && inToken && tokens.back().kind != TokenKind::Word &&
                   nextIsDigit) {
            tokens.back().kind = TokenKind::Clock;  // "19:30", "19.30": a time of day
        } else {
            std::string letter;
            if (AppendLetter(letter, c)) {
                if (!inToken || tokens.back().kind != TokenKind::Word)
                    tokens.push_back({TokenKind::Word, {}});
                tokens.back().text += letter;
                inToken = true;
            } else {
                inToken = false;
            }
        }
    }
    return tokens;
}

std::optional<ReplyAnswer> AnswerOfWord(const std::string& word) {
    if (IsOneOf(word, kComingWords)) return ReplyAnswer::Coming;
    if (IsOneOf(word, kLaterWords)) return ReplyAnswer::Later;
    if (IsOneOf(word, kDeclinedWords)) return ReplyAnswer::Declined;
    return std::nullopt;
}

}  // namespace

MemberReply ReadMemberReply(std::string_view utf8) {
    MemberReply reply;
    reply.text = std::string(utf8);
    const std::vector<Token> tokens = Tokens(utf8);
    if (tokens.empty() || tokens[0].kind == TokenKind::Clock) return reply;
    const std::optional<ReplyAnswer> answer = AnswerOfWord(tokens[0].text);
    if (!answer) return reply;
    reply.answer = *answer;
    if (reply.answer == ReplyAnswer::Declined) return reply;
    if (tokens.size() > 1 && tokens[1].kind == TokenKind::Word && tokens[1].text == "nicht") {
        reply.answer = ReplyAnswer::Declined;
        return reply;
    }
    const auto number = std::find_if(tokens.begin() + 1, tokens.end(), [](const Token& token) {
        return token.kind == TokenKind::Number;
    });
    if (number != tokens.end() && number->text.size() <= 3) {
        const int minutes = std::stoi(number->text);
        if (minutes <= kMaxReplyMinutes) reply.minutes = minutes;
    }
    return reply;
}

std::string_view ReplyAnswerName(ReplyAnswer answer) {
    switch (answer) {
        case ReplyAnswer::Coming:
            return "coming";
        case ReplyAnswer::Later:
            return "later";
        case ReplyAnswer::Declined:
            return "declined";
        case ReplyAnswer::Unclear:
            return "unclear";
    }
    return "unclear";
}

}  // namespace pagora
