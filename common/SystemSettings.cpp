/*
 * Turns the TOML text of an installation's settings into a SystemSettings object, refusing wrong
 * types and ranges with a German sentence that names source and line, and writes such an object
 * back as TOML. ParseSystemSettings hands each part of [system] to a reader that stops at the
 * first error, and gathers the result in a local object that reaches the caller on success only.
 * LoadSystemSettings wraps it with reading the file and then lays the environment's device
 * overrides on top; LoadSenderSettings prefers text handed over in an environment variable.
 * FormatSystemSettings is the counterpart, so a key, range or default changed in a reader has to
 * be matched in its Format function.
 */
#include "common/SystemSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/FileText.h"
#include "common/RecordingSettingsToml.h"

namespace pagora {

namespace {

// Ties a key's name to the member that holds it, so that reading and writing walk one table and
// cannot drift apart.
struct Key {
    const char* name;
    std::string SystemSettings::*field;
};

// The order here is also the order in the written file. A further plain text key needs just a row
// here and a member of type std::string.
constexpr Key kKeys[] = {
    {"audio_device", &SystemSettings::AudioDevice},
    {"on_failure", &SystemSettings::OnFailure},
    {"sim_pin_file", &SystemSettings::SimPinFile},
};

// These keys are shared by reader and writer: renaming one changes both sides at once, but files
// already written under the old name would then fall back to the default without a message, since
// unknown keys are not reported.
constexpr const char* kSoftwareFlowControlKey = "software_flow_control";
constexpr const char* kModemCheckMinutesKey = "modem_check_minutes";
constexpr const char* kModemMinDbmKey = "modem_min_dbm";
constexpr const char* kSelfNumberKey = "self_number";
constexpr const char* kSelfSmsTimeKey = "self_sms_time";
constexpr const char* kComDeviceKey = "com_device";

// toml++ counts lines from 1 and leaves 0 for a node without a position; then the source name
// stands alone. A node on the twelfth line of a.toml gives "a.toml, Zeile 12: ".
std::string LinePrefix(const std::string& sourceName, const toml::source_region& where) {
    if (where.begin.line == 0) return sourceName + ": ";
    return sourceName + ", Zeile " + std::to_string(where.begin.line) + ": ";
}

// Copies of the two variables. An empty text stands for unset as well as for set but empty, and
// neither overrides anything.
struct Environment {
    std::string audioDevice;
    std::string comDevice;
};

// The variables are read once, at the first call, and kept until the program ends; a later change
// of the environment goes unnoticed. Initialising a local static is thread-safe in C++, and the
// copies do not depend on getenv's pointers staying valid.
const Environment& StartEnvironment() {
    static const Environment environment = [] {
        Environment e;
        if (const char* value = std::getenv("PAGORA_AUDIO_DEVICE")) e.audioDevice = value;
        if (const char* value = std::getenv("PAGORA_COM_DEVICE")) e.comDevice = value;
        return e;
    }();
    return environment;
}

std::string Quoted(const std::string& text) { return TomlQuoted(text); }

// Messages for the output tables name the table and the key.
std::string TypeError(const std::string& sourceName, const toml::node& node,
                      const std::string& table, const std::string& key, const char* what) {
    // When a required key is missing there is no node to point at, so callers pass the enclosing
    // table and the message names that table's line.
    return LinePrefix(sourceName, node.source()) + "'" + key + "' in " + table + " muss " + what +
           " sein.";
}

// Reads an optional text. An absent key counts as success and leaves out alone, so the default set
// by the caller's struct survives; a key given as "" does replace that default.
bool ReadText(const toml::table& table, const char* key, std::string& out,
              const std::string& sourceName, const std::string& tableName, std::string& error) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    if (!node->is_string()) {
        error = TypeError(sourceName, *node, tableName, key, "ein Text in Anführungszeichen");
        return false;
    }
    out = node->as_string()->get();
    return true;
}

// Both prefixes as the topics use them. A standby that listened to its own prefix would take
// its own alarms for the primary's; a wildcard would take anybody's.
bool CheckPrefixes(const toml::table& table, const std::string& sourceName,
                   MqttOutputSettings& mqtt, std::string& error) {
    const std::string name = "[system.mqtt]";
    // Both prefixes are normalised before anything is compared, and the normalised form is what
    // stays in the settings. Otherwise "wache" and "wache/" would pass as two different prefixes
    // although they lead to the same topics.
    mqtt.topicPrefix = NormalizedTopicPrefix(mqtt.topicPrefix);
    mqtt.primaryPrefix = NormalizedTopicPrefix(mqtt.primaryPrefix);
    for (const char* key : {"topic_prefix", "primary_prefix"}) {
        const std::string& prefix =
            std::string_view(key) == "topic_prefix" ? mqtt.topicPrefix : mqtt.primaryPrefix;
        if (prefix.find_first_of("+#") != std::string::npos) {
            // The lookup needs the key to be in the table. That holds as long as the default
            // prefixes contain no wildcard, because then only a prefix from the file can get here.
            error = LinePrefix(sourceName, table.get(key)->source()) + "'" + key + "' in " + name +
                    " darf weder \"+\" noch \"#\" enthalten (\"" + prefix +
                    "\"): ein Themenpräfix nennt genau einen Empfänger.";
            return false;
        }
    }
    // A primary may leave primary_prefix out or even set it equal to its own; only the wildcard
    // test applies to it.
    if (mqtt.role != "standby") return true;
    // This sees the normalised text, so a primary_prefix of blanks or of a lone "/" counts as
    // missing too.
    if (mqtt.primaryPrefix.empty()) {
        error = LinePrefix(sourceName, table.source()) +
                "ein Zweitempfänger ([system.mqtt] role = \"standby\") braucht "
                "'primary_prefix', das Themenpräfix des Hauptempfängers.";
        return false;
    }
    if (mqtt.primaryPrefix == mqtt.topicPrefix) {
        error = LinePrefix(sourceName, table.get("primary_prefix")->source()) +
                "'primary_prefix' in " + name + " ist das eigene Themenpräfix (\"" +
                mqtt.primaryPrefix +
                "\"): der Zweitempfänger braucht das Präfix des Hauptempfängers und ein eigenes, "
                "anderes 'topic_prefix'.";
        return false;
    }
    return true;
}

// Fills mqtt from the table and checks it in two stages: first each value by itself, then role and
// prefixes against each other. On failure mqtt may be half filled, which does no harm because
// ParseSystemSettings drops its local object.
bool ParseMqtt(const toml::node& node, const std::string& sourceName, MqttOutputSettings& mqtt,
               std::string& error) {
    const std::string name = "[system.mqtt]";
    if (!node.is_table()) {
        error = LinePrefix(sourceName, node.source()) + name + " muss eine Tabelle sein.";
        return false;
    }
    const toml::table& table = *node.as_table();
    // There is no key to switch the output on: the table's presence does it, even when the table
    // is empty. FormatOutputs relies on this and leaves the table out when the output is off.
    mqtt.enabled = true;
    const std::pair<const char*, std::string MqttOutputSettings::*> texts[] = {
        {"host", &MqttOutputSettings::host},
        {"ca_file", &MqttOutputSettings::caFile},
        {"user", &MqttOutputSettings::user},
        {"password_file", &MqttOutputSettings::passwordFile},
        {"topic_prefix", &MqttOutputSettings::topicPrefix},
        {"client_id", &MqttOutputSettings::clientId},
        {"role", &MqttOutputSettings::role},
        {"primary_prefix", &MqttOutputSettings::primaryPrefix},
    };
    for (const auto& [key, field] : texts) {
        if (!ReadText(table, key, mqtt.*field, sourceName, name, error)) return false;
    }
    if (const toml::node* port = table.get("port")) {
        const auto value = port->value<std::int64_t>();
        // value() may convert, so a float such as 1883.0 could come through as a number;
        // is_integer() insists on the type as written. The range is tested on 64 bits, before the
        // cast below could cut anything off.
        if (!port->is_integer() || !value || *value < 1 || *value > 65535) {
            error = TypeError(sourceName, *port, name, "port", "eine Zahl von 1 bis 65535");
            return false;
        }
        mqtt.port = static_cast<int>(*value);
    }
    if (const toml::node* tls = table.get("tls")) {
        if (!tls->is_boolean()) {
            error = TypeError(sourceName, *tls, name, "tls", "true oder false");
            return false;
        }
        mqtt.tls = tls->as_boolean()->get();
    }
    // Has to come before CheckPrefixes, which takes any role other than "standby" for a primary: a
    // misspelt "stand-by" would otherwise skip the standby's checks. The default role must be one
    // of the two words, since the message looks the key up in the table.
    if (mqtt.role != "primary" && mqtt.role != "standby") {
        error =
            TypeError(sourceName, *table.get("role"), name, "role", "\"primary\" oder \"standby\"");
        return false;
    }
    return CheckPrefixes(table, sourceName, mqtt, error);
}

bool ParseWebhook(const toml::table& table, const std::string& sourceName,
                  WebhookOutputSettings& hook, std::string& error) {
    const std::string name = "[[system.webhook]]";
    const std::pair<const char*, std::string WebhookOutputSettings::*> texts[] = {
        {"url", &WebhookOutputSettings::url},
        {"token_file", &WebhookOutputSettings::tokenFile},
        {"ca_file", &WebhookOutputSettings::caFile},
    };
    for (const auto& [key, field] : texts) {
        if (!ReadText(table, key, hook.*field, sourceName, name, error)) return false;
    }
    // rfind with position 0 matches at the start only. The test is case-sensitive, and it also
    // makes url a required key if its default is empty, since an empty text begins with neither
    // scheme.
    if (hook.url.rfind("http://", 0) != 0 && hook.url.rfind("https://", 0) != 0) {
        error = LinePrefix(sourceName, table.source()) + "'url' in " + name +
                " muss mit http:// oder https:// beginnen.";
        return false;
    }
    // Over plain http everyone on the way reads the token.
    if (hook.url.rfind("http://", 0) == 0 && !hook.tokenFile.empty()) {
        error = LinePrefix(sourceName, table.source()) + "'url' in " + name +
                " muss mit https:// beginnen, wenn ein Token mitgeht ('token_file'): über "
                "http:// ginge es unverschlüsselt durchs Netz.";
        return false;
    }
    if (const toml::node* events = table.get("events")) {
        const toml::array* list = events->as_array();
        // A given list replaces the default events rather than adding to them. An empty list is
        // accepted and leaves the webhook without events; without the key the default stays.
        hook.events.clear();
        for (std::size_t i = 0; list != nullptr && i < list->size(); ++i) {
            const auto word = list->get(i)->value<std::string>();
            if (!word ||
                (*word != "alarm" && *word != "run" && *word != "fault" && *word != "recording")) {
                // Setting the pointer to null merges two cases, a value that is no list and a list
                // with an unknown word or a non-text, into the single message below.
                list = nullptr;
                break;
            }
            hook.events.push_back(*word);
        }
        if (list == nullptr) {
            error = TypeError(sourceName, *events, name, "events",
                              "eine Liste aus \"alarm\", \"run\", \"fault\" und "
                              "\"recording\"");
            return false;
        }
    }
    if (const toml::node* attach = table.get("attach_recording")) {
        if (!attach->is_boolean()) {
            error = TypeError(sourceName, *attach, name, "attach_recording", "true oder false");
            return false;
        }
        hook.attachRecording = attach->as_boolean()->get();
    }
    if (const toml::node* headers = table.get("headers")) {
        if (!headers->is_table()) {
            error = TypeError(sourceName, *headers, name, "headers", "eine Tabelle von Texten");
            return false;
        }
        // toml++ keeps a table's keys sorted, so the headers end up ordered by name and not as the
        // operator wrote them. A value that is not a text is reported with its own line.
        for (auto&& [key, value] : *headers->as_table()) {
            if (!value.is_string()) {
                error = TypeError(sourceName, value, name, "headers", "eine Tabelle von Texten");
                return false;
            }
            hook.headers.emplace_back(std::string(key.str()), value.as_string()->get());
        }
    }
    return true;
}

// Webhooks are appended to outputs, so the caller must start with an empty list;
// ParseSystemSettings does so with its fresh object. A missing table leaves its output at the
// default.
bool ParseOutputs(const toml::table& system, const std::string& sourceName, OutputSettings& outputs,
                  std::string& error) {
    if (const toml::node* mqtt = system.get("mqtt")) {
        if (!ParseMqtt(*mqtt, sourceName, outputs.mqtt, error)) return false;
    }
    if (const toml::node* hooks = system.get("webhook")) {
        // This also guarantees that as_table() below is never null. toml++ answers no for an empty
        // array, so webhook = [] is refused; no webhooks means leaving the key out.
        if (!hooks->is_array_of_tables()) {
            error = LinePrefix(sourceName, hooks->source()) +
                    "[[system.webhook]] muss eine Liste von Tabellen sein.";
            return false;
        }
        for (const toml::node& entry : *hooks->as_array()) {
            // A new object for each table, so that nothing set for one webhook carries over to the
            // next.
            WebhookOutputSettings hook;
            if (!ParseWebhook(*entry.as_table(), sourceName, hook, error)) return false;
            outputs.webhooks.push_back(std::move(hook));
        }
    }
    return true;
}

}  // namespace

