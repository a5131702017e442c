/*
 * Turns the text of a TOML configuration into an AdminConfig, converting its strings from UTF-8 to
 * Windows-1252 on the way. ParseAdminToml checks the top-level keys, reads the two required tables
 * and then hands each loop and group table to its reader. The small typed readers at the top take
 * a node pointer that is null when the key is absent, and each decides whether that is an error or
 * a default. Every failure leaves through an AdminError, so a caller never receives a half-read
 * configuration. Ranges of values and duplicate names are not judged here but in ValidateConfig.
 */
#include "tools/TomlConfig.h"

#include <toml++/toml.h>
#include <limits>

#include "common/Cp1252.h"
#include "tools/FileIo.h"

namespace pagora {

namespace {

// Where a value sits, for messages: "loop 'Nord'", "group 'Zug 1', person 2", ...
struct Where {
    // The start of every message; ReadAdminToml passes the path here.
    std::string sourceName;
    // Empty at the top level, in which case Fail leaves this part out.
    std::string context;
};

// Builds "source:line: context: what", for example "a.toml:12: loop 'Nord': 'tones' must be an
// array." A missing key has no node and so no line. Because this never returns, callers may use a
// pointer right after the check that would have failed.
[[noreturn]] void Fail(const Where& where, const toml::node* node, const std::string& what) {
    std::string message = where.sourceName;
    if (node != nullptr && node->source().begin.line > 0) {
        message += ":" + std::to_string(node->source().begin.line);
    }
    message += ": ";
    if (!where.context.empty()) message += where.context + ": ";
    message += what;
    throw AdminError(message);
}

std::string Quoted(const std::string& key) { return "'" + key + "'"; }

// Without this check a misspelt optional key would count as absent and silently take its default:
// "weekday" instead of "weekdays" would leave all seven days switched on.
void RejectUnknownKeys(const toml::table& table, std::initializer_list<std::string_view> known,
                       const Where& where) {
    for (auto&& [key, node] : table) {
        bool found = false;
        for (auto k : known) found = found || key.str() == k;
        if (!found) Fail(where, &node, "unknown key " + Quoted(std::string(key.str())) + ".");
    }
}

// The result is never null, but it points into `root`, which must outlive it.
const toml::table* RequiredTable(const toml::table& root, const char* key, const Where& where) {
    const toml::node* node = root.get(key);
    if (node == nullptr) Fail(where, nullptr, std::string("the table [") + key + "] is missing.");
    if (!node->is_table()) Fail(where, node, std::string("[") + key + "] must be a table.");
    return node->as_table();
}

// The key is required. A float such as 600.0 is refused as well, since TOML keeps integers and
// floats apart.
std::int32_t Int32(const toml::node* node, const std::string& key, const Where& where) {
    if (node == nullptr) Fail(where, nullptr, "the key " + Quoted(key) + " is missing.");
    if (!node->is_integer()) Fail(where, node, Quoted(key) + " must be an integer.");
    const std::int64_t value = node->as_integer()->get();
    // TOML integers have 64 bits, so the range is checked before the cast: 3000000000 is reported
    // instead of turning into another number.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        Fail(where, node,
             Quoted(key) + " = " + std::to_string(value) + " does not fit in a 32-bit integer.");
    }
    return static_cast<std::int32_t>(value);
}

// The fallback stands in only for an absent key; a value of the wrong type is still an error.
bool Boolean(const toml::node* node, const std::string& key, bool fallback, const Where& where) {
    if (node == nullptr) return fallback;
    if (!node->is_boolean()) Fail(where, node, Quoted(key) + " must be true or false.");
    return node->as_boolean()->get();
}

// Returns Windows-1252 bytes. An absent optional key and an empty string both give "", so callers
// cannot tell them apart.
std::string Text(const toml::node* node, const std::string& key, const Where& where,
                 bool required) {
    if (node == nullptr) {
        if (required) Fail(where, nullptr, "the key " + Quoted(key) + " is missing.");
        return {};
    }
    if (!node->is_string()) Fail(where, node, Quoted(key) + " must be a string.");
    const std::string& utf8 = node->as_string()->get();
    auto bytes = Utf8ToCp1252(utf8);
    if (!bytes) {
        Fail(where, node,
             Quoted(key) + " = \"" + utf8 +
                 "\" holds a character that Windows-1252 cannot represent.");
    }
    return *bytes;
}

