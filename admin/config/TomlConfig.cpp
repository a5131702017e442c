/*
 * Turns the operator's TOML text into an AdminConfig and gathers the mistakes it meets instead of
 * stopping at the first. Readers of single values throw a ConfigMistake with a ready sentence;
 * Attempt catches it and stores it in the shared ConfigProblems under a dotted key such as
 * loop.0.tones.2. Readers of entries run their steps through Attempt, so one entry can yield
 * several problems and still come back partly filled. A last walk over the same tree notes line
 * numbers under such keys for later messages. ParseAdminToml runs the whole chain and throws if
 * problems were recorded.
 */
#include "admin/config/TomlConfig.h"

#include <toml++/toml.h>
#include <limits>
#include <sstream>

#include "admin/base/FileIo.h"
#include "common/Cp1252.h"
#include "common/Zvei.h"
#include "settings/ReplySettingsToml.h"

namespace pagora {

namespace {

// Where a value sits, for messages: "Schleife 'Nord'", "Gruppe 'Zug 1', Person 2", ...
struct Where {
    std::string sourceName;
    // May be empty; the messages then go straight from the file and line to the sentence.
    std::string context;
};

// A value that cannot be taken. Caught where reading can go on with the next value; one that
// escapes still reads as the operator's sentence.
class ConfigMistake : public AdminError {
public:
    ConfigMistake(const std::string& sentence, int line) : AdminError(sentence), mLine(line) {}
    int Line() const { return mLine; }

private:
    // 0 when the mistake has no position, as with a missing key.
    int mLine;
};

// Builds "file:12: Schleife 'Nord': sentence". Without a node, or with one that has no position,
// the line part is dropped, so a missing key is reported against the file alone. `what` must be a
// complete sentence, since nothing is added after it.
[[noreturn]] void Fail(const Where& where, const toml::node* node, const std::string& what) {
    std::string message = where.sourceName;
    const int line = node != nullptr ? static_cast<int>(node->source().begin.line) : 0;
    if (line > 0) message += ":" + std::to_string(line);
    message += ": ";
    if (!where.context.empty()) message += where.context + ": ";
    message += what;
    throw ConfigMistake(message, line);
}

// A value the settings' readers refused, as this reader's mistake.
void FailOn(const std::optional<SettingProblem>& problem, const Where& where) {
    // No problem means the value was taken and the step goes on. Otherwise the message gets the
    // same layout as in Fail, but its line comes from the problem, because no node is at hand
    // here.
    if (!problem) return;
    const int line = static_cast<int>(problem->where.begin.line);
    std::string message = where.sourceName;
    if (line > 0) message += ":" + std::to_string(line);
    message += ": ";
    if (!where.context.empty()) message += where.context + ": ";
    throw ConfigMistake(message + problem->sentence, line);
}

// Runs one reading step; its mistake goes to `problems` under `key` and reading goes on.
template <typename Step>
void Attempt(ConfigProblems& problems, const std::string& key, Step&& step) {
    // Only ConfigMistake is caught; any other exception ends the whole reading. What the step
    // stored before it threw stays stored, and a target it had not reached keeps its earlier
    // value, so the entry can still be used for finding further problems.
    try {
        step();
    } catch (const ConfigMistake& mistake) {
        problems.Add(key, mistake.Line(), mistake.what());
    }
}

std::string Quoted(const std::string& key) { return "'" + key + "'"; }

// Every unknown key of the table, each its own problem under `entry`.
void RejectUnknownKeys(const toml::table& table, std::initializer_list<std::string_view> known,
                       const Where& where, ConfigProblems& problems, const std::string& entry) {
    // Fail throws inside Attempt, so the loop survives an unknown key and reaches the next one.
    // With entry "loop.0" a key "foo" is recorded as "loop.0.foo"; at the top level, where entry
    // is empty, it is just "foo".
    for (auto&& [key, node] : table) {
        bool found = false;
        for (auto k : known) found = found || key.str() == k;
        if (found) continue;
        Attempt(problems,
                entry.empty() ? std::string(key.str()) : entry + "." + std::string(key.str()), [&] {
                    Fail(where, &node,
                         "unbekannter Schlüssel " + Quoted(std::string(key.str())) + ".");
                });
    }
}

// Never returns null: a missing table and a value of another type both throw. The first has no
// node and therefore no line in its message.
const toml::table* RequiredTable(const toml::table& root, const char* key, const Where& where) {
    const toml::node* node = root.get(key);
    if (node == nullptr) Fail(where, nullptr, std::string("die Tabelle [") + key + "] fehlt.");
    if (!node->is_table()) Fail(where, node, std::string("[") + key + "] muss eine Tabelle sein.");
    return node->as_table();
}

// For required keys: a null node counts as missing and throws. A floating-point value is refused
// even when it is whole, such as 5.0.
std::int32_t Int32(const toml::node* node, const std::string& key, const Where& where) {
    if (node == nullptr) Fail(where, nullptr, "der Schlüssel " + Quoted(key) + " fehlt.");
    if (!node->is_integer()) Fail(where, node, Quoted(key) + " muss eine ganze Zahl sein.");
    const std::int64_t value = node->as_integer()->get();
    // TOML integers have 64 bits, so the range is tested before the cast. 2147483647 passes, while
    // 2147483648 is refused instead of wrapping to a negative number.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        Fail(where, node,
             Quoted(key) + " = " + std::to_string(value) + " passt nicht in eine 32-Bit-Zahl.");
    }
    return static_cast<std::int32_t>(value);
}

