/*
 * Reads the [system] table of the settings file into SystemSettings and writes it back as TOML.
 * ParseSystemSettings parses the text, takes the plain keys itself and passes the subtables to
 * their own readers; the first mistake ends the read with a German sentence in `error`. It fills a
 * fresh object and hands it over only on success. LoadSystemSettings adds the file access and then
 * the environment, which wins over the file, while LoadSenderSettings prefers settings handed over
 * in an environment variable. FormatSystemSettings must write the plain [system] keys before the
 * first subtable.
 */
#include "settings/SystemSettings.h"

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
#include "settings/OutputKeys.h"
#include "settings/RecordingSettingsToml.h"
#include "settings/ReplySettingsToml.h"
#include "settings/SettingsToml.h"
#include "settings/TomlSyntaxText.h"

namespace pagora {

namespace settings_toml {

std::string LinePrefix(const std::string& sourceName, const toml::source_region& where) {
    if (where.begin.line == 0) return sourceName + ": ";
    return sourceName + ", Zeile " + std::to_string(where.begin.line) + ": ";
}

// Messages for the output tables name the table and the key.
std::string TypeError(const std::string& sourceName, const toml::node& node,
                      const std::string& table, const std::string& key, const char* what) {
    return LinePrefix(sourceName, node.source()) + "'" + key + "' in " + table + " muss " + what +
           " sein.";
}

// The result tells only whether there was a mistake: true also covers an absent key, so callers
// can't learn from it whether the key was there.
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

}  // namespace settings_toml

namespace {

using namespace settings_toml;

// Ties a key's name to the text field it fills. The reader and the writer both walk the same list,
// so a new text key needs just one entry.
struct Key {
    const char* name;
    std::string SystemSettings::*field;
};

// The order here is the order in the written file. FormatSystemSettings looks for the audioDevice
// entry to place the modems after it; without that entry they would not be written.
constexpr Key kKeys[] = {
    {"audio_device", &SystemSettings::audioDevice},
    {"on_failure", &SystemSettings::onFailure},
    {"sim_pin_file", &SystemSettings::simPinFile},
};

constexpr const char* kSoftwareFlowControlKey = "software_flow_control";
constexpr const char* kComDeviceKey = "com_device";

struct Environment {
    std::string audioDevice;
    std::string comDevice;
};

// Reads the two variables once, at the first call, and keeps copies. Later changes to the
// environment have no effect in this process, and the strings don't depend on the pointers getenv
// returned.
const Environment& StartEnvironment() {
    static const Environment environment = [] {
        Environment e;
        if (const char* value = std::getenv("PAGORA_AUDIO_DEVICE")) e.audioDevice = value;
        if (const char* value = std::getenv("PAGORA_COM_DEVICE")) e.comDevice = value;
        return e;
    }();
    return environment;
}

// The text or the boolean keys of a key table, in its order; absent ones leave their field
// alone.
template <class Settings, std::size_t N>
bool ReadKeys(const toml::table& table, const OutputKey<Settings> (&keys)[N], OutputKeyType type,
              Settings& settings, const std::string& sourceName, const std::string& tableName,
              std::string& error) {
    // One call handles one type, and callers run it once for texts and once for booleans. Any type
    // other than Text is treated as a boolean below, so Number, TextList and TextTable must not be
    // passed in; ParseMqtt and ParseWebhook read such keys themselves.
    for (const OutputKey<Settings>& key : keys) {
        if (key.type != type) continue;
        if (type == OutputKeyType::Text) {
            if (!ReadText(table, key.name, settings.*key.text, sourceName, tableName, error)) {
                return false;
            }
            continue;
        }
        const toml::node* node = table.get(key.name);
        if (node == nullptr) continue;
        if (!node->is_boolean()) {
            error = TypeError(sourceName, *node, tableName, key.name, "true oder false");
            return false;
        }
        settings.*key.flag = node->as_boolean()->get();
    }
    return true;
}

// Both prefixes as the topics use them. A standby that listened to its own prefix would take
// its own alarms for the primary's; a wildcard would take anybody's.
bool CheckPrefixes(const toml::table& table, const std::string& sourceName, MqttSettings& mqtt,
                   std::string& error) {
    const std::string name = "[system.mqtt]";
    // Normalizing comes before the checks, so that "north/" and "north" count as the same prefix
    // in the comparison below. The normalized forms stay in `mqtt` for later use.
    mqtt.topicPrefix = NormalizedTopicPrefix(mqtt.topicPrefix);
    mqtt.primaryPrefix = NormalizedTopicPrefix(mqtt.primaryPrefix);
    for (const char* key : {"topic_prefix", "primary_prefix"}) {
        const std::string& prefix =
            std::string_view(key) == "topic_prefix" ? mqtt.topicPrefix : mqtt.primaryPrefix;
        if (prefix.find_first_of("+#") != std::string::npos) {
            // The key is looked up again for its line. That relies on the prefix having come from
            // the table, so a default prefix must not contain a wildcard.
            error = LinePrefix(sourceName, table.get(key)->source()) + "'" + key + "' in " + name +
                    " darf weder \"+\" noch \"#\" enthalten (\"" + prefix +
                    "\"): ein Themenpräfix nennt genau einen Empfänger.";
            return false;
        }
    }
    // The remaining rules concern a standby only. A primary may leave primary_prefix out or even
    // repeat its own prefix there.
    if (mqtt.role != "standby") return true;
    if (mqtt.primaryPrefix.empty()) {
        error = LinePrefix(sourceName, table.source()) +
                "ein Zweitempfänger ([system.mqtt] role = \"standby\") braucht "
                "'primary_prefix', das Themenpräfix des Hauptempfängers.";
        return false;
    }
    // An empty primary prefix has been refused already, so equal prefixes here are two real,
    // identical ones.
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

// Reads in steps: texts, port, booleans, then the role and the prefixes. The last two checks need
// the texts already in `mqtt`.
bool ParseMqtt(const toml::node& node, const std::string& sourceName, MqttSettings& mqtt,
               std::string& error) {
    const std::string name = "[system.mqtt]";
    if (!node.is_table()) {
        error = LinePrefix(sourceName, node.source()) + name + " muss eine Tabelle sein.";
        return false;
    }
    const toml::table& table = *node.as_table();
    // The presence of the table is what switches MQTT on; FormatOutputs in turn writes the table
    // only when this is set.
    mqtt.enabled = true;
    if (!ReadKeys(table, kMqttKeys, OutputKeyType::Text, mqtt, sourceName, name, error))
        return false;
    if (const toml::node* port = table.get("port")) {
        const auto value = port->value<std::int64_t>();
        // is_integer() is asked as well because value() may convert other types. The range is
        // checked before the cast to int, so 65536 is refused and not shortened.
        if (!port->is_integer() || !value || *value < 1 || *value > 65535) {
            error = TypeError(sourceName, *port, name, "port", "eine Zahl von 1 bis 65535");
            return false;
        }
        mqtt.port = static_cast<int>(*value);
    }
    if (!ReadKeys(table, kMqttKeys, OutputKeyType::Boolean, mqtt, sourceName, name, error))
        return false;
    if (mqtt.role != "primary" && mqtt.role != "standby") {
        // Looks up the node for its line, which relies on the default role being one of the two
        // accepted words: a wrong one can then only come from the file.
        error =
            TypeError(sourceName, *table.get("role"), name, "role", "\"primary\" oder \"standby\"");
        return false;
    }
    return CheckPrefixes(table, sourceName, mqtt, error);
}

// Checks one webhook entry. The url rules need both url and token_file, so the text keys are read
// before them.
bool ParseWebhook(const toml::table& table, const std::string& sourceName,
                  WebhookOutputSettings& hook, std::string& error) {
    const std::string name = "[[system.webhook]]";
    if (!ReadKeys(table, kWebhookKeys, OutputKeyType::Text, hook, sourceName, name, error))
        return false;
    // rfind with position 0 tests the beginning only. An empty url fails here too, so an entry
    // can't do without one; the comparison is case-sensitive.
    if (hook.url.rfind("http://", 0) != 0 && hook.url.rfind("https://", 0) != 0) {
        error = LinePrefix(sourceName, table.source()) + "'url' in " + name +
                " muss mit http:// oder https:// beginnen.";
        return false;
    }
    // Over plain http everyone on the way reads the token.
    if (hook.url.rfind("http://", 0) == 0 && !hook.tokenFile.empty()) {
        // The position is that of the whole entry, since the mistake lies in two keys together.
        error = LinePrefix(sourceName, table.source()) + "'url' in " + name +
                " muss mit https:// beginnen, wenn ein Token mitgeht ('token_file'): über "
                "http:// ginge es unverschlüsselt durchs Netz.";
        return false;
    }
    if (const toml::node* events = table.get("events")) {
        const toml::array* list = events->as_array();
        // A given list replaces the preset events instead of adding to them. An empty list is
        // accepted and leaves the hook without events; without the key the preset ones stay.
        hook.events.clear();
        for (std::size_t i = 0; list != nullptr && i < list->size(); ++i) {
            const auto word = list->get(i)->value<std::string>();
            if (!word || (*word != "alarm" && *word != "run" && *word != "fault" &&
                          *word != "recording" && *word != "incident" && *word != "reply")) {
                // A null list doubles as the mark for a mistake, so an unknown word and a value
                // that is no list end in the same message below. The words collected so far don't
                // matter, as the caller drops the whole hook.
                list = nullptr;
                break;
            }
            hook.events.push_back(*word);
        }
        if (list == nullptr) {
            error = TypeError(sourceName, *events, name, "events",
                              "eine Liste aus \"alarm\", \"run\", \"fault\", "
                              "\"recording\", \"incident\" und \"reply\"");
            return false;
        }
    }
    if (!ReadKeys(table, kWebhookKeys, OutputKeyType::Boolean, hook, sourceName, name, error))
        return false;
    if (const toml::node* headers = table.get("headers")) {
        if (!headers->is_table()) {
            error = TypeError(sourceName, *headers, name, "headers", "eine Tabelle von Texten");
            return false;
        }
        // Header names are free, so they are taken as they stand; only the values are checked to
        // be texts. A wrong value is reported at its own line.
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

bool ParseOutputs(const toml::table& system, const std::string& sourceName, OutputSettings& outputs,
                  std::string& error) {
    if (const toml::node* mqtt = system.get("mqtt")) {
        if (!ParseMqtt(*mqtt, sourceName, outputs.mqtt, error)) return false;
    }
    if (const toml::node* hooks = system.get("webhook")) {
        // A single [system.webhook] table is refused as well; even one webhook needs the double
        // brackets.
        if (!hooks->is_array_of_tables()) {
            error = LinePrefix(sourceName, hooks->source()) +
                    "[[system.webhook]] muss eine Liste von Tabellen sein.";
            return false;
        }
        for (const toml::node& entry : *hooks->as_array()) {
            // A fresh object for each entry keeps the keys of one webhook from leaking into the
            // next.
            WebhookOutputSettings hook;
            if (!ParseWebhook(*entry.as_table(), sourceName, hook, error)) return false;
            outputs.webhooks.push_back(std::move(hook));
        }
    }
    return true;
}

}  // namespace

// Cuts blanks and tabs at both ends first, then slashes at the end: "  fire/north// " becomes
// "fire/north". A leading slash stays, and a prefix of slashes alone becomes empty.
std::string NormalizedTopicPrefix(const std::string& prefix) {
    const std::size_t first = prefix.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // The last position can't be npos here, because the search above has found at least one
    // character that is not blank.
    std::string normal = prefix.substr(first, prefix.find_last_not_of(" \t") - first + 1);
    while (!normal.empty() && normal.back() == '/') normal.pop_back();
    return normal;
}

// Returns an empty text when there is nothing to warn about: MQTT off, TLS on, or a broker on this
// machine.
std::string PlainMqttWarning(const MqttSettings& mqtt) {
    if (!mqtt.enabled || mqtt.tls) return {};
    const std::string& host = mqtt.host;
    // Compares the host as written and resolves no names, so this machine under its network name
    // still gets the warning.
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
    // The key is present when this runs, so its value replaces any preset devices, even with none
    // at all.
    devices.clear();
    if (const auto* single = node.as_string()) {
        if (!single->get().empty()) devices.push_back(single->get());
        return true;
    }
    // Always returns false, so a caller can report and leave in one statement. It also empties the
    // list, so a refused one leaves no first half behind.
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
        // Compares the texts exactly, so two different paths to one modem are not noticed.
        // SplitComDevices drops a repeated name silently, whereas here it is a mistake.
        if (std::find(devices.begin(), devices.end(), device->get()) != devices.end()) {
            return refuse(entry, "nennt das Gerät \"" + device->get() +
                                     "\" zweimal; jedes Modem gehört nur einmal in die Liste.");
        }
        devices.push_back(device->get());
    }
    return true;
}

// Writes the forms ReadComDevices accepts: no device becomes "", which reads back as an empty
// list, and two or more become an array.
std::string FormatComDevices(const std::vector<std::string>& devices) {
    // One modem stays a text, as the operator most likely wrote it.
    if (devices.size() <= 1) return TomlQuoted(devices.empty() ? std::string() : devices.front());
    std::string text = "[";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        text += (i > 0 ? ", " : "") + TomlQuoted(devices[i]);
    }
    return text + "]";
}

// One table's keys as the key table lists them.
template <class Settings, std::size_t N>
std::string FormatKeys(const OutputKey<Settings> (&keys)[N], const Settings& settings) {
    std::string text;
    for (const OutputKey<Settings>& key : keys) {
        std::string value;
        // `set` has an effect only for keys marked writtenWhenSet. Numbers, lists and tables never
        // clear it, so they are written even when zero or empty.
        bool set = true;
        switch (key.type) {
            case OutputKeyType::Text:
                value = TomlQuoted(settings.*key.text);
                set = !(settings.*key.text).empty();
                break;
            case OutputKeyType::Number:
                value = std::to_string(settings.*key.number);
                break;
            case OutputKeyType::Boolean:
                value = settings.*key.flag ? "true" : "false";
                set = settings.*key.flag;
                break;
            case OutputKeyType::TextList:
                value = "[";
                for (const std::string& entry : settings.*key.list) {
                    // The value starts with its bracket, so a size above 1 means that an entry is
                    // already there and a comma is due.
                    value += (value.size() > 1 ? ", " : "") + TomlQuoted(entry);
                }
                value += "]";
                break;
            case OutputKeyType::TextTable:
                value = "{";
                for (const auto& [name, entry] : settings.*key.pairs) {
                    value += (value.size() > 1 ? ", " : " ") + TomlQuoted(name) + " = " +
                             TomlQuoted(entry);
                }
                // Gives { "a" = "b" } with blanks inside, and {} when there are no pairs.
                value += value.size() > 1 ? " }" : "}";
                break;
        }
        if (key.writtenWhenSet && !set) continue;
        text += std::string(key.name) + " = " + value + "\n";
    }
    return text;
}

// Starts each table with an empty line and its header. Webhooks come out in their stored order,
// which is the order ParseOutputs read them in.
std::string FormatOutputs(const OutputSettings& outputs) {
    std::string text;
    if (outputs.mqtt.enabled) text += "\n[system.mqtt]\n" + FormatKeys(kMqttKeys, outputs.mqtt);
    for (const WebhookOutputSettings& hook : outputs.webhooks) {
        text += "\n[[system.webhook]]\n" + FormatKeys(kWebhookKeys, hook);
    }
    return text;
}

}  // namespace

// Leaves `settings` untouched on failure and fills `error`. On success `settings` is replaced as a
// whole, so nothing of its earlier content survives.
bool ParseSystemSettings(const std::string& text, const std::string& sourceName,
                         SystemSettings& settings, std::string& error) {
    toml::table root;
    try {
        // A syntax error arrives as an exception and is turned into the usual kind of message;
        // later mistakes come as return values.
        root = toml::parse(text, sourceName);
    } catch (const toml::parse_error& failure) {
        error = LinePrefix(sourceName, failure.source()) +
                "kein gültiges TOML: " + TomlSyntaxSentence(failure.description()) + ".";
        return false;
    }
    // Text without a [system] table, even an empty one, is valid and yields the defaults.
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
        if (const toml::node* node = system->as_table()->get(kComDeviceKey)) {
            if (!ReadComDevices(*node, sourceName, parsed.comDevices, error)) return false;
        }
        if (const toml::node* node = system->as_table()->get(kSoftwareFlowControlKey)) {
            if (!node->is_boolean()) {
                error = LinePrefix(sourceName, node->source()) + "'" + kSoftwareFlowControlKey +
                        "' muss true oder false sein.";
                return false;
            }
            parsed.softwareFlowControl = node->as_boolean()->get();
        }
        // These readers get the whole [system] table because they look up several keys or
        // subtables in it themselves.
        if (!ParseOutputs(*system->as_table(), sourceName, parsed.outputs, error)) return false;
        if (!ReadModemWatch(*system->as_table(), sourceName, parsed.modemWatch, error)) {
            return false;
        }
        if (!ParseWatches(*system->as_table(), sourceName, parsed.inputSilenceMinutes,
                          parsed.expectedAlarms, error))
            return false;
        if (const toml::node* node = system->as_table()->get(kRecordingTableKey)) {
            // This reader and the two below know only the position and the sentence; the file name
            // is put in front here.
            if (auto problem = ParseRecordingSettings(*node, parsed.recording)) {
                error = LinePrefix(sourceName, problem->where) + problem->sentence;
                return false;
            }
        }
        if (const toml::node* node = system->as_table()->get(kDoubleToneTableKey)) {
            if (auto problem = ParseDoubleToneSettings(*node, parsed.doubleTone)) {
                error = LinePrefix(sourceName, problem->where) + problem->sentence;
                return false;
            }
        }
        // Gets [system] and not [system.replies], because incident_seconds stands outside that
        // subtable.
        if (auto problem = ParseReplySettings(*system->as_table(), parsed.replies)) {
            error = LinePrefix(sourceName, problem->where) + problem->sentence;
            return false;
        }
    }
    settings = std::move(parsed);
    return true;
}

