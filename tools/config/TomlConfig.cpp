/*
 * Turns TOML text into an AdminConfig and refuses what does not fit its types, ranges or known
 * keys. ParseAdminToml parses the text, reads the two fixed tables, then has ReadTableArray call
 * ReadLoop and ReadGroup for the repeated ones. A Where travels down through the readers so that
 * Fail can say which entry is meant; the first fault throws AdminError and no partial
 * configuration is returned. CollectLines comes last, because it relies on the shapes the readers
 * have checked. Texts are stored as Windows-1252, while messages stay UTF-8.
 */
#include "tools/config/TomlConfig.h"

#include <toml++/toml.h>
#include <limits>

#include "common/Cp1252.h"
#include "common/Zvei.h"
#include "tools/base/FileIo.h"

namespace pagora {

namespace {

// Where a value sits, for messages: "Schleife 'Nord'", "Gruppe 'Zug 1', Person 2", ...
struct Where {
    std::string sourceName;
    std::string context;
};

// Builds "file:line: context: what", for example "pagora.toml:12: Gruppe 'Zug 1': ...". A missing
// key has no node, so callers pass nullptr and the line number drops out; the same happens when
// the node carries no source position.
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

// Without this check a misspelt optional key would silently leave its default in force. toml++
// keeps a table sorted by key, so with several unknown keys the first by name is reported, not the
// first in the file.
void RejectUnknownKeys(const toml::table& table, std::initializer_list<std::string_view> known,
                       const Where& where) {
    for (auto&& [key, node] : table) {
        bool found = false;
        for (auto k : known) found = found || key.str() == k;
        if (!found)
            Fail(where, &node, "unbekannter Schlüssel " + Quoted(std::string(key.str())) + ".");
    }
}

// Does not return null: a missing key and a value of another type both throw, so callers
// dereference the result directly.
const toml::table* RequiredTable(const toml::table& root, const char* key, const Where& where) {
    const toml::node* node = root.get(key);
    if (node == nullptr) Fail(where, nullptr, std::string("die Tabelle [") + key + "] fehlt.");
    if (!node->is_table()) Fail(where, node, std::string("[") + key + "] muss eine Tabelle sein.");
    return node->as_table();
}

// Takes the result of table.get() unchecked, since a null node is reported as a missing key. The
// key serves the message only. A float such as 5.0 is refused, not rounded.
std::int32_t Int32(const toml::node* node, const std::string& key, const Where& where) {
    if (node == nullptr) Fail(where, nullptr, "der Schlüssel " + Quoted(key) + " fehlt.");
    if (!node->is_integer()) Fail(where, node, Quoted(key) + " muss eine ganze Zahl sein.");
    const std::int64_t value = node->as_integer()->get();
    // TOML integers have 64 bits, so the range is tested before the cast; 2147483648 is one too
    // many and would otherwise change its value.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        Fail(where, node,
             Quoted(key) + " = " + std::to_string(value) + " passt nicht in eine 32-Bit-Zahl.");
    }
    return static_cast<std::int32_t>(value);
}

// The fallback stands in for a missing key only; a value of the wrong type, such as 1 or "true",
// throws.
bool Boolean(const toml::node* node, const std::string& key, bool fallback, const Where& where) {
    if (node == nullptr) return fallback;
    if (!node->is_boolean()) Fail(where, node, Quoted(key) + " muss true oder false sein.");
    return node->as_boolean()->get();
}

// Returns Windows-1252 bytes, not the UTF-8 of the file. A missing optional key gives the same
// empty string as an explicit "". With required set the key must be present, but its text may
// still be empty.
std::string Text(const toml::node* node, const std::string& key, const Where& where,
                 bool required) {
    if (node == nullptr) {
        if (required) Fail(where, nullptr, "der Schlüssel " + Quoted(key) + " fehlt.");
        return {};
    }
    if (!node->is_string())
        Fail(where, node, Quoted(key) + " muss ein Text in Anführungszeichen sein.");
    const std::string& utf8 = node->as_string()->get();
    // The conversion fails as a whole if one character has no Windows-1252 code: "ü" and "€" pass,
    // "ł" does not. The message quotes the UTF-8 original, since there are no converted bytes to
    // show.
    auto bytes = Utf8ToCp1252(utf8);
    if (!bytes) {
        Fail(where, node,
             Quoted(key) + " = \"" + utf8 +
                 "\" enthält ein Zeichen, das Windows-1252 nicht darstellen kann.");
    }
    return *bytes;
}