// The fallback stands only for a missing key; a value of another type, such as 1 or "true",
// throws.
bool Boolean(const toml::node* node, const std::string& key, bool fallback, const Where& where) {
    if (node == nullptr) return fallback;
    if (!node->is_boolean()) Fail(where, node, Quoted(key) + " muss true oder false sein.");
    return node->as_boolean()->get();
}

// Returns Windows-1252 bytes, not the UTF-8 of the TOML, so the result must go through
// Cp1252ToUtf8 before it is put into a message. `required` asks only that the key exists: an empty
// text passes either way.
std::string Text(const toml::node* node, const std::string& key, const Where& where,
                 bool required) {
    if (node == nullptr) {
        if (required) Fail(where, nullptr, "der Schlüssel " + Quoted(key) + " fehlt.");
        return {};
    }
    if (!node->is_string())
        Fail(where, node, Quoted(key) + " muss ein Text in Anführungszeichen sein.");
    const std::string& utf8 = node->as_string()->get();
    auto bytes = Utf8ToCp1252(utf8);
    // One character without a Windows-1252 counterpart refuses the whole text; nothing is replaced
    // or dropped. The message shows the original UTF-8.
    if (!bytes) {
        Fail(where, node,
             Quoted(key) + " = \"" + utf8 +
                 "\" enthält ein Zeichen, das Windows-1252 nicht darstellen kann.");
    }
    return *bytes;
}

// Null means the key is missing, which callers treat as "nothing given"; an empty list comes back
// as a list. ReadWeekdays depends on this difference.
const toml::array* Array(const toml::node* node, const std::string& key, const Where& where) {
    if (node == nullptr) return nullptr;
    if (!node->is_array()) Fail(where, node, Quoted(key) + " muss eine Liste [...] sein.");
    return node->as_array();
}

// A value as the operator wrote it, for a sentence about it.
std::string ShownValue(const toml::node& node) {
    std::ostringstream text;
    if (const auto* string = node.as_string()) {
        text << '"' << string->get() << '"';
    } else if (const auto* number = node.as_floating_point()) {
        // The stream's default of six significant digits applies: 1.06 is shown as 1.06, and
        // 1060.0 as 1060.
        text << number->get();
    } else {
        node.visit([&text](const auto& value) { text << value; });
    }
    return text.str();
}

// 1.06 for 1060 Hz: frequencies of the ZVEI tones written in kHz.
std::string KilohertzHint(const toml::node& node) {
    const auto* number = node.as_floating_point();
    // An integer node gives null here and gets no hint. Outside 0.3 to 4.0 the number is not taken
    // for kHz, so 1060.5 is refused without this advice.
    if (number == nullptr || number->get() < 0.3 || number->get() > 4.0) return {};
    // Starts with a space because it is appended to a finished sentence. Adding 0.5 before the
    // cast rounds to the nearest Hz; plain truncation could turn a product just below 1060 into
    // 1059.
    return " Sind kHz gemeint? Frequenzen stehen in Hz: " +
           std::to_string(static_cast<int>(number->get() * 1000 + 0.5)) + " statt " +
           ShownValue(node) + ".";
}