// A missing file is no mistake: the defaults apply, and the environment is still laid over them.
// Any other read failure is reported, so an unreadable file doesn't pass for a missing one.
bool LoadSystemSettings(const std::string& directory, SystemSettings& settings,
                        std::string& error) {
    const std::string path = directory + "/" + kSystemSettingsFileName;
    SystemSettings loaded;
    std::string text;
    int failure = 0;
    if (ReadDataFile(path, text, failure) == FileRead::Ok) {
        // The path serves as the source name, so messages name the file that was really opened.
        if (!ParseSystemSettings(text, path, loaded, error)) return false;
    } else if (failure != ENOENT) {
        error = path + " kann nicht gelesen werden: " + ErrnoReason(failure) + ".";
        return false;
    }
    // Must follow the parsing, as ParseSystemSettings replaces the whole object and would wipe out
    // the overrides.
    ApplyEnvironmentOverrides(loaded);
    settings = std::move(loaded);
    return true;
}

// A variable that is set but empty changes nothing, so it can't be used to clear a device from the
// file. The modem variable replaces the file's list and does not extend it.
void ApplyEnvironmentOverrides(SystemSettings& settings) {
    const Environment& environment = StartEnvironment();
    if (!environment.audioDevice.empty()) settings.audioDevice = environment.audioDevice;
    if (!environment.comDevice.empty()) {
        settings.comDevices = SplitComDevices(environment.comDevice);
    }
}