// Null means that the key is absent, while an empty array comes back as a valid pointer.
// ReadWeekdays relies on this difference.
const toml::array* Array(const toml::node* node, const std::string& key, const Where& where) {
    if (node == nullptr) return nullptr;
    if (!node->is_array()) Fail(where, node, Quoted(key) + " must be an array.");
    return node->as_array();
}

// Accepts a plain number or a pair: 1060 sets only the frequency and leaves altFrequency unset,
// [1060, 1270] sets both. An array of any other length is refused. The index in messages counts
// from 0, so the first tone is "tones[0]".
AdminTone ReadTone(const toml::node& node, std::size_t index, const Where& where) {
    const std::string key = "tones[" + std::to_string(index) + "]";
    AdminTone tone;
    if (node.is_integer()) {
        tone.frequency = Int32(&node, key, where);
    } else if (node.is_array() && node.as_array()->size() == 2) {
        const toml::array& pair = *node.as_array();
        tone.frequency = Int32(pair.get(0), key, where);
        tone.altFrequency = Int32(pair.get(1), key, where);
    } else {
        Fail(where, &node, Quoted(key) + " must be a frequency or [frequency, alternative].");
    }
    return tone;
}

// Reads an entry's name; later messages about the entry name it.
std::string ReadEntryName(const toml::table& table, const std::string& kind, std::size_t index,
                          Where& where) {
    where.context = kind + " " + std::to_string(index + 1);
    // Until the name is known, messages can only give the position, counted from 1: index 2 is
    // "loop 3". Once it is read, the context switches to the name, turned back into UTF-8 for
    // display.
    std::string name = Text(table.get("name"), "name", where, true);
    where.context = kind + " '" + Cp1252ToUtf8(name) + "'";
    return name;
}

// The name is read before anything else, so that even a complaint about an unknown key can say
// which loop it concerns. Tones and groups may both be absent and then stay empty; groups are kept
// as names in file order.
AdminLoop ReadLoop(const toml::table& table, std::size_t index, const std::string& source) {
    Where where{source, ""};
    AdminLoop loop;
    loop.name = ReadEntryName(table, "loop", index, where);
    RejectUnknownKeys(table, {"name", "tones", "groups"}, where);
    if (const toml::array* tones = Array(table.get("tones"), "tones", where)) {
        for (std::size_t i = 0; i < tones->size(); ++i) {
            loop.tones.push_back(ReadTone(*tones->get(i), i, where));
        }
    }
    if (const toml::array* groups = Array(table.get("groups"), "groups", where)) {
        for (std::size_t i = 0; i < groups->size(); ++i) {
            loop.groups.push_back(
                Text(groups->get(i), "groups[" + std::to_string(i) + "]", where, true));
        }
    }
    return loop;
}

// Reads one end of a range. With timeOfDay set, only hour, minute and second are filled in and the
// date fields keep their defaults; otherwise a full local date-time is needed.
AdminDate ReadDate(const toml::node& node, bool timeOfDay, const std::string& key,
                   const Where& where) {
    AdminDate date;
    if (node.is_string()) {
        const std::string& text = node.as_string()->get();
        // The two words stand for special states and are accepted for both kinds of value. Any
        // other string falls through to the type checks below and is refused there.
        if (text == "null") return {AdminDate::Status::Null};
        if (text == "invalid") return {AdminDate::Status::Invalid};
    }
    toml::time time;
    if (timeOfDay) {
        if (!node.is_time()) {
            Fail(where, &node,
                 Quoted(key) + " must be a time of day such as 06:00:00, " +
                     "or \"null\" or \"invalid\".");
        }
        time = node.as_time()->get();
    } else {
        // A bare date such as 2026-01-01 is a type of its own in TOML and does not pass; the time
        // must be written out.
        if (!node.is_date_time()) {
            Fail(where, &node,
                 Quoted(key) + " must be a local date-time such as " +
                     "2026-01-01T00:00:00, or \"null\" or \"invalid\".");
        }
        const toml::date_time& dateTime = node.as_date_time()->get();
        // A trailing Z counts as an offset too, so 2026-01-01T00:00:00Z is refused.
        if (dateTime.offset) {
            Fail(where, &node,
                 Quoted(key) + " has a time-zone offset; the plan holds local " + "time only.");
        }
        if (dateTime.date.year < 100) {
            Fail(where, &node, Quoted(key) + " lies before the year 100.");
        }
        date.year = dateTime.date.year;
        date.month = dateTime.date.month;
        date.day = dateTime.date.day;
        time = dateTime.time;
    }
    // Both branches have set `time` by now, so this one check serves times of day and date-times
    // alike.
    if (time.nanosecond != 0) {
        Fail(where, &node,
             Quoted(key) + " has a fraction of a second; the plan keeps whole " + "seconds.");
    }
    date.hour = time.hour;
    date.minute = time.minute;
    date.second = time.second;
    return date;
}