// A frequency of a tone: a whole number of Hz.
std::int32_t ToneHz(const toml::node* node, const std::string& name, const Where& where) {
    // Non-integers are handled before Int32 so that the message can show the value and add the kHz
    // hint. A null node and the 32-bit range are left to Int32.
    if (node != nullptr && !node->is_integer()) {
        Fail(where, node,
             name + " = " + ShownValue(*node) + " ist keine Frequenz in ganzen Hz." +
                 KilohertzHint(*node));
    }
    return Int32(node, name, where);
}

AdminTone ReadTone(const toml::node& node, std::size_t index, const Where& where) {
    // Messages count tones from 1, while the problem keys count from 0: the tone under
    // loop.0.tones.2 is called "Ton 3".
    const std::string name = "Ton " + std::to_string(index + 1);
    AdminTone tone;
    // A pair such as [1060, 1160] gives frequency 1060 and altFrequency 1160. Lists of any other
    // length fall through to the last branch and are refused.
    if (node.is_array() && node.as_array()->size() == 2) {
        const toml::array& pair = *node.as_array();
        tone.frequency = ToneHz(pair.get(0), name, where);
        // Let floating-point numbers in although they cannot be taken: ToneHz refuses them with
        // the better message, including the kHz hint.
        tone.altFrequency = ToneHz(pair.get(1), name, where);
    } else if (node.is_integer() || node.is_floating_point()) {
        tone.frequency = ToneHz(&node, name, where);
    } else {
        Fail(where, &node,
             name + " = " + ShownValue(node) +
                 " muss eine Frequenz in Hz oder [Frequenz, Ausweichfrequenz] sein.");
    }
    return tone;
}

// A code as brigades write it ("21534"): the ZVEI 1 frequencies, the repeat tone where a digit
// repeats. The repeat tone has no alternative: the position is heard on 2600 Hz only.
std::vector<AdminTone> ReadCode(const toml::node& node, const Where& where) {
    // A code without quotes is a TOML integer and is refused here, so its digits are read only
    // from a text.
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
    // The context is set twice. Until the name is read, the entry goes by its number, as in
    // "Schleife 1"; if Text throws, that wording remains for the entry's later messages. Once the
    // name is known it is converted back to UTF-8, because messages are UTF-8 while the stored
    // name is Windows-1252.
    std::string name = Text(table.get("name"), "name", where, true);
    where.context = kind + " '" + Cp1252ToUtf8(name) + "'";
    return name;
}

// Returns a loop even when parts of it failed; the caller learns of failures only through
// `problems`. `index` is the position in the TOML list, and the keys built from it must match
// those of CollectLines.
AdminLoop ReadLoop(const toml::table& table, std::size_t index, const std::string& source,
                   ConfigProblems& problems) {
    Where where{source, ""};
    AdminLoop loop;
    const std::string key = "loop." + std::to_string(index);
    // Must come first: it fills where.context, which the steps below capture by reference and use
    // in their messages.
    Attempt(problems, key, [&] { loop.name = ReadEntryName(table, "Schleife", index, where); });
    RejectUnknownKeys(table,
                      {"name", "code", "tones", "groups", "escalation_minutes", "min_responders",
                       "min_functions", "escalation_groups", "summary_groups", "double_tone",
                       "silent_signals"},
                      where, problems, key);
    // Writes straight into loop.reAlarm. The reader hands back at most one problem, so a second
    // mistake among these keys shows up only after the first is corrected.
    Attempt(problems, key + ".escalation",
            [&] { FailOn(ReadEscalationKeys(table, "", loop.reAlarm), where); });
    Attempt(problems, key + ".double_tone", [&] {
        loop.doubleTone = Boolean(table.get("double_tone"), "double_tone", false, where);
    });
    Attempt(problems, key + ".silent_signals", [&] {
        if (const toml::array* names =
                Array(table.get("silent_signals"), "silent_signals", where)) {
            for (std::size_t i = 0; i < names->size(); ++i) {
                const toml::node* name = names->get(i);
                if (name == nullptr || !name->is_string()) {
                    Fail(where, name,
                         "'silent_signals' muss Namen von Sirenensignalen in Anführungszeichen "
                         "nennen (silent_signals = [\"Probealarm\"]).");
                }
                // Kept as UTF-8, without the conversion that Text does. ReadDoubleTonePair keeps
                // its pair names in UTF-8 too, so both sides have the same encoding.
                loop.silentSignals.push_back(name->as_string()->get());
            }
        }
    });
    Attempt(problems, key + ".tones", [&] {
        if (const toml::node* code = table.get("code")) {
            // Tested before the code is read, so a loop with both keys gets this one problem and
            // no tones from either.
            if (table.get("tones") != nullptr) {
                Fail(where, code, "'code' und 'tones' schließen einander aus; bitte nur eines.");
            }
            loop.tones = ReadCode(*code, where);
        }
    });
    // Asks for the key again because the step above may have failed. When a code was written, good
    // or bad, the tones list is not read as well. With neither key, loop.tones stays empty and no
    // problem is recorded here.
    if (table.get("code") == nullptr) {
        const toml::array* tones = nullptr;
        Attempt(problems, key + ".tones",
                [&] { tones = Array(table.get("tones"), "tones", where); });
        // The first tone that cannot be read is told: the same slip (kHz, quotes) is mostly in
        // every tone of the line, and one sentence says how to write them all.
        for (std::size_t i = 0; tones != nullptr && i < tones->size(); ++i) {
            // Attempt swallows the mistake, so a changed count is the sign that this tone failed.
            const std::size_t before = problems.Count();
            Attempt(problems, key + ".tones." + std::to_string(i),
                    [&] { loop.tones.push_back(ReadTone(*tones->get(i), i, where)); });
            if (problems.Count() != before) break;
        }
        // A tone that could not be read leaves a gap; the rules judge no such loop's tones.
        if (tones != nullptr && loop.tones.size() != tones->size()) {
            problems.Cover(key + ".tones");
        }
    }
    Attempt(problems, key + ".groups", [&] {
        if (const toml::array* groups = Array(table.get("groups"), "groups", where)) {
            for (std::size_t i = 0; i < groups->size(); ++i) {
                // Text gives the group names the same Windows-1252 form that ReadGroup stores in
                // group.name. The first bad entry ends this step; names before it stay in the
                // list.
                loop.groups.push_back(
                    Text(groups->get(i), "groups[" + std::to_string(i) + "]", where, true));
            }
        }
    });
    return loop;
}