// Strips blanks at both ends, then slashes at the end: " wache/nord// " becomes "wache/nord". A
// leading slash and blanks in the middle stay, as they are part of the topic.
std::string NormalizedTopicPrefix(const std::string& prefix) {
    const std::size_t first = prefix.find_first_not_of(" \t");
    // A text of blanks only ends here; without this return, substr would be called with npos and
    // throw.
    if (first == std::string::npos) return {};
    std::string normal = prefix.substr(first, prefix.find_last_not_of(" \t") - first + 1);
    while (!normal.empty() && normal.back() == '/') normal.pop_back();
    return normal;
}

// Returns the warning, or an empty text when there is nothing to warn about: the output is off,
// TLS is on, or the broker runs on this machine.
std::string PlainMqttWarning(const MqttOutputSettings& mqtt) {
    if (!mqtt.enabled || mqtt.tls) return {};
    const std::string& host = mqtt.host;
    // Judged by the spelling of the host alone, nothing is resolved. Any text starting with "127."
    // counts as loopback, while this machine's own network name still draws the warning.
    const bool loopback = host == "localhost" || host == "::1" || host == "[::1]" ||
                          host == "ip6-localhost" || host.rfind("127.", 0) == 0;
    if (loopback) return {};
    return "MQTT ohne TLS zum Broker " + host +
           ": Anmeldung und Alarmierungen gehen unverschlüsselt durchs Netz; bitte tls = true "
           "(meist Port 8883) in [system.mqtt] setzen.";
}