// Builds the whole file. Both the text keys and the modems are written even when empty, which
// keeps them visible with "" as their value.
std::string FormatSystemSettings(const SystemSettings& settings) {
    std::string text =
        "# Einstellungen dieser Installation, geschrieben von pagora-admin write-config.\n"
        "# Bitte nicht von Hand ändern: die Quelle ist die Tabelle [system] der TOML-Datei.\n"
        "[system]\n";
    for (const Key& key : kKeys) {
        text += std::string(key.name) + " = " + TomlQuoted(settings.*key.field) + "\n";
        // The modems right after the sound device, where they always stood.
        if (key.field == &SystemSettings::audioDevice) {
            text +=
                std::string(kComDeviceKey) + " = " + FormatComDevices(settings.comDevices) + "\n";
        }
    }
    text += std::string(kSoftwareFlowControlKey) + " = " +
            (settings.softwareFlowControl ? "true" : "false") + "\n";
    text += FormatModemWatch(settings.modemWatch);
    text += FormatInputSilence(settings.inputSilenceMinutes);
    // The last of the plain [system] keys. New ones belong above the return, because behind a
    // subtable's header TOML would count them to that subtable.
    text += FormatIncidentSeconds(settings.replies);
    return text + FormatOutputs(settings.outputs) + FormatWatches(settings.expectedAlarms) +
           FormatRecordingSettings(settings.recording) + FormatReplySettings(settings.replies) +
           FormatDoubleToneSettings(settings.doubleTone);
}