AdminDoubleTonePair ReadDoubleTonePair(const toml::table& table, std::size_t index,
                                       const std::string& source, ConfigProblems& problems) {
    Where where{source, "[[double_tone]] " + std::to_string(index + 1)};
    AdminDoubleTonePair pair;
    const std::string key = "double_tone." + std::to_string(index);
    RejectUnknownKeys(table, {"name", "tones"}, where, problems, key);
    // Name and tones form one step, so a pair yields at most one problem here besides its unknown
    // keys. With a bad name the tones are not looked at and keep their defaults.
    Attempt(problems, key, [&] {
        const toml::node* name = table.get("name");
        // Unlike a loop or group name, which goes through Text, an empty name is refused here.
        if (name == nullptr || !name->is_string() || name->as_string()->get().empty()) {
            Fail(where, name, "'name' muss den Namen des Signals in Anführungszeichen nennen.");
        }
        pair.name = name->as_string()->get();
        where.context = "[[double_tone]] '" + pair.name + "'";
        const toml::node* tones = table.get("tones");
        const toml::array* list = tones != nullptr ? tones->as_array() : nullptr;
        // The order of the tests matters: the size is known to be 2 before elements 0 and 1 are
        // dereferenced. Type errors end here, which leaves only the 32-bit range for Int32 below.
        if (list == nullptr || list->size() != 2 || !list->get(0)->is_integer() ||
            !list->get(1)->is_integer()) {
            // Without a tones key the message points to the name's line, since the name has
            // already been found.
            Fail(where, tones != nullptr ? tones : name,
                 "'tones' muss die zwei Töne des Paars in Hz nennen (tones = [675, 1240]).");
        }
        pair.firstHz = Int32(list->get(0), "tones[0]", where);
        pair.secondHz = Int32(list->get(1), "tones[1]", where);
    });
    return pair;
}