namespace {

// One device as a text, several as a list of texts. An empty text is no device at all (the
// default port); a list names each modem once, since the sender opens every entry for itself.
bool ReadComDevices(const toml::node& node, const std::string& sourceName,
                    std::vector<std::string>& devices, std::string& error) {
    // Emptied first because the devices found replace the default list instead of extending it.
    devices.clear();
    if (const auto* single = node.as_string()) {
        if (!single->get().empty()) devices.push_back(single->get());
        return true;
    }
    // Every refusal goes through here, so that the message has one form and no partly read list is
    // left behind. The node passed as where decides the line named: the list itself or the entry
    // at fault.
    const auto refuse = [&](const toml::node& where, const std::string& what) {
        error = LinePrefix(sourceName, where.source()) + "'" + kComDeviceKey + "' " + what;
        devices.clear();
        return false;
    };
    const toml::array* list = node.as_array();
    if (list == nullptr) {
        return refuse(node,
                      "muss ein Text in Anführungszeichen oder eine Liste solcher Texte sein.");
    }
    if (list->empty()) {
        return refuse(node, "ist eine leere Liste; sie muss mindestens ein Gerät nennen.");
    }
    for (const toml::node& entry : *list) {
        const auto* device = entry.as_string();
        if (device == nullptr) {
            return refuse(entry, "darf nur Texte in Anführungszeichen enthalten.");
        }
        if (device->get().empty()) {
            return refuse(entry,
                          "enthält einen leeren Text; jeder Eintrag nennt das Gerät eines Modems.");
        }
        // Compares the texts as written; two different paths to one modem are not recognised as
        // the same. SplitComDevices drops such a repetition silently, here the operator is told.
        if (std::find(devices.begin(), devices.end(), device->get()) != devices.end()) {
            return refuse(entry, "nennt das Gerät \"" + device->get() +
                                     "\" zweimal; jedes Modem gehört nur einmal in die Liste.");
        }
        devices.push_back(device->get());
    }
    return true;
}

// Writes what ReadComDevices reads back to the same list: no device gives "", one gives a plain
// text, two give ["a", "b"]. An empty list must not be written as [], which the reader refuses.
std::string FormatComDevices(const std::vector<std::string>& devices) {
    // One modem stays a text, as the operator most likely wrote it.
    if (devices.size() <= 1) return Quoted(devices.empty() ? std::string() : devices.front());
    std::string text = "[";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        text += (i > 0 ? ", " : "") + Quoted(devices[i]);
    }
    return text + "]";
}