// Null means the key is absent, whereas an empty list gives a valid pointer to an array of size 0.
// ReadWeekdays depends on that difference.
const toml::array* Array(const toml::node* node, const std::string& key, const Where& where) {
    if (node == nullptr) return nullptr;
    if (!node->is_array()) Fail(where, node, Quoted(key) + " muss eine Liste [...] sein.");
    return node->as_array();
}

// A plain 1060 sets only the frequency; [1060, 1160] sets the alternative as well. The index in
// messages counts from 0, unlike the entry numbers built by ReadEntryName.
AdminTone ReadTone(const toml::node& node, std::size_t index, const Where& where) {
    const std::string key = "tones[" + std::to_string(index) + "]";
    AdminTone tone;
    if (node.is_integer()) {
        tone.frequency = Int32(&node, key, where);
    } else if (node.is_array() && node.as_array()->size() == 2) {
        // The size test above guarantees both elements; Int32 still checks that each is an integer
        // and reports it under the key of the whole tone.
        const toml::array& pair = *node.as_array();
        tone.frequency = Int32(pair.get(0), key, where);
        tone.altFrequency = Int32(pair.get(1), key, where);
    } else {
        Fail(where, &node,
             Quoted(key) + " muss eine Frequenz in Hz oder [Frequenz, Ausweichfrequenz] sein.");
    }
    return tone;
}

// A code as brigades write it ("21534"): the ZVEI 1 frequencies, the repeat tone where a digit
// repeats. The repeat tone has no alternative: the position is heard on 2600 Hz only.
std::vector<AdminTone> ReadCode(const toml::node& node, const Where& where) {
    // The code has to be quoted: a TOML integer cannot start with 0, so a code like "02134" could
    // not be written as a number.
    if (!node.is_string()) Fail(where, &node, "'code' muss ein Text wie \"21534\" sein.");
    const std::string& code = node.as_string()->get();
    const std::optional<std::vector<int>> frequencies = ZveiFrequencies(code);
    if (!frequencies) {
        Fail(where, &node,
             "'code' = \"" + code + "\" ist kein ZVEI-Code: erlaubt sind nur die Ziffern 0 bis 9.");
    }
    std::vector<AdminTone> tones;
    for (int hz : *frequencies) tones.push_back({hz, std::nullopt});
    return tones;
}

// Reads an entry's name; later messages about the entry name it.
std::string ReadEntryName(const toml::table& table, const std::string& kind, std::size_t index,
                          Where& where) {
    where.context = kind + " " + std::to_string(index + 1);
    // Until the name is known, the context set above counts from 1, so a missing name at index 2
    // is reported for "Schleife 3". The name comes back as Windows-1252 and is converted to UTF-8
    // again for the messages.
    std::string name = Text(table.get("name"), "name", where, true);
    where.context = kind + " '" + Cp1252ToUtf8(name) + "'";
    return name;
}

AdminLoop ReadLoop(const toml::table& table, std::size_t index, const std::string& source) {
    Where where{source, ""};
    AdminLoop loop;
    // The name is read before the unknown-key check so that a complaint about a key can already
    // name the loop.
    loop.name = ReadEntryName(table, "Schleife", index, where);
    RejectUnknownKeys(table, {"name", "code", "tones", "groups"}, where);
    if (const toml::node* code = table.get("code")) {
        // Both branches below fill the same tone list, so allowing the two keys together would
        // append one sequence to the other.
        if (table.get("tones") != nullptr) {
            Fail(where, code, "'code' und 'tones' schließen einander aus; bitte nur eines.");
        }
        loop.tones = ReadCode(*code, where);
    }
    if (const toml::array* tones = Array(table.get("tones"), "tones", where)) {
        for (std::size_t i = 0; i < tones->size(); ++i) {
            loop.tones.push_back(ReadTone(*tones->get(i), i, where));
        }
    }
    if (const toml::array* groups = Array(table.get("groups"), "groups", where)) {
        for (std::size_t i = 0; i < groups->size(); ++i) {
            // The names are taken as written; whether a group of that name exists is not tested
            // here. They go through the same conversion as group names, so the two stay comparable
            // byte for byte.
            loop.groups.push_back(
                Text(groups->get(i), "groups[" + std::to_string(i) + "]", where, true));
        }
    }
    return loop;
}