// Reads a bare time of day or a full local date and time, as `timeOfDay` asks; one form is not
// accepted in place of the other. For a time of day, year, month and day keep their defaults.
AdminDate ReadDate(const toml::node& node, bool timeOfDay, const std::string& key,
                   const Where& where) {
    AdminDate date;
    // The two words work in both forms and return before any time is read. Any other text goes on
    // to the type checks and is refused there, so "06:00:00" in quotes is no time.
    if (node.is_string()) {
        const std::string& text = node.as_string()->get();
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
        // A date without a time, such as 2026-01-01, is a type of its own in TOML and is refused
        // here.
        if (!node.is_date_time()) {
            Fail(where, &node,
                 Quoted(key) + " muss ein Zeitpunkt wie 2026-01-01T00:00:00 sein, " +
                     "oder \"null\" oder \"invalid\".");
        }
        const toml::date_time& dateTime = node.as_date_time()->get();
        // A trailing Z or +01:00 is refused instead of being converted or dropped, as either would
        // change or hide what was written.
        if (dateTime.offset) {
            Fail(where, &node,
                 Quoted(key) + " hat eine Zeitzonenangabe; der Plan kennt nur Ortszeit.");
        }
        if (dateTime.date.year < 100) {
            Fail(where, &node, Quoted(key) + " liegt vor dem Jahr 100.");
        }
        date.at.year = dateTime.date.year;
        date.at.month = dateTime.date.month;
        date.at.day = dateTime.date.day;
        time = dateTime.time;
    }
    // TOML allows 06:00:00.5; cutting off the fraction would silently move the limit of the range.
    if (time.nanosecond != 0) {
        Fail(where, &node,
             Quoted(key) + " hat Sekundenbruchteile; der Plan kennt nur ganze Sekunden.");
    }
    date.at.hour = time.hour;
    date.at.minute = time.minute;
    date.at.second = time.second;
    return date;
}

// A missing key gives no ranges. The first bad item throws, so the caller's field is not assigned
// at all, and no shortened list can pass for the full one. Whether the beginning lies before the
// end is not tested here.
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
        // Items in braces are evaluated from left to right, so when both ends are wrong the
        // beginning is the one reported.
        ranges.push_back({ReadDate(*pair.get(0), timeOfDay, itemKey, where),
                          ReadDate(*pair.get(1), timeOfDay, itemKey, where)});
    }
    return ranges;
}