constexpr const char* kInputSilenceKey = "input_silence_minutes";
// A whole day in minutes, 24 * 60.
constexpr int kMaxInputSilenceMinutes = 1440;
constexpr const char* kExpectedAlarmKey = "expected_alarm";
// Monday first, the words the configuration's groups use.
constexpr const char* kWeekdayWords[7] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
// Windows of one day must not reach into the next day's.
constexpr int kMaxWindowMinutes = 180;

// Sets the flag of each named day and does not clear the others, so days must come in with none
// set. A missing key, an empty list and an unknown word all fail with the same message. Naming a
// day twice just sets its flag again.
bool ReadWeekdayList(const toml::table& table, const std::string& sourceName,
                     std::array<bool, 7>& days, std::string& error) {
    const toml::node* node = table.get("weekdays");
    const toml::array* list = node != nullptr ? node->as_array() : nullptr;
    bool valid = list != nullptr && !list->empty();
    for (std::size_t i = 0; valid && i < list->size(); ++i) {
        const auto word = list->get(i)->value<std::string>();
        const auto* end = std::end(kWeekdayWords);
        // An entry that is not a text is treated like a word not found, so one comparison covers
        // both.
        const auto* found = word ? std::find(std::begin(kWeekdayWords), end, *word) : end;
        valid = found != end;
        // The position in kWeekdayWords is the index of the day: "mon" and "wed" set days[0] and
        // days[2]. Reordering the words would shift every day, in FormatWatches too.
        if (valid) days[static_cast<std::size_t>(found - std::begin(kWeekdayWords))] = true;
    }
    if (!valid) {
        error = TypeError(sourceName, node != nullptr ? *node : table, "[[system.expected_alarm]]",
                          "weekdays",
                          "eine Liste aus \"mon\", \"tue\", \"wed\", \"thu\", \"fri\", "
                          "\"sat\" und \"sun\"");
    }
    return valid;
}

