// The watches' keys of [system]: the modem watch, the input watch and the expected test
// alarms.

#include <toml++/toml.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "settings/SettingsToml.h"
#include "settings/WatchSettings.h"
#include "settings/WeekdayKeys.h"

namespace pagora {
namespace settings_toml {

namespace {

// The keys of the modem watch and of the input watch are shared by the reading and the formatting
// functions below, so what is written is found again under the same name.
constexpr const char* kModemCheckMinutesKey = "modem_check_minutes";
constexpr const char* kModemMinDbmKey = "modem_min_dbm";
constexpr const char* kSelfNumberKey = "self_number";
constexpr const char* kSelfSmsTimeKey = "self_sms_time";
constexpr const char* kInputSilenceKey = "input_silence_minutes";
constexpr int kMaxInputSilenceMinutes = 1440;
// Used for the lookup only; FormatWatches and the error texts spell out [[system.expected_alarm]]
// themselves and must be changed along with it.
constexpr const char* kExpectedAlarmKey = "expected_alarm";
// Windows of one day must not reach into the next day's.
constexpr int kMaxWindowMinutes = 180;

// Sets the flag of each day listed. A missing key, a value that is not a list, an empty list and
// an unknown word all end in the same error, since an alarm expected on no day could never be
// checked. The flags of days not listed are left alone, so `days` has to arrive all false.
bool ReadWeekdayList(const toml::table& table, const std::string& sourceName,
                     std::array<bool, 7>& days, std::string& error) {
    const toml::node* node = table.get("weekdays");
    const toml::array* list = node != nullptr ? node->as_array() : nullptr;
    bool valid = list != nullptr && !list->empty();
    for (std::size_t i = 0; valid && i < list->size(); ++i) {
        // An entry that is not a text yields no word and counts as unknown. The comparison is
        // exact: "Mon" or "monday" is refused.
        const auto word = list->get(i)->value<std::string>();
        const auto end = kWeekdayKeys.end();
        const auto found = word ? std::find(kWeekdayKeys.begin(), end, *word) : end;
        valid = found != end;
        // The position in kWeekdayKeys is the index of the flag: "wed" sets days[2]. A day named
        // twice just sets its flag again.
        if (valid) days[static_cast<std::size_t>(found - kWeekdayKeys.begin())] = true;
    }
    if (!valid) {
        // A missing key has no place in the file, so the error then points at the table that lacks
        // it.
        error = TypeError(sourceName, node != nullptr ? *node : table, "[[system.expected_alarm]]",
                          "weekdays",
                          "eine Liste aus \"mon\", \"tue\", \"wed\", \"thu\", \"fri\", "
                          "\"sat\" und \"sun\"");
    }
    return valid;
}

// The node must be a table, as the cast is not checked here; ParseWatches makes sure of it for the
// whole list beforehand.
bool ParseExpectedAlarm(const toml::node& node, const std::string& sourceName,
                        ExpectedAlarmSettings& entry, std::string& error) {
    const std::string name = "[[system.expected_alarm]]";
    const toml::table& table = *node.as_table();
    if (!ReadText(table, "loop", entry.loop, sourceName, name, error)) return false;
    if (entry.loop.empty()) {
        error = LinePrefix(sourceName, table.source()) + "'loop' in " + name +
                " muss die Schleife nennen, deren Probealarm erwartet wird.";
        return false;
    }
    if (!ReadWeekdayList(table, sourceName, entry.weekdays, error)) return false;
    const toml::node* time = table.get("time");
    // Only an unquoted TOML time is accepted here; "12:00" in quotes is refused, unlike for
    // self_sms_time.
    if (time == nullptr || !time->is_time()) {
        error = TypeError(sourceName, time != nullptr ? *time : table, name, "time",
                          "eine Uhrzeit wie 12:00:00 (ohne Anführungszeichen)");
        return false;
    }
    const toml::time clock = time->as_time()->get();
    // 12:30:15 becomes 43200 + 1800 + 15 = 45015. FormatWatches takes the number apart again the
    // same way.
    entry.secondOfDay = clock.hour * 3600 + clock.minute * 60 + clock.second;
    // Optional: without the key the entry keeps the default of ExpectedAlarmSettings, 10 minutes.
    if (const toml::node* window = table.get("window_minutes")) {
        const auto value = window->value<std::int64_t>();
        // value() also converts other kinds of number where nothing is lost, so 10.0 would pass as
        // 10; is_integer() insists on a whole number as written. The range is checked on 64 bits,
        // before the cast to int could cut anything off.
        if (!window->is_integer() || !value || *value < 1 || *value > kMaxWindowMinutes) {
            error = TypeError(sourceName, *window, name, "window_minutes",
                              ("eine Zahl von 1 bis " + std::to_string(kMaxWindowMinutes)).c_str());
            return false;
        }
        entry.windowMinutes = static_cast<int>(*value);
    }
    return true;
}

}  // namespace

// The input watch and the test alarms the district sends.
bool ParseWatches(const toml::table& system, const std::string& sourceName,
                  int& inputSilenceMinutes, std::vector<ExpectedAlarmSettings>& expectedAlarms,
                  std::string& error) {
    // Without the key the caller's value stays, which is how the default survives.
    if (const toml::node* node = system.get(kInputSilenceKey)) {
        const auto value = node->value<std::int64_t>();
        if (!node->is_integer() || !value || *value < 0 || *value > kMaxInputSilenceMinutes) {
            error = LinePrefix(sourceName, node->source()) + "'" + kInputSilenceKey +
                    "' muss eine Zahl von 0 (keine Prüfung) bis " +
                    std::to_string(kMaxInputSilenceMinutes) + " sein.";
            return false;
        }
        inputSilenceMinutes = static_cast<int>(*value);
    }
    const toml::node* entries = system.get(kExpectedAlarmKey);
    // No expected alarms is a valid configuration, not an error.
    if (entries == nullptr) return true;
    if (!entries->is_array_of_tables()) {
        error = LinePrefix(sourceName, entries->source()) +
                "[[system.expected_alarm]] muss eine Liste von Tabellen sein.";
        return false;
    }
    for (const toml::node& node : *entries->as_array()) {
        // A new entry each time, so that weekdays and window of one alarm do not carry over into
        // the next.
        ExpectedAlarmSettings entry;
        // The first bad entry ends the reading. Those before it have already been appended to
        // expectedAlarms, so the list counts only when the function returns true.
        if (!ParseExpectedAlarm(node, sourceName, entry, error)) return false;
        expectedAlarms.push_back(std::move(entry));
    }
    return true;
}

// Written even when it equals the default, unlike the modem watch's keys.
std::string FormatInputSilence(int minutes) {
    return std::string(kInputSilenceKey) + " = " + std::to_string(minutes) + "\n";
}

std::string FormatWatches(const std::vector<ExpectedAlarmSettings>& expectedAlarms) {
    std::string text;
    for (const ExpectedAlarmSettings& entry : expectedAlarms) {
        // In TOML a header claims all keys that follow it, so this text has to come after the
        // plain keys of [system]; anything added behind it would belong to the last alarm.
        text += "\n[[system.expected_alarm]]\nloop = " + TomlQuoted(entry.loop) + "\nweekdays = [";
        // Empty before the first day and a comma after that, so skipped days leave no stray
        // commas: Monday and Wednesday give ["mon", "wed"].
        const char* separator = "";
        for (std::size_t day = 0; day < entry.weekdays.size(); ++day) {
            if (!entry.weekdays[day]) continue;
            text += separator + TomlQuoted(kWeekdayKeys[day]);
            separator = ", ";
        }
        char time[16];
        // 45015 gives 45015 / 3600 = 12, 45015 / 60 % 60 = 30 and 45015 % 60 = 15, thus 12:30:15.
        // It is written without quotes because ParseExpectedAlarm accepts nothing but a TOML time.
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", entry.secondOfDay / 3600,
                      entry.secondOfDay / 60 % 60, entry.secondOfDay % 60);
        text += std::string("]\ntime = ") + time +
                "\nwindow_minutes = " + std::to_string(entry.windowMinutes) + "\n";
    }
    return text;
}

// The modem watch's keys: whole numbers within their range, a number of digits and a time of
// day, so that a typo is refused by write-config and not found out by the watch.
bool ReadModemWatch(const toml::table& system, const std::string& sourceName,
                    ModemWatchSettings& watch, std::string& error) {
    // Each row ties a key to the field it fills and to its limits, both inclusive, so that both
    // numbers share one check and one error text. A further whole number needs only another row.
    const struct {
        const char* key;
        int* field;
        int least;
        int most;
    } numbers[] = {{kModemCheckMinutesKey, &watch.checkMinutes, 0, 1440},
                   {kModemMinDbmKey, &watch.minDbm, -113, -51}};
    for (const auto& number : numbers) {
        const toml::node* node = system.get(number.key);
        // A missing key leaves the field as the caller passed it. Fields are filled one by one as
        // their keys pass, so after a false return `watch` may hold a part of the new values.
        if (node == nullptr) continue;
        const std::optional<std::int64_t> value = node->value<std::int64_t>();
        if (!node->is_integer() || !value || *value < number.least || *value > number.most) {
            error = LinePrefix(sourceName, node->source()) + "'" + number.key +
                    "' muss eine ganze Zahl von " + std::to_string(number.least) + " bis " +
                    std::to_string(number.most) + " sein.";
            return false;
        }
        *number.field = static_cast<int>(*value);
    }
    // An empty text is allowed and switches the daily SMS off. Otherwise the length must be 6 to
    // 20 characters, a leading + included.
    if (const toml::node* node = system.get(kSelfNumberKey)) {
        const std::optional<std::string> text = node->value<std::string>();
        // Digits, "+" only in front: the number goes into a PDU as it stands.
        const bool digits = text && text->find_first_not_of("+0123456789") == std::string::npos &&
                            text->find('+', 1) == std::string::npos && text->size() >= 6 &&
                            text->size() <= 20;
        // is_string() has to be asked first: for any other kind of value `text` is empty and must
        // not be dereferenced. A number without quotes is refused here too.
        if (!node->is_string() || !(text->empty() || digits)) {
            error = LinePrefix(sourceName, node->source()) + "'" + kSelfNumberKey +
                    "' muss eine Rufnummer aus Ziffern sein, international mit +, etwa "
                    "\"+491701234567\"" +
                    (text ? " (\"" + *text + "\")." : ".");
            return false;
        }
        watch.selfNumber = *text;
    }
    if (const toml::node* node = system.get(kSelfSmsTimeKey)) {
        // A time of day as [[system.expected_alarm]] writes it; "10:00" in quotes is taken too.
        std::optional<int> minute;
        // Both ways of writing end in minutes after midnight: 10:00:00 and "10:00" each give 600.
        // A time with seconds, such as 10:00:30, leaves `minute` unset and is refused below rather
        // than rounded.
        if (node->is_time()) {
            const toml::time clock = node->as_time()->get();
            if (clock.second == 0 && clock.nanosecond == 0) minute = clock.hour * 60 + clock.minute;
        } else if (const std::optional<std::string> text = node->value<std::string>()) {
            minute = ParseTimeOfDay(*text);
        }
        if (!minute) {
            error = LinePrefix(sourceName, node->source()) + "'" + kSelfSmsTimeKey +
                    "' muss eine Uhrzeit auf die Minute sein, wie 10:00:00 (ohne "
                    "Anführungszeichen).";
            return false;
        }
        char text[24];
        // Brings either way of writing to "hh:mm": 600 becomes "10:00". FormatModemWatch depends
        // on this form when it compares with the default and appends the seconds.
        std::snprintf(text, sizeof text, "%02d:%02d", *minute / 60, *minute % 60);
        watch.selfSmsTime = text;
    }
    return true;
}

// Only what differs from the defaults: files of installations without the watch stay as they
// were.
std::string FormatModemWatch(const ModemWatchSettings& watch) {
    // The defaults come from the struct's own initializers, so a change there also changes what is
    // left out here.
    const ModemWatchSettings defaults;
    std::string text;
    // A value set explicitly to the default is therefore not written, and reading the file back
    // gives the same setting through the default.
    if (watch.checkMinutes != defaults.checkMinutes) {
        text +=
            std::string(kModemCheckMinutesKey) + " = " + std::to_string(watch.checkMinutes) + "\n";
    }
    if (watch.minDbm != defaults.minDbm) {
        text += std::string(kModemMinDbmKey) + " = " + std::to_string(watch.minDbm) + "\n";
    }
    if (!watch.selfNumber.empty()) {
        text += std::string(kSelfNumberKey) + " = " + TomlQuoted(watch.selfNumber) + "\n";
    }
    if (watch.selfSmsTime != defaults.selfSmsTime) {
        // TOML's time needs seconds and no quotes: "07:30" is written as 07:30:00, which
        // ReadModemWatch takes as a time.
        text += std::string(kSelfSmsTimeKey) + " = " + watch.selfSmsTime + ":00\n";
    }
    return text;
}

}  // namespace settings_toml

std::optional<int> ParseTimeOfDay(const std::string& text) {
    // The length is checked first, which makes the fixed positions used below valid. "7:30" and
    // "07:30:00" are refused here.
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    // All four places must be digits before they are used for arithmetic; signs and blanks such as
    // " 7:30" do not get through.
    for (const std::size_t i : {0u, 1u, 3u, 4u}) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    // The last time accepted is 23:59, which gives 23 * 60 + 59 = 1439; "24:00" yields nothing.
    if (hours > 23 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

}  // namespace pagora