std::array<bool, 7> ReadWeekdays(const toml::node* node, const Where& where) {
    std::array<bool, 7> days = {true, true, true, true, true, true, true};
    const toml::array* list = Array(node, "weekdays", where);
    // A missing key means all seven days, while an empty list goes on and ends with none. With
    // ["mon", "wed"] exactly these two are set. Naming a day twice changes nothing.
    if (list == nullptr) return days;
    days.fill(false);
    for (const toml::node& item : *list) {
        // Null marks an item that is not a text; the search below then does not run, and the item
        // is refused like an unknown day. The comparison is exact, so "Mon" is refused.
        const std::string* name = item.is_string() ? &item.as_string()->get() : nullptr;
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

// Each field is a step of its own, so several mistakes in one person are reported together. Only
// person_id is required; the texts may be missing and are then empty.
AdminPerson ReadPerson(const toml::table& table, const Where& where, ConfigProblems& problems,
                       const std::string& key) {
    RejectUnknownKeys(table,
                      {"person_id", "name_part1", "name_part2", "remark", "number1", "number2",
                       "use_number1", "use_number2", "functions"},
                      where, problems, key);
    AdminPerson person;
    const auto read = [&](const char* name, auto step) {
        Attempt(problems, key + "." + name, step);
    };
    read("person_id", [&] { person.personId = Int32(table.get("person_id"), "person_id", where); });
    read("name_part1",
         [&] { person.namePart1 = Text(table.get("name_part1"), "name_part1", where, false); });
    read("name_part2",
         [&] { person.namePart2 = Text(table.get("name_part2"), "name_part2", where, false); });
    read("remark", [&] { person.remark = Text(table.get("remark"), "remark", where, false); });
    read("number1", [&] { person.number1 = Text(table.get("number1"), "number1", where, false); });
    read("number2", [&] { person.number2 = Text(table.get("number2"), "number2", where, false); });
    read("use_number1", [&] {
        // The default depends on person.number1, so the number must be read first. A person with a
        // number and no use_number1 gets true. One whose number is missing or could not be read
        // gets false.
        person.useNumber1 =
            Boolean(table.get("use_number1"), "use_number1", !person.number1.empty(), where);
    });
    read("use_number2", [&] {
        person.useNumber2 =
            Boolean(table.get("use_number2"), "use_number2", !person.number2.empty(), where);
    });
    read("functions", [&] {
        FailOn(ReadTomlTexts(table.get("functions"), "functions", "", person.functions), where);
    });
    return person;
}

AdminGroup ReadGroup(const toml::table& table, std::size_t index, const std::string& source,
                     ConfigProblems& problems) {
    Where where{source, ""};
    AdminGroup group;
    const std::string key = "group." + std::to_string(index);
    // Comes before the other steps for the same reason as in ReadLoop; the persons' messages below
    // also build on this context.
    Attempt(problems, key, [&] { group.name = ReadEntryName(table, "Gruppe", index, where); });
    RejectUnknownKeys(table, {"name", "active", "weekdays", "periods", "daily_windows", "person"},
                      where, problems, key);
    // A group without this key is active.
    Attempt(problems, key + ".active",
            [&] { group.active = Boolean(table.get("active"), "active", true, where); });
    Attempt(problems, key + ".weekdays",
            [&] { group.weekdays = ReadWeekdays(table.get("weekdays"), where); });
    Attempt(problems, key + ".periods",
            [&] { group.periods = ReadRanges(table.get("periods"), "periods", false, where); });
    Attempt(problems, key + ".daily_windows", [&] {
        group.dailyWindows = ReadRanges(table.get("daily_windows"), "daily_windows", true, where);
    });
    // Stays null when the key is missing or is no list; the loop below then does not run.
    const toml::array* persons = nullptr;
    Attempt(problems, key + ".person",
            [&] { persons = Array(table.get("person"), "person", where); });
    for (std::size_t i = 0; persons != nullptr && i < persons->size(); ++i) {
        const toml::node& item = *persons->get(i);
        const std::string personKey = key + ".person." + std::to_string(i);
        // Gives contexts such as "Gruppe 'Zug 1', Person 2", with persons counted from 1.
        Where personWhere{source, where.context + ", Person " + std::to_string(i + 1)};
        if (!item.is_table()) {
            // The problem is recorded and the item left out, so group.persons can be shorter than
            // the TOML list. Keys of later persons still use the TOML position.
            Attempt(problems, personKey,
                    [&] { Fail(personWhere, &item, "[[group.person]] muss eine Tabelle sein."); });
            continue;
        }
        group.persons.push_back(ReadPerson(*item.as_table(), personWhere, problems, personKey));
    }
    return group;
}

// Calls `reader` as reader(table, index, source, problems) for each table of the list. Entries
// with problems are kept too, so position i in the result is position i in the TOML, on which keys
// such as "group.3" rely.
template <typename Entry, typename Reader>
std::vector<Entry> ReadTableArray(const toml::table& root, const char* key,
                                  const std::string& source, ConfigProblems& problems,
                                  Reader reader) {
    std::vector<Entry> entries;
    const toml::node* node = root.get(key);
    if (node == nullptr) return entries;
    const Where where{source, ""};
    // Catches a single [loop] where [[loop]] is needed. After this test each item is known to be a
    // table, which the unchecked as_table below depends on.
    if (!node->is_array_of_tables()) {
        Attempt(problems, key, [&] {
            Fail(
                where, node,
                std::string("'") + key + "' muss als [[" + key + "]]-Tabellen geschrieben werden.");
        });
        return entries;
    }
    const toml::array& list = *node->as_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        entries.push_back(reader(*list.get(i)->as_table(), i, source, problems));
    }
    return entries;
}

int LineOf(const toml::node* node) {
    return node != nullptr ? static_cast<int>(node->source().begin.line) : 0;
}

void NoteLine(AdminSource& source, const std::string& key, const toml::node* node) {
    if (const int line = LineOf(node); line > 0) source.lines[key] = line;
}

// Notes the list under `key` and its items under key.0, key.1 and so on, so a rule can name the
// very item when a list spans several lines.
void NoteArrayLines(AdminSource& source, const std::string& key, const toml::node* node) {
    if (node == nullptr || !node->is_array()) return;
    NoteLine(source, key, node);
    const toml::array& list = *node->as_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        NoteLine(source, key + "." + std::to_string(i), list.get(i));
    }
}

// The re-alarm keys of a loop: each key, each group named, each function's minimum.
void NoteReAlarmLines(AdminSource& source, const std::string& key, const toml::table& loop) {
    for (const char* name : kEscalationKeys) NoteLine(source, key + "." + name, loop.get(name));
    NoteArrayLines(source, key + ".escalation_groups", loop.get("escalation_groups"));
    NoteArrayLines(source, key + ".summary_groups", loop.get("summary_groups"));
    // Lookup on a missing key gives an empty view, whose as_table is null, so loops without
    // min_functions need no extra test.
    if (const toml::table* functions = loop["min_functions"].as_table()) {
        for (auto&& [function, value] : *functions) {
            NoteLine(source, key + ".min_functions." + std::string(function.str()), &value);
        }
    }
}