// Needs a node that is a table, which ParseWatches has checked. Loop, weekdays and time are
// required; window_minutes may be left out and then keeps its default.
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
    // TOML has a time type of its own, written without quotes. A quoted "12:00:00" is a text and
    // is refused, unlike self_sms_time, which has to be a text.
    if (time == nullptr || !time->is_time()) {
        error = TypeError(sourceName, time != nullptr ? *time : table, name, "time",
                          "eine Uhrzeit wie 12:00:00 (ohne Anführungszeichen)");
        return false;
    }
    const toml::time clock = time->as_time()->get();
    // Seconds since midnight: 12:30:15 gives 12 * 3600 + 30 * 60 + 15 = 45015. Fractions of a
    // second are dropped.
    entry.secondOfDay = clock.hour * 3600 + clock.minute * 60 + clock.second;
    if (const toml::node* window = table.get("window_minutes")) {
        const auto value = window->value<std::int64_t>();
        if (!window->is_integer() || !value || *value < 1 || *value > kMaxWindowMinutes) {
            // The temporary string lives until the end of this full expression, so the pointer
            // from c_str() stays valid while TypeError uses it. Keeping that pointer in a variable
            // first would leave it dangling.
            error = TypeError(sourceName, *window, name, "window_minutes",
                              ("eine Zahl von 1 bis " + std::to_string(kMaxWindowMinutes)).c_str());
            return false;
        }
        entry.windowMinutes = static_cast<int>(*value);
    }
    return true;
}

// The input watch and the test alarms the district sends.
bool ParseWatches(const toml::table& system, const std::string& sourceName,
                  SystemSettings& settings, std::string& error) {
    // Zero is within the range because it switches the check off.
    if (const toml::node* node = system.get(kInputSilenceKey)) {
        const auto value = node->value<std::int64_t>();
        if (!node->is_integer() || !value || *value < 0 || *value > kMaxInputSilenceMinutes) {
            error = LinePrefix(sourceName, node->source()) + "'" + kInputSilenceKey +
                    "' muss eine Zahl von 0 (keine Prüfung) bis " +
                    std::to_string(kMaxInputSilenceMinutes) + " sein.";
            return false;
        }
        settings.InputSilenceMinutes = static_cast<int>(*value);
    }
    const toml::node* entries = system.get(kExpectedAlarmKey);
    if (entries == nullptr) return true;
    // As with the webhooks, an empty array is refused, and behind this check each entry can be
    // taken as a table.
    if (!entries->is_array_of_tables()) {
        error = LinePrefix(sourceName, entries->source()) +
                "[[system.expected_alarm]] muss eine Liste von Tabellen sein.";
        return false;
    }
    for (const toml::node& node : *entries->as_array()) {
        ExpectedAlarmSettings entry;
        if (!ParseExpectedAlarm(node, sourceName, entry, error)) return false;
        settings.ExpectedAlarms.push_back(std::move(entry));
    }
    return true;
}

// Writes one table per expected alarm in the form ParseExpectedAlarm accepts.
// input_silence_minutes is read together with these but written by FormatSystemSettings, since a
// plain key of [system] has to stand before the first table header.
std::string FormatWatches(const SystemSettings& settings) {
    std::string text;
    for (const ExpectedAlarmSettings& entry : settings.ExpectedAlarms) {
        text += "\n[[system.expected_alarm]]\nloop = " + Quoted(entry.loop) + "\nweekdays = [";
        // Stays empty until the first day has been written. The loop index cannot decide this,
        // because the first day set need not be Monday.
        const char* separator = "";
        for (std::size_t day = 0; day < entry.weekdays.size(); ++day) {
            if (!entry.weekdays[day]) continue;
            text += separator + Quoted(kWeekdayWords[day]);
            separator = ", ";
        }
        char time[16];
        // Takes secondOfDay apart again: 45015 gives 12 hours, 750 % 60 = 30 minutes and 15
        // seconds. TOML requires two digits each, hence the leading zeros.
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", entry.secondOfDay / 3600,
                      entry.secondOfDay / 60 % 60, entry.secondOfDay % 60);
        text += std::string("]\ntime = ") + time +
                "\nwindow_minutes = " + std::to_string(entry.windowMinutes) + "\n";
    }
    return text;
}