// An unset or empty variable means that nothing was handed over, so the sender reads the directory
// like any other program. For handed text the source name takes the place of a file path in
// messages.
bool LoadSenderSettings(const std::string& directory, SystemSettings& settings,
                        std::string& error) {
    const char* handed = std::getenv(kSenderSettingsVariable);
    if (handed == nullptr || *handed == '\0') return LoadSystemSettings(directory, settings, error);
    // The monitor applied its overrides before it handed the settings over.
    return ParseSystemSettings(handed, "Einstellungen des Monitors", settings, error);
}

// Splits at commas and drops empty pieces: "/dev/ttyUSB0, ,/dev/ttyUSB1" gives two devices. An
// empty text gives an empty list.
std::vector<std::string> SplitComDevices(const std::string& text) {
    std::vector<std::string> devices;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // npos as the length takes the rest of the text, which is how the last piece without a
        // comma behind it is cut.
        std::string device = text.substr(start, comma == std::string::npos ? comma : comma - start);
        // "a, b" is how one writes a list by hand; a device's name neither starts nor ends blank.
        device.erase(0, device.find_first_not_of(" \t"));
        // For a piece of blanks only, the line above has already emptied it. The search then
        // returns npos, adding 1 wraps to 0, and the erase has nothing left to do.
        device.erase(device.find_last_not_of(" \t") + 1);
        // Each modem once: the sender would find the second entry busy.
        if (!device.empty() && std::find(devices.begin(), devices.end(), device) == devices.end()) {
            devices.push_back(std::move(device));
        }
        // Tested only after the piece has been stored, so the text behind the last comma is not
        // lost.
        if (comma == std::string::npos) return devices;
        start = comma + 1;
    }
}

std::string TomlQuoted(const std::string& text) {
    std::string out = "\"";
    // The bytes are read as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be
    // negative, fall below 0x20 and be escaped one by one. This way "ä" passes through unchanged.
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