// The lines that later rules name in their messages; read after the values passed their checks.
AdminSource CollectLines(const toml::table& root, const std::string& sourceName) {
    // The keys must be spelled as in the readers above, or a later message loses its line.
    // ReadAdminToml also calls this when problems were recorded, so node types are tested again
    // here.
    AdminSource source;
    source.file = sourceName;
    for (const char* tableKey : {"detector", "sender"}) {
        const toml::node* node = root.get(tableKey);
        const toml::table* table = node != nullptr ? node->as_table() : nullptr;
        if (table == nullptr) continue;
        NoteLine(source, tableKey, table);
        for (auto&& [key, node] : *table) {
            NoteLine(source, std::string(tableKey) + "." + std::string(key.str()), &node);
        }
    }
    // Gives null for anything but a list of tables, including a list ReadTableArray refused; that
    // makes the as_table dereferences below valid.
    auto entries = [&root](const char* key) {
        const toml::node* node = root.get(key);
        return node != nullptr && node->is_array_of_tables() ? node->as_array() : nullptr;
    };
    if (const toml::array* loops = entries("loop")) {
        for (std::size_t i = 0; i < loops->size(); ++i) {
            const toml::table& loop = *loops->get(i)->as_table();
            const std::string key = "loop." + std::to_string(i);
            // A loop as a whole is placed at the line of its name.
            NoteLine(source, key, loop.get("name"));
            NoteLine(source, key + ".code", loop.get("code"));
            // A loop written as a code has its tones on that line.
            if (loop.get("tones") == nullptr) NoteLine(source, key + ".tones", loop.get("code"));
            NoteArrayLines(source, key + ".tones", loop.get("tones"));
            NoteArrayLines(source, key + ".groups", loop.get("groups"));
            NoteReAlarmLines(source, key, loop);
            NoteLine(source, key + ".double_tone", loop.get("double_tone"));
            NoteLine(source, key + ".silent_signals", loop.get("silent_signals"));
        }
    }
    if (const toml::array* pairs = entries("double_tone")) {
        for (std::size_t i = 0; i < pairs->size(); ++i) {
            const toml::table& pair = *pairs->get(i)->as_table();
            // A pair is placed at its tones, or at its name when the tones are missing.
            NoteLine(source, "double_tone." + std::to_string(i),
                     pair.get("tones") != nullptr ? pair.get("tones") : pair.get("name"));
        }
    }
    if (const toml::array* groups = entries("group")) {
        for (std::size_t i = 0; i < groups->size(); ++i) {
            const toml::table& group = *groups->get(i)->as_table();
            const std::string key = "group." + std::to_string(i);
            NoteLine(source, key, group.get("name"));
            NoteArrayLines(source, key + ".periods", group.get("periods"));
            const toml::node* persons = group.get("person");
            const toml::array* list = persons != nullptr ? persons->as_array() : nullptr;
            for (std::size_t k = 0; list != nullptr && k < list->size(); ++k) {
                const toml::table* person = list->get(k)->as_table();
                // Skips what ReadGroup reported as no table; k still counts it, so both use the
                // same person keys.
                if (person == nullptr) continue;
                const std::string personKey = key + ".person." + std::to_string(k);
                NoteLine(source, personKey, person->get("person_id"));
                NoteLine(source, personKey + ".number1", person->get("number1"));
                NoteLine(source, personKey + ".number2", person->get("number2"));
                NoteLine(source, personKey + ".functions", person->get("functions"));
            }
        }
    }
    return source;
}

}  // namespace

// Gives "file:12: " for a noted key, "file: " for one that was not noted, and nothing when no file
// is set. The trailing space lets the caller append its sentence directly.
std::string AdminSource::Prefix(const std::string& key) const {
    if (file.empty()) return {};
    const auto found = lines.find(key);
    if (found == lines.end()) return file + ": ";
    return file + ":" + std::to_string(found->second) + ": ";
}

