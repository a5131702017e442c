/*
 * Builds the two German SMS texts and cuts each down to 160 septets. Both builders turn their
 * figures into a list of parts and hand it to Fitted, together with a function that renders the
 * remaining parts as the end of the text. Fitted lets WithLoop shorten the loop's name, drops the
 * last part when that is not enough, and tries again. GsmSeptets does the measuring on the
 * Windows-1252 form, so the limit is one of septets, not of UTF-8 bytes.
 */
#include "replies/ReplyTexts.h"

#include <functional>
#include <optional>

#include "common/Cp1252.h"

namespace pagora {

namespace {

// Windows-1252 bytes that the 7-bit alphabet has only in its extension table:
// form feed [ \ ] ^ { | } ~ €
bool IsExtensionByte(unsigned char byte) {
    return byte == 0x0C || (byte >= 0x5B && byte <= 0x5E) || (byte >= 0x7B && byte <= 0x7E) ||
           byte == 0x80;
}

// Removes the continuation bytes (10xxxxxx) and then the lead byte, so "ä" (C3 A4) goes as a whole
// and no half character is left. An empty text stays empty.
void DropLastCodePoint(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
        text.pop_back();
    }
    if (!text.empty()) text.pop_back();
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
    return joined;
}

// prefix + as much of the loop's name as fits + suffix; nothing when not even the name's first
// character fits.
std::optional<std::string> WithLoop(const std::string& prefix, std::string loop,
                                    const std::string& suffix) {
    for (;;) {
        std::string text = prefix + loop + suffix;
        if (GsmSeptets(text) <= kSmsSeptets) return text;
        // The empty name has been measured too by now, so nothing comes back only when prefix and
        // suffix alone exceed the limit.
        if (loop.empty()) return std::nullopt;
        DropLastCodePoint(loop);
    }
}

// The text with the longest run of parts (keeping at least `kept`) for which some of the loop's
// name still fits.
std::string Fitted(const std::string& prefix, const std::string& loop,
                   std::vector<std::string> parts, std::size_t kept,
                   const std::function<std::string(const std::vector<std::string>&)>& suffixOf) {
    // WithLoop shortens its own copy, so each pass starts from the full name and the room of a
    // dropped part goes to the name.
    for (;;) {
        if (std::optional<std::string> text = WithLoop(prefix, loop, suffixOf(parts))) {
            return *text;
        }
        if (parts.size() <= kept) break;
        parts.pop_back();
    }
    // Last resort, when even the kept parts without a name are too long: the text is cut from its
    // end.
    std::string text = prefix + suffixOf(parts);
    while (GsmSeptets(text) > kSmsSeptets) DropLastCodePoint(text);
    return text;
}

}  // namespace

int GsmSeptets(std::string_view utf8) {
    const std::optional<std::string> bytes = Utf8ToCp1252(utf8);
    if (!bytes) return static_cast<int>(2 * utf8.size());
    int septets = 0;
    for (const char c : *bytes) septets += IsExtensionByte(static_cast<unsigned char>(c)) ? 2 : 1;
    return septets;
}

std::string BuildReAlarmText(const std::string& loop, const CivilDateTime& loopAlarm, int coming,
                             int minResponders, const std::vector<FunctionShortfall>& shortfalls) {
    // The head count is part 0; the kept value of 1 passed to Fitted protects it, so only
    // shortfalls are dropped.
    std::vector<std::string> parts = {minResponders > 0
                                          ? "bisher " + std::to_string(coming) + " von " +
                                                std::to_string(minResponders) + " Kräften"
                                          : "bisher " + std::to_string(coming) + " Kräfte"};
    for (const FunctionShortfall& shortfall : shortfalls) {
        parts.push_back(shortfall.function + " " + std::to_string(shortfall.coming) + " von " +
                        std::to_string(shortfall.minimum));
    }
    // With "bisher 3 von 6 Kräften" as the only part, the prefix takes 30 septets, this piece 24,
    // the head count 22 and the closing parenthesis 1: 77 in all, leaving 83 for the name.
    const std::string moment = " - " + FormatAlarmDateTime(loopAlarm) + " (";
    return Fitted(
        "NACHALARMIERUNG der Schleife: ", loop, parts, 1,
        [&](const std::vector<std::string>& kept) { return moment + Joined(kept) + ")"; });
}

std::string BuildSummaryText(const std::string& loop, const TallyCounts& counts,
                             const std::map<std::string, int>& minFunctions) {
    std::map<std::string, int> shown;
    for (const auto& [function, coming] : counts.comingByFunction) {
        if (coming > 0) shown.emplace(function, coming);
    }
    // emplace leaves an existing entry alone, so a function someone comes for keeps its count and
    // a required one without anybody is added as 0.
    for (const auto& rule : minFunctions) {
        const auto coming = counts.comingByFunction.find(rule.first);
        shown.emplace(rule.first, coming == counts.comingByFunction.end() ? 0 : coming->second);
    }
    std::vector<std::string> functions;
    for (const auto& [function, coming] : shown) {
        functions.push_back(function + " " + std::to_string(coming));
    }
    const std::string rest = ", " + std::to_string(counts.later) + " später, " +
                             std::to_string(counts.declined) + " nein, " +
                             std::to_string(counts.open) + " offen";
    return Fitted("Rückmeldungen ", loop, functions, 0, [&](const std::vector<std::string>& kept) {
        return ": " + std::to_string(counts.coming) + " komme" +
               (kept.empty() ? "" : " (" + Joined(kept) + ")") + rest;
    });
}

}  // namespace pagora