// Serves both "periods" and "daily_windows"; timeOfDay chooses which kind of value ReadDate
// expects. An absent key gives an empty list. Each entry must have exactly two elements, but their
// order in time is not compared here.
std::vector<AdminRange> ReadRanges(const toml::node* node, const std::string& key, bool timeOfDay,
                                   const Where& where) {
    std::vector<AdminRange> ranges;
    const toml::array* list = Array(node, key, where);
    if (list == nullptr) return ranges;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string itemKey = key + "[" + std::to_string(i) + "]";
        const toml::node& item = *list->get(i);
        if (!item.is_array() || item.as_array()->size() != 2) {
            Fail(where, &item, Quoted(itemKey) + " must be a pair [start, end].");
        }
        const toml::array& pair = *item.as_array();
        ranges.push_back({ReadDate(*pair.get(0), timeOfDay, itemKey, where),
                          ReadDate(*pair.get(1), timeOfDay, itemKey, where)});
    }
    return ranges;
}

// Without the key every day is on. With it, only the listed days are on, so an empty list switches
// all seven off.
std::array<bool, 7> ReadWeekdays(const toml::node* node, const Where& where) {
    std::array<bool, 7> days = {true, true, true, true, true, true, true};
    const toml::array* list = Array(node, "weekdays", where);
    if (list == nullptr) return days;
    // The defaults must go before the listed days are set, otherwise naming a day would change
    // nothing.
    days.fill(false);
    for (const toml::node& item : *list) {
        const std::string* name = item.is_string() ? &item.as_string()->get() : nullptr;
        // Searches for the position of the name in kWeekdayKeys, which is also its position in the
        // result. An unknown name ends at size(), and a non-string leaves `name` null and stops
        // the search at once; both are refused below. A day listed twice is simply set twice.
        std::size_t day = 0;
        while (name != nullptr && day < kWeekdayKeys.size() && *name != kWeekdayKeys[day]) ++day;
        if (name == nullptr || day == kWeekdayKeys.size()) {
            Fail(where, &item,
                 "'weekdays' holds something other than mon, tue, wed, thu, " +
                     std::string("fri, sat or sun."));
        }
        days[day] = true;
    }
    return days;
}

// Only person_id is required. Missing texts become empty strings.
AdminPerson ReadPerson(const toml::table& table, const Where& where) {
    RejectUnknownKeys(table,
                      {"person_id", "name_part1", "name_part2", "remark", "number1", "number2",
                       "use_number1", "use_number2"},
                      where);
    AdminPerson person;
    person.personId = Int32(table.get("person_id"), "person_id", where);
    person.namePart1 = Text(table.get("name_part1"), "name_part1", where, false);
    person.namePart2 = Text(table.get("name_part2"), "name_part2", where, false);
    person.remark = Text(table.get("remark"), "remark", where, false);
    person.number1 = Text(table.get("number1"), "number1", where, false);
    person.number2 = Text(table.get("number2"), "number2", where, false);
    // Depends on the numbers read above: without the key, a number is in use exactly when it is
    // not empty. An explicit value wins, so false keeps a number in the configuration without
    // using it.
    person.useNumber1 =
        Boolean(table.get("use_number1"), "use_number1", !person.number1.empty(), where);
    person.useNumber2 =
        Boolean(table.get("use_number2"), "use_number2", !person.number2.empty(), where);
    return person;
}