// Broken syntax leaves no tree to read on from, so this throws a plain AdminError at once instead
// of adding to a ConfigProblems. The nodes of the returned table carry the line numbers used in
// later messages.
toml::table ParseTomlText(std::string_view text, const std::string& sourceName) {
    try {
        return toml::parse(text, sourceName);
    } catch (const toml::parse_error& error) {
        // The parser stops at its first complaint; its words are English and about itself.
        throw AdminError(sourceName + ":" + std::to_string(error.source().begin.line) +
                         ": kein gültiges TOML: " + TomlSyntaxSentence(error.description()) + ".");
    }
}

// Does not throw for mistakes in the values: they go to `problems`, and the returned configuration
// may have gaps. A caller must look at `problems` before using it, as ParseAdminToml does.
AdminConfig ReadAdminToml(const toml::table& root, const std::string& sourceName,
                          ConfigProblems& problems) {
    const Where top{sourceName, ""};
    // [system] is read by ParseSystemToml.
    RejectUnknownKeys(root, {"detector", "sender", "loop", "group", "double_tone", "system"}, top,
                      problems, "");

    AdminConfig config;
    const Where detectorWhere{sourceName, "[detector]"};
    const toml::table* detector = nullptr;
    // If the table is missing, `detector` stays null and its keys are not read, which gives one
    // problem instead of one for each key.
    Attempt(problems, "detector", [&] { detector = RequiredTable(root, "detector", top); });
    if (detector != nullptr) {
        RejectUnknownKeys(*detector,
                          {kDetectorKeys[0], kDetectorKeys[1], kDetectorKeys[2], kDetectorKeys[3],
                           kDetectorKeys[4], kDetectorKeys[5], kDetectorKeys[6], kDetectorKeys[7],
                           kDetectorKeys[8], kDetectorKeys[9], kDoubleToneToleranceKey},
                          detectorWhere, problems, "detector");
        // Not one of SMSConfig1.dat's ten: it goes to the settings file with the sirens' loops.
        if (const toml::node* tolerance = detector->get(kDoubleToneToleranceKey)) {
            Attempt(problems, std::string("detector.") + kDoubleToneToleranceKey, [&] {
                config.doubleToneToleranceHz =
                    Int32(tolerance, kDoubleToneToleranceKey, detectorWhere);
            });
        }
        // These keys are required. config.detector[i] belongs to kDetectorKeys[i], so the order of
        // that array decides which value lands where.
        for (std::size_t i = 0; i < kDetectorKeys.size(); ++i) {
            Attempt(problems, std::string("detector.") + kDetectorKeys[i], [&] {
                config.detector[i] =
                    Int32(detector->get(kDetectorKeys[i]), kDetectorKeys[i], detectorWhere);
            });
        }
    }

    const Where senderWhere{sourceName, "[sender]"};
    const toml::table* sender = nullptr;
    Attempt(problems, "sender", [&] { sender = RequiredTable(root, "sender", top); });
    if (sender != nullptr) {
        RejectUnknownKeys(*sender, {"wait_ms", "timeout_ms", "com_port"}, senderWhere, problems,
                          "sender");
        // Pairs each required key with the field it fills, so that one loop can read them all with
        // a problem key for each.
        const std::pair<const char*, std::int32_t*> keys[] = {{"wait_ms", &config.waitMs},
                                                              {"timeout_ms", &config.timeoutMs},
                                                              {"com_port", &config.comPort}};
        for (const auto& [key, field] : keys) {
            Attempt(problems, std::string("sender.") + key,
                    [&] { *field = Int32(sender->get(key), key, senderWhere); });
        }
    }

    config.loops = ReadTableArray<AdminLoop>(root, "loop", sourceName, problems, ReadLoop);
    config.groups = ReadTableArray<AdminGroup>(root, "group", sourceName, problems, ReadGroup);
    config.doubleTonePairs = ReadTableArray<AdminDoubleTonePair>(root, "double_tone", sourceName,
                                                                 problems, ReadDoubleTonePair);
    // Uses the same tree as the readers, so the noted positions match the indices in config.loops
    // and config.groups.
    config.source = CollectLines(root, sourceName);
    return config;
}

AdminConfig ParseAdminToml(std::string_view text, const std::string& sourceName) {
    const toml::table root = ParseTomlText(text, sourceName);
    ConfigProblems problems;
    AdminConfig config = ReadAdminToml(root, sourceName, problems);
    // Throws for everything collected at once; past this line the configuration has no value that
    // failed to be read.
    problems.ThrowIfAny(sourceName, "");
    return config;
}

}  // namespace pagora