std::string FormatOutputs(const OutputSettings& outputs) {
    std::string text;
    const MqttOutputSettings& mqtt = outputs.mqtt;
    // An output that is off must not be written, not even with its other values, because the table
    // alone would switch it on at the next reading.
    if (mqtt.enabled) {
        text += "\n[system.mqtt]\nhost = " + Quoted(mqtt.host) +
                "\nport = " + std::to_string(mqtt.port) +
                "\ntls = " + (mqtt.tls ? "true" : "false") + "\nca_file = " + Quoted(mqtt.caFile) +
                "\nuser = " + Quoted(mqtt.user) + "\npassword_file = " + Quoted(mqtt.passwordFile) +
                "\ntopic_prefix = " + Quoted(mqtt.topicPrefix) +
                "\nclient_id = " + Quoted(mqtt.clientId) + "\nrole = " + Quoted(mqtt.role) +
                "\nprimary_prefix = " + Quoted(mqtt.primaryPrefix) + "\n";
    }
    for (const WebhookOutputSettings& hook : outputs.webhooks) {
        text += "\n[[system.webhook]]\nurl = " + Quoted(hook.url) + "\nevents = [";
        for (std::size_t i = 0; i < hook.events.size(); ++i) {
            text += (i > 0 ? ", " : "") + Quoted(hook.events[i]);
        }
        text += "]\ntoken_file = " + Quoted(hook.tokenFile) + "\nca_file = " + Quoted(hook.caFile) +
                "\nheaders = {";
        // An inline table, kept on one line as TOML 1.0 demands. The names are quoted too: a bare
        // name with a dot in it would be read as nested tables.
        for (std::size_t i = 0; i < hook.headers.size(); ++i) {
            text += (i > 0 ? ", " : " ") + Quoted(hook.headers[i].first) + " = " +
                    Quoted(hook.headers[i].second);
        }
        text += hook.headers.empty() ? "}\n" : " }\n";
        // A false flag is left out, which reads back unchanged as long as the default is false.
        if (hook.attachRecording) text += "attach_recording = true\n";
    }
    return text;
}

// The modem watch's keys: whole numbers within their range, a number of digits and a time of
// day, so that a typo is refused by write-config and not found out by the watch.
bool ReadModemWatch(const toml::table& system, const std::string& sourceName,
                    ModemWatchSettings& watch, std::string& error) {
    // Key, target and permitted range in one row each, both ends included; the message takes its
    // numbers from the same row, so check and text cannot disagree.
    const struct {
        const char* key;
        int* field;
        int least;
        int most;
    } numbers[] = {{kModemCheckMinutesKey, &watch.CheckMinutes, 0, 1440},
                   {kModemMinDbmKey, &watch.MinDbm, -113, -51}};
    for (const auto& number : numbers) {
        const toml::node* node = system.get(number.key);
        // An absent key keeps the default that watch came in with.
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
    for (const char* key : {kSelfNumberKey, kSelfSmsTimeKey}) {
        const toml::node* node = system.get(key);
        if (node == nullptr) continue;
        if (!node->is_string()) {
            error = LinePrefix(sourceName, node->source()) + "'" + key +
                    "' muss ein Text in Anführungszeichen sein.";
            return false;
        }
        const std::string text = node->as_string()->get();
        // Compares addresses, not letters. It works because the loop takes its pointers from the
        // same constants; a literal put into the loop's list instead could compare unequal.
        const bool number = key == kSelfNumberKey;
        // Digits, "+" only in front: the number goes into a PDU as it stands.
        const bool digits = text.find_first_not_of("+0123456789") == std::string::npos &&
                            text.find('+', 1) == std::string::npos && text.size() >= 6 &&
                            text.size() <= 20;
        // An empty number is accepted and means that none is set. An empty time is refused, as
        // ParseTimeOfDay wants exactly five characters.
        const bool valid = number ? text.empty() || digits : ParseTimeOfDay(text).has_value();
        if (!valid) {
            const std::string what = number ? "eine Rufnummer aus Ziffern sein, international "
                                              "mit +, etwa \"+491701234567\""
                                            : "eine Uhrzeit wie \"10:00\" sein";
            error = LinePrefix(sourceName, node->source()) + "'" + key + "' muss " + what + " (\"" +
                    text + "\").";
            return false;
        }
        (number ? watch.SelfNumber : watch.SelfSmsTime) = text;
    }
    return true;
}

// Only what differs from the defaults: files of installations without the watch stay as they
// were.
std::string FormatModemWatch(const ModemWatchSettings& watch) {
    // Compared with a fresh object and not with numbers repeated here. Since a value equal to its
    // default is not written, changing a default later also changes what existing files mean.
    const ModemWatchSettings defaults;
    std::string text;
    if (watch.CheckMinutes != defaults.CheckMinutes) {
        text +=
            std::string(kModemCheckMinutesKey) + " = " + std::to_string(watch.CheckMinutes) + "\n";
    }
    if (watch.MinDbm != defaults.MinDbm) {
        text += std::string(kModemMinDbmKey) + " = " + std::to_string(watch.MinDbm) + "\n";
    }
    if (!watch.SelfNumber.empty()) {
        text += std::string(kSelfNumberKey) + " = " + Quoted(watch.SelfNumber) + "\n";
    }
    if (watch.SelfSmsTime != defaults.SelfSmsTime) {
        text += std::string(kSelfSmsTimeKey) + " = " + Quoted(watch.SelfSmsTime) + "\n";
    }
    return text;
}

}  // namespace

