/*
 * Converts incident events to JSON lines and back. Writing puts down the common fields first and
 * then those of the event's kind; reading goes the same way, finding the kind by its name before
 * it looks for that kind's fields. Both directions take their words from IncidentEventName and
 * ReplyAnswerName, so they cannot drift apart there, while the field keys are spelled out on both
 * sides and must be changed together. A missing or wrongly typed field rejects the line rather
 * than throwing, and ReadReplyLog counts it and carries on.
 */
#include "replies/ReplyLog.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace pagora {

namespace {

using nlohmann::json;

// Parsing searches this list, so a new kind must be added here too, or its lines will be written
// but skipped on reading.
constexpr std::array<IncidentEventKind, 4> kKinds = {
    IncidentEventKind::Alarm, IncidentEventKind::Sent, IncidentEventKind::Reply,
    IncidentEventKind::Escalation};

// Searched by ReadReply in the same way: an answer not listed here makes its reply line
// unreadable.
constexpr std::array<ReplyAnswer, 4> kAnswers = {ReplyAnswer::Coming, ReplyAnswer::Later,
                                                 ReplyAnswer::Declined, ReplyAnswer::Unclear};

// The type is checked before get, which would throw on a mismatch; on false the value is left as
// it was.
bool ReadString(const json& object, const char* key, std::string& value) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return false;
    value = found->get<std::string>();
    return true;
}

// Accepts JSON integers alone: 12 passes, while 12.0 and "12" do not.
template <typename Integer>
bool ReadInteger(const json& object, const char* key, Integer& value) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) return false;
    value = found->get<Integer>();
    return true;
}

bool ReadMember(const json& object, IncidentEvent& event) {
    return ReadInteger(object, "person_id", event.personId) &&
           ReadString(object, "name", event.name) && ReadString(object, "number", event.number);
}

bool ReadFunctions(const json& object, std::vector<std::string>& functions) {
    const auto found = object.find("functions");
    if (found == object.end() || !found->is_array()) return false;
    for (const json& function : *found) {
        // Functions read so far stay in the vector, which does no harm because the caller drops
        // the whole event on false.
        if (!function.is_string()) return false;
        functions.push_back(function.get<std::string>());
    }
    return true;
}

bool ReadReply(const json& object, MemberReply& reply) {
    std::string answer;
    if (!ReadString(object, "answer", answer) || !ReadString(object, "text", reply.text)) {
        return false;
    }
    const auto known = std::find_if(kAnswers.begin(), kAnswers.end(),
                                    [&](ReplyAnswer a) { return ReplyAnswerName(a) == answer; });
    if (known == kAnswers.end()) return false;
    reply.answer = *known;
    const auto minutes = object.find("minutes");
    // The key must be present even when there is no time: null says none was given, a missing key
    // means a broken line.
    if (minutes == object.end()) return false;
    if (minutes->is_null()) return true;
    if (!minutes->is_number_integer()) return false;
    reply.minutes = minutes->get<int>();
    return true;
}

bool ReadKindFields(const json& object, IncidentEvent& event) {
    switch (event.kind) {
        case IncidentEventKind::Alarm:
            return ReadString(object, "alarm_id", event.alarmId) &&
                   ReadString(object, "loop", event.loop);
        case IncidentEventKind::Sent:
            return ReadMember(object, event) && ReadFunctions(object, event.functions);
        case IncidentEventKind::Reply:
            // Lines without a key come from the broker (or an older monitor).
            if (object.contains("key") && !ReadString(object, "key", event.key)) return false;
            return ReadMember(object, event) && ReadReply(object, event.reply);
        case IncidentEventKind::Escalation: {
            const auto realarm = object.find("realarm");
            if (realarm == object.end() || !realarm->is_boolean()) return false;
            event.reAlarm = realarm->get<bool>();
            return ReadString(object, "loop", event.loop);
        }
    }
    return false;
}

void WriteMember(const IncidentEvent& event, json& line) {
    line["person_id"] = event.personId;
    line["name"] = event.name;
    line["number"] = event.number;
}

}  // namespace

std::string ReplyLogLine(const IncidentEvent& event) {
    // A list of pairs that each start with a string becomes a JSON object. Line ends inside a text
    // are escaped when dumped, so one event stays on one line.
    json line = {{"event", IncidentEventName(event.kind)},
                 {"incident_id", event.incidentId},
                 {"time", event.time}};
    switch (event.kind) {
        case IncidentEventKind::Alarm:
            line["alarm_id"] = event.alarmId;
            line["loop"] = event.loop;
            break;
        case IncidentEventKind::Sent:
            WriteMember(event, line);
            line["functions"] = event.functions;
            break;
        case IncidentEventKind::Reply:
            WriteMember(event, line);
            line["answer"] = ReplyAnswerName(event.reply.answer);
            // Both branches are wrapped in json because the conditional needs one common type; the
            // null is written out since ReadReply insists on the key.
            line["minutes"] = event.reply.minutes ? json(*event.reply.minutes) : json(nullptr);
            line["text"] = event.reply.text;
            // An empty key is left out and reads back as empty, so the round trip loses nothing.
            if (!event.key.empty()) line["key"] = event.key;
            break;
        case IncidentEventKind::Escalation:
            line["loop"] = event.loop;
            line["realarm"] = event.reAlarm;
            break;
    }
    // A member's text is whatever the phone sent: a byte that is no UTF-8 must not cost the line.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<IncidentEvent> ParseReplyLogLine(std::string_view line) {
    // Cuts the carriage return that remains when a log with CRLF line ends is split at the line
    // feed.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // With exceptions switched off, bad JSON gives a discarded value, which is no object and so
    // fails the next check.
    const json object = json::parse(line.begin(), line.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    std::string name;
    if (!ReadString(object, "event", name)) return std::nullopt;
    const auto kind = std::find_if(kKinds.begin(), kKinds.end(), [&](IncidentEventKind k) {
        return name == IncidentEventName(k);
    });
    if (kind == kKinds.end()) return std::nullopt;
    IncidentEvent event;
    event.kind = *kind;
    // The order matters: event.kind is already set, and ReadKindFields picks the fields by it. An
    // empty incident id is refused, as the event would belong to no incident.
    if (!ReadString(object, "incident_id", event.incidentId) || event.incidentId.empty() ||
        !ReadInteger(object, "time", event.time) || !ReadKindFields(object, event)) {
        return std::nullopt;
    }
    return event;
}

ReplyLogContents ReadReplyLog(std::string_view text) {
    ReplyLogContents contents;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Steps past the line feed as well: for "a\nb" the first pass reads "a" and removes two
        // characters, the second finds no line feed, reads "b" and empties the text, which ends
        // the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Blank lines are passed over before parsing, so they do not raise skippedLines.
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        if (std::optional<IncidentEvent> event = ParseReplyLogLine(line)) {
            contents.events.push_back(std::move(*event));
        } else {
            ++contents.skippedLines;
        }
    }
    return contents;
}

}  // namespace pagora