// Reads a time of day for daily windows or a full date and time for periods. In the first case
// year, month and day keep the defaults of AdminDate.
AdminDate ReadDate(const toml::node& node, bool timeOfDay, const std::string& key,
                   const Where& where) {
    AdminDate date;
    if (node.is_string()) {
        const std::string& text = node.as_string()->get();
        // These two words stand for states that a TOML date cannot express. Any other string falls
        // through to the type checks below and is refused there.
        if (text == "null") return {AdminDate::Status::Null};
        if (text == "invalid") return {AdminDate::Status::Invalid};
    }
    toml::time time;
    if (timeOfDay) {
        if (!node.is_time()) {
            Fail(where, &node,
                 Quoted(key) + " muss eine Uhrzeit wie 06:00:00 sein, " +
                     "oder \"null\" oder \"invalid\".");
        }
        time = node.as_time()->get();
    } else {
        // A date without a time, such as 2026-01-01, is a separate TOML type and fails here too.
        if (!node.is_date_time()) {
            Fail(where, &node,
                 Quoted(key) + " muss ein Zeitpunkt wie 2026-01-01T00:00:00 sein, " +
                     "oder \"null\" oder \"invalid\".");
        }
        const toml::date_time& dateTime = node.as_date_time()->get();
        // A trailing Z counts as an offset as well. Dropping it silently would shift the moment,
        // because the stored fields carry no zone.
        if (dateTime.offset) {
            Fail(where, &node,
                 Quoted(key) + " hat eine Zeitzonenangabe; der Plan kennt nur Ortszeit.");
        }
        if (dateTime.date.year < 100) {
            Fail(where, &node, Quoted(key) + " liegt vor dem Jahr 100.");
        }
        date.year = dateTime.date.year;
        date.month = dateTime.date.month;
        date.day = dateTime.date.day;
        time = dateTime.time;
    }
    // 06:00:00.5 arrives as 500000000 nanoseconds; it is refused because AdminDate is filled to
    // the second and the fraction would be lost.
    if (time.nanosecond != 0) {
        Fail(where, &node,
             Quoted(key) + " hat Sekundenbruchteile; der Plan kennt nur ganze Sekunden.");
    }
    // Impossible values such as hour 25 or month 13 do not get this far, because the TOML parser
    // already rejects them.
    date.hour = time.hour;
    date.minute = time.minute;
    date.second = time.second;
    return date;
}

// A missing key and an empty list both give no ranges. The two ends are read independently, so one
// may be "null" while the other is a real time. Their order is not compared: [22:00:00, 06:00:00]
// is passed on as written.
std::vector<AdminRange> ReadRanges(const toml::node* node, const std::string& key, bool timeOfDay,
                                   const Where& where) {
    std::vector<AdminRange> ranges;
    const toml::array* list = Array(node, key, where);
    if (list == nullptr) return ranges;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string itemKey = key + "[" + std::to_string(i) + "]";
        const toml::node& item = *list->get(i);
        if (!item.is_array() || item.as_array()->size() != 2) {
            Fail(where, &item, Quoted(itemKey) + " muss ein Paar [Beginn, Ende] sein.");
        }
        const toml::array& pair = *item.as_array();
        // Braced initialisers are evaluated from left to right, so if both ends are faulty the
        // beginning is the one reported.
        ranges.push_back({ReadDate(*pair.get(0), timeOfDay, itemKey, where),
                          ReadDate(*pair.get(1), timeOfDay, itemKey, where)});
    }
    return ranges;
}

std::array<bool, 7> ReadWeekdays(const toml::node* node, const Where& where) {
    // No weekdays key means all seven days, but a list starts from none: [] switches every day
    // off, and ["mon", "wed"] leaves exactly two on. Naming a day twice has no further effect.
    std::array<bool, 7> days = {true, true, true, true, true, true, true};
    const toml::array* list = Array(node, "weekdays", where);
    if (list == nullptr) return days;
    days.fill(false);
    for (const toml::node& item : *list) {
        const std::string* name = item.is_string() ? &item.as_string()->get() : nullptr;
        // The search stops at the matching index, or at kWeekdayKeys.size() when nothing matches.
        // That index also addresses days, so kWeekdayKeys must not grow beyond seven entries.
        std::size_t day = 0;
        while (name != nullptr && day < kWeekdayKeys.size() && *name != kWeekdayKeys[day]) ++day;
        if (name == nullptr || day == kWeekdayKeys.size()) {
            Fail(where, &item,
                 "'weekdays' enthält etwas anderes als mon, tue, wed, thu, " +
                     std::string("fri, sat oder sun."));
        }
        days[day] = true;
    }
    return days;
}

// Only person_id is mandatory; missing texts become empty.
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
    // The default depends on the number just read, so the number must come first: a number that is
    // given is used, an absent or empty one is not. An explicit use_number1 overrides this either
    // way.
    person.useNumber1 =
        Boolean(table.get("use_number1"), "use_number1", !person.number1.empty(), where);
    person.useNumber2 =
        Boolean(table.get("use_number2"), "use_number2", !person.number2.empty(), where);
    return person;
}