// As with loops, the name comes first so that later messages can quote it. A group with nothing
// but a name is active on all weekdays, with no periods, daily windows or persons.
AdminGroup ReadGroup(const toml::table& table, std::size_t index, const std::string& source) {
    Where where{source, ""};
    AdminGroup group;
    group.name = ReadEntryName(table, "group", index, where);
    RejectUnknownKeys(table, {"name", "active", "weekdays", "periods", "daily_windows", "person"},
                      where);
    group.active = Boolean(table.get("active"), "active", true, where);
    group.weekdays = ReadWeekdays(table.get("weekdays"), where);
    group.periods = ReadRanges(table.get("periods"), "periods", false, where);
    group.dailyWindows = ReadRanges(table.get("daily_windows"), "daily_windows", true, where);
    if (const toml::array* persons = Array(table.get("person"), "person", where)) {
        for (std::size_t i = 0; i < persons->size(); ++i) {
            const toml::node& item = *persons->get(i);
            // Extends the group's context instead of replacing it, giving for example "group 'Zug
            // 1', person 2".
            Where personWhere{source, where.context + ", person " + std::to_string(i + 1)};
            if (!item.is_table()) Fail(personWhere, &item, "[[group.person]] must be a table.");
            group.persons.push_back(ReadPerson(*item.as_table(), personWhere));
        }
    }
    return group;
}

// Reads [[loop]] or [[group]] tables in file order; an absent key gives an empty list. The reader
// gets the index counted from 0 and builds its own Where from the source name.
template <typename Entry, typename Reader>
std::vector<Entry> ReadTableArray(const toml::table& root, const char* key,
                                  const std::string& source, Reader reader) {
    std::vector<Entry> entries;
    const toml::node* node = root.get(key);
    if (node == nullptr) return entries;
    const Where where{source, ""};
    // This check guarantees that every element is a table, so the as_table() result in the loop
    // below can be dereferenced.
    if (!node->is_array_of_tables()) {
        Fail(where, node, std::string("'") + key + "' must be written as [[" + key + "]] tables.");
    }
    const toml::array& list = *node->as_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        entries.push_back(reader(*list.get(i)->as_table(), i, source));
    }
    return entries;
}

}  // namespace

// Works on text alone; sourceName is used only for messages.
AdminConfig ParseAdminToml(std::string_view text, const std::string& sourceName) {
    toml::table root;
    try {
        root = toml::parse(text, sourceName);
    } catch (const toml::parse_error& error) {
        // The library's exception is turned into an AdminError with the same "source:line" start
        // that Fail uses, so callers have one type to catch.
        throw AdminError(sourceName + ":" + std::to_string(error.source().begin.line) + ": " +
                         std::string(error.description()) + ".");
    }
    const Where top{sourceName, ""};
    // [system] is read by ParseSystemToml.
    RejectUnknownKeys(root, {"detector", "sender", "loop", "group", "system"}, top);

    AdminConfig config;
    const Where detectorWhere{sourceName, "[detector]"};
    const toml::table& detector = *RequiredTable(root, "detector", top);
    RejectUnknownKeys(
        detector,
        {kDetectorKeys[0], kDetectorKeys[1], kDetectorKeys[2], kDetectorKeys[3], kDetectorKeys[4],
         kDetectorKeys[5], kDetectorKeys[6], kDetectorKeys[7], kDetectorKeys[8], kDetectorKeys[9]},
        detectorWhere);
    // All ten keys are required. The order of kDetectorKeys fixes the meaning of each slot:
    // ValidateConfig takes slot 2 as hits_per_tone and slots 3, 6 and 9 as durations, so
    // reordering the keys would change what it checks.
    for (std::size_t i = 0; i < kDetectorKeys.size(); ++i) {
        config.detector[i] = Int32(detector.get(kDetectorKeys[i]), kDetectorKeys[i], detectorWhere);
    }

    const Where senderWhere{sourceName, "[sender]"};
    const toml::table& sender = *RequiredTable(root, "sender", top);
    RejectUnknownKeys(sender, {"wait_ms", "timeout_ms", "com_port"}, senderWhere);
    config.waitMs = Int32(sender.get("wait_ms"), "wait_ms", senderWhere);
    config.timeoutMs = Int32(sender.get("timeout_ms"), "timeout_ms", senderWhere);
    config.comPort = Int32(sender.get("com_port"), "com_port", senderWhere);

    // Unlike the two tables above, loops and groups may be absent.
    config.loops = ReadTableArray<AdminLoop>(root, "loop", sourceName, ReadLoop);
    config.groups = ReadTableArray<AdminGroup>(root, "group", sourceName, ReadGroup);
    return config;
}

// The path doubles as the source name, so that messages point into the file that was read.
AdminConfig ReadAdminToml(const std::string& path) {
    return ParseAdminToml(ReadWholeFile(path), path);
}

}  // namespace pagora