// Gives minutes since midnight, 0 to 1439, or nothing: "10:00" gives 600. Both hours need two
// digits, so "9:30" is refused, and so is "24:00".
std::optional<int> ParseTimeOfDay(const std::string& text) {
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    // The four digit places are checked before the arithmetic below, which would turn other
    // characters into meaningless numbers.
    for (const std::size_t i : {0u, 1u, 3u, 4u}) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    if (hours > 23 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

// On failure settings keeps its former content and error holds the sentence for the operator. On
// success it is replaced as a whole: keys absent from the text get their defaults, not the values
// settings had before. A text without [system] is valid and gives pure defaults; unknown keys are
// ignored.
bool ParseSystemSettings(const std::string& text, const std::string& sourceName,
                         SystemSettings& settings, std::string& error) {
    toml::table root;
    try {
        // toml++ throws on a syntax error. The table is declared outside the try block because the
        // nodes used further down point into it.
        root = toml::parse(text, sourceName);
    } catch (const toml::parse_error& failure) {
        error = LinePrefix(sourceName, failure.source()) + std::string(failure.description());
        return false;
    }
    SystemSettings parsed;
    if (const toml::node* system = root.get("system")) {
        if (!system->is_table()) {
            error = LinePrefix(sourceName, system->source()) + "[system] muss eine Tabelle sein.";
            return false;
        }
        for (const Key& key : kKeys) {
            const toml::node* node = system->as_table()->get(key.name);
            if (node == nullptr) continue;
            if (!node->is_string()) {
                error = LinePrefix(sourceName, node->source()) + "'" + key.name +
                        "' muss ein Text in Anführungszeichen sein.";
                return false;
            }
            parsed.*key.field = node->as_string()->get();
        }
        // Not among kKeys because it may be a text or a list.
        if (const toml::node* node = system->as_table()->get(kComDeviceKey)) {
            if (!ReadComDevices(*node, sourceName, parsed.ComDevices, error)) return false;
        }
        if (const toml::node* node = system->as_table()->get(kSoftwareFlowControlKey)) {
            if (!node->is_boolean()) {
                error = LinePrefix(sourceName, node->source()) + "'" + kSoftwareFlowControlKey +
                        "' muss true oder false sein.";
                return false;
            }
            parsed.SoftwareFlowControl = node->as_boolean()->get();
        }
        if (!ParseOutputs(*system->as_table(), sourceName, parsed.Outputs, error)) return false;
        if (!ReadModemWatch(*system->as_table(), sourceName, parsed.ModemWatch, error)) {
            return false;
        }
        if (!ParseWatches(*system->as_table(), sourceName, parsed, error)) return false;
        if (const toml::node* node = system->as_table()->get(kRecordingTableKey)) {
            // A result means a problem, with its place in the text and its sentence; no result
            // means the table was accepted.
            if (auto problem = ParseRecordingSettings(*node, parsed.Recording)) {
                error = LinePrefix(sourceName, problem->where) + problem->sentence;
                return false;
            }
        }
    }
    // The only place where the caller's object is written, after every check has passed.
    settings = std::move(parsed);
    return true;
}

// Reads the settings file in directory and applies the overrides. As in ParseSystemSettings, the
// caller's object changes on success only.
bool LoadSystemSettings(const std::string& directory, SystemSettings& settings,
                        std::string& error) {
    const std::string path = directory + "/" + kSystemSettingsFileName;
    SystemSettings loaded;
    std::string text;
    int failure = 0;
    if (ReadFileText(path, text, failure) == FileRead::Ok) {
        if (!ParseSystemSettings(text, path, loaded, error)) return false;
    } else if (failure != ENOENT) {
        error = path + " kann nicht gelesen werden: " + ErrnoReason(failure) + ".";
        return false;
    }
    // After the file, so that the environment wins over it.
    ApplyEnvironmentOverrides(loaded);
    settings = std::move(loaded);
    return true;
}

void ApplyEnvironmentOverrides(SystemSettings& settings) {
    const Environment& environment = StartEnvironment();
    if (!environment.audioDevice.empty()) settings.AudioDevice = environment.audioDevice;
    if (!environment.comDevice.empty()) {
        // Replaces the whole list from the file instead of adding to it. A variable made up of
        // commas and blanks only therefore leaves no device.
        settings.ComDevices = SplitComDevices(environment.comDevice);
    }
}

// The result can be given to ParseSystemSettings again. TOML counts a key to the last header above
// it, so the plain keys of [system] have to come first and the parts that open tables last.
std::string FormatSystemSettings(const SystemSettings& settings) {
    std::string text =
        "# Einstellungen dieser Installation, geschrieben von pagora-admin write-config.\n"
        "# Bitte nicht von Hand ändern: die Quelle ist die Tabelle [system] der TOML-Datei.\n"
        "[system]\n";
    for (const Key& key : kKeys) {
        text += std::string(key.name) + " = " + Quoted(settings.*key.field) + "\n";
        // The modems right after the sound device, where they always stood.
        if (key.field == &SystemSettings::AudioDevice) {
            text +=
                std::string(kComDeviceKey) + " = " + FormatComDevices(settings.ComDevices) + "\n";
        }
    }
    text += std::string(kSoftwareFlowControlKey) + " = " +
            (settings.SoftwareFlowControl ? "true" : "false") + "\n";
    text += FormatModemWatch(settings.ModemWatch);
    // Written even at its default, and still ahead of the tables appended below. A new plain key
    // belongs above this return as well.
    text +=
        std::string(kInputSilenceKey) + " = " + std::to_string(settings.InputSilenceMinutes) + "\n";
    return text + FormatOutputs(settings.Outputs) + FormatWatches(settings) +
           FormatRecordingSettings(settings.Recording);
}

bool LoadSenderSettings(const std::string& directory, SystemSettings& settings,
                        std::string& error) {
    const char* handed = std::getenv(kSenderSettingsVariable);
    // Unset and empty are treated alike: the settings then come from the file with this process's
    // own overrides. Text that was handed over but cannot be parsed is an error, with no falling
    // back to the file.
    if (handed == nullptr || *handed == '\0') return LoadSystemSettings(directory, settings, error);
    // The monitor applied its overrides before it handed the settings over.
    return ParseSystemSettings(handed, "Einstellungen des Monitors", settings, error);
}

// Splits at commas, trims blanks and leaves out empty and repeated names, in the order given: "a,
// b,,a" gives "a" and "b". Nothing is reported, and a name containing a comma cannot be expressed
// this way.
std::vector<std::string> SplitComDevices(const std::string& text) {
    std::vector<std::string> devices;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma npos is passed on as the length, which takes the rest of the
        // text.
        std::string device = text.substr(start, comma == std::string::npos ? comma : comma - start);
        // "a, b" is how one writes a list by hand; a device's name neither starts nor ends blank.
        device.erase(0, device.find_first_not_of(" \t"));
        // For a piece of blanks the line above has already erased everything; find_last_not_of
        // then gives npos, and npos + 1 wraps to 0, so erasing from 0 on the empty text is valid.
        device.erase(device.find_last_not_of(" \t") + 1);
        // Each modem once: the sender would find the second entry busy.
        if (!device.empty() && std::find(devices.begin(), devices.end(), device) == devices.end()) {
            devices.push_back(std::move(device));
        }
        if (comma == std::string::npos) return devices;
        // After a trailing comma start equals the length. substr allows that and gives an empty
        // text, which the next round skips before it returns.
        start = comma + 1;
    }
}

std::string TomlQuoted(const std::string& text) {
    std::string out = "\"";
    // Unsigned on purpose: where char is signed, the bytes of an umlaut in UTF-8 would be
    // negative, count as less than 0x20 and be escaped. So they pass through unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace pagora