AdminGroup ReadGroup(const toml::table& table, std::size_t index, const std::string& source) {
    Where where{source, ""};
    AdminGroup group;
    group.name = ReadEntryName(table, "Gruppe", index, where);
    RejectUnknownKeys(table, {"name", "active", "weekdays", "periods", "daily_windows", "person"},
                      where);
    // A group is active unless the file says otherwise.
    group.active = Boolean(table.get("active"), "active", true, where);
    group.weekdays = ReadWeekdays(table.get("weekdays"), where);
    group.periods = ReadRanges(table.get("periods"), "periods", false, where);
    group.dailyWindows = ReadRanges(table.get("daily_windows"), "daily_windows", true, where);
    if (const toml::array* persons = Array(table.get("person"), "person", where)) {
        for (std::size_t i = 0; i < persons->size(); ++i) {
            const toml::node& item = *persons->get(i);
            // A separate Where for each person keeps the group's own context unchanged for the
            // next one.
            Where personWhere{source, where.context + ", Person " + std::to_string(i + 1)};
            // Persons are checked item by item, so an empty list passes as a group without
            // persons.
            if (!item.is_table())
                Fail(personWhere, &item, "[[group.person]] muss eine Tabelle sein.");
            group.persons.push_back(ReadPerson(*item.as_table(), personWhere));
        }
    }
    return group;
}

// A missing key is a valid empty list. The reader gets the table, its index from 0 and the source
// name, and entries keep the order of the file, which the numbered keys in CollectLines rely on.
template <typename Entry, typename Reader>
std::vector<Entry> ReadTableArray(const toml::table& root, const char* key,
                                  const std::string& source, Reader reader) {
    std::vector<Entry> entries;
    const toml::node* node = root.get(key);
    if (node == nullptr) return entries;
    const Where where{source, ""};
    // Covers all elements at once, so as_table() below, and later in CollectLines, can be
    // dereferenced without another test.
    if (!node->is_array_of_tables()) {
        Fail(where, node,
             std::string("'") + key + "' muss als [[" + key + "]]-Tabellen geschrieben werden.");
    }
    const toml::array& list = *node->as_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        entries.push_back(reader(*list.get(i)->as_table(), i, source));
    }
    return entries;
}

// 0 means no line is known; NoteLine then records nothing and AdminSource::Prefix falls back to
// the file name alone.
int LineOf(const toml::node* node) {
    return node != nullptr ? static_cast<int>(node->source().begin.line) : 0;
}

void NoteLine(AdminSource& source, const std::string& key, const toml::node* node) {
    if (const int line = LineOf(node); line > 0) source.lines[key] = line;
}

// Records the list under its own key and the elements below it: "loop.0.tones" for the list,
// "loop.0.tones.2" for its third tone.
void NoteArrayLines(AdminSource& source, const std::string& key, const toml::node* node) {
    if (node == nullptr || !node->is_array()) return;
    NoteLine(source, key, node);
    const toml::array& list = *node->as_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        NoteLine(source, key + "." + std::to_string(i), list.get(i));
    }
}

// The lines that later rules name in their messages; read after the values passed their checks.
AdminSource CollectLines(const toml::table& root, const std::string& sourceName) {
    AdminSource source;
    source.file = sourceName;
    for (const char* tableKey : {"detector", "sender"}) {
        // No null test is needed because RequiredTable has already accepted both tables. Calling
        // this function before those checks would dereference null on a file without them.
        const toml::table* table = root.get(tableKey)->as_table();
        NoteLine(source, tableKey, table);
        for (auto&& [key, node] : *table) {
            NoteLine(source, std::string(tableKey) + "." + std::string(key.str()), &node);
        }
    }
    // Absent loops or groups give nullptr, which skips the block below.
    auto entries = [&root](const char* key) {
        const toml::node* node = root.get(key);
        return node != nullptr ? node->as_array() : nullptr;
    };
    if (const toml::array* loops = entries("loop")) {
        for (std::size_t i = 0; i < loops->size(); ++i) {
            const toml::table& loop = *loops->get(i)->as_table();
            const std::string key = "loop." + std::to_string(i);
            // The entry's own key points to the line of its name, not to the [[loop]] header. The
            // name is mandatory, so the node exists.
            NoteLine(source, key, loop.get("name"));
            // A loop has at most one of the two keys, and the absent one leaves no entry in the
            // map.
            NoteLine(source, key + ".code", loop.get("code"));
            NoteArrayLines(source, key + ".tones", loop.get("tones"));
            NoteArrayLines(source, key + ".groups", loop.get("groups"));
        }
    }
    if (const toml::array* groups = entries("group")) {
        for (std::size_t i = 0; i < groups->size(); ++i) {
            const toml::table& group = *groups->get(i)->as_table();
            const std::string key = "group." + std::to_string(i);
            NoteLine(source, key, group.get("name"));
            NoteArrayLines(source, key + ".periods", group.get("periods"));
            const toml::node* persons = group.get("person");
            // The null test in the condition covers a group without persons; if the key exists,
            // ReadGroup has verified that it is a list of tables.
            for (std::size_t k = 0; persons != nullptr && k < persons->as_array()->size(); ++k) {
                const toml::table& person = *persons->as_array()->get(k)->as_table();
                const std::string personKey = key + ".person." + std::to_string(k);
                // person_id stands for the whole person, as it is the one key that must be
                // present.
                NoteLine(source, personKey, person.get("person_id"));
                NoteLine(source, personKey + ".number1", person.get("number1"));
                NoteLine(source, personKey + ".number2", person.get("number2"));
            }
        }
    }
    return source;
}

}  // namespace

// Gives "pagora.toml:12: " for a recorded key and "pagora.toml: " for one without a line. With no
// file name the result is empty, so callers can put it in front of a message unconditionally.
std::string AdminSource::Prefix(const std::string& key) const {
    if (file.empty()) return {};
    const auto found = lines.find(key);
    if (found == lines.end()) return file + ": ";
    return file + ":" + std::to_string(found->second) + ": ";
}

// The source name is only a label for messages; no file is opened here. Syntax errors leave as
// AdminError, the same type Fail throws, so callers have one kind of failure to handle.
toml::table ParseTomlText(std::string_view text, const std::string& sourceName) {
    try {
        return toml::parse(text, sourceName);
    } catch (const toml::parse_error& error) {
        // The parser's own words are English; the sentence around them is ours.
        throw AdminError(sourceName + ":" + std::to_string(error.source().begin.line) +
                         ": kein gültiges TOML (" + std::string(error.description()) + ").");
    }
}

// Unknown top-level keys are checked before the required tables, so a misspelt [detektor] is
// reported with its line instead of as a missing [detector].
AdminConfig ParseAdminToml(std::string_view text, const std::string& sourceName) {
    const toml::table root = ParseTomlText(text, sourceName);
    const Where top{sourceName, ""};
    // [system] is read by ParseSystemToml.
    RejectUnknownKeys(root, {"detector", "sender", "loop", "group", "system"}, top);

    AdminConfig config;
    const Where detectorWhere{sourceName, "[detector]"};
    const toml::table& detector = *RequiredTable(root, "detector", top);
    // The initialiser list needs its elements spelt out. A key added to kDetectorKeys must be
    // added here too, or the file would be refused with it as unknown and without it as missing.
    RejectUnknownKeys(
        detector,
        {kDetectorKeys[0], kDetectorKeys[1], kDetectorKeys[2], kDetectorKeys[3], kDetectorKeys[4],
         kDetectorKeys[5], kDetectorKeys[6], kDetectorKeys[7], kDetectorKeys[8], kDetectorKeys[9]},
        detectorWhere);
    // The position in kDetectorKeys is also the index in config.detector, so reordering the keys
    // reassigns the values. Int32 makes each of them mandatory.
    for (std::size_t i = 0; i < kDetectorKeys.size(); ++i) {
        config.detector[i] = Int32(detector.get(kDetectorKeys[i]), kDetectorKeys[i], detectorWhere);
    }

    const Where senderWhere{sourceName, "[sender]"};
    const toml::table& sender = *RequiredTable(root, "sender", top);
    RejectUnknownKeys(sender, {"wait_ms", "timeout_ms", "com_port"}, senderWhere);
    // All three sender values are mandatory and have no defaults here.
    config.waitMs = Int32(sender.get("wait_ms"), "wait_ms", senderWhere);
    config.timeoutMs = Int32(sender.get("timeout_ms"), "timeout_ms", senderWhere);
    config.comPort = Int32(sender.get("com_port"), "com_port", senderWhere);

    config.loops = ReadTableArray<AdminLoop>(root, "loop", sourceName, ReadLoop);
    config.groups = ReadTableArray<AdminGroup>(root, "group", sourceName, ReadGroup);
    // Must follow the readers above, whose checks it takes for granted when it walks the same tree
    // again.
    config.source = CollectLines(root, sourceName);
    return config;
}

}  // namespace pagora
