/*
 * Turns the operator's [system] table into SystemSettings, writes the settings with the
 * configuration files, and brings stored settings back into the operator's form. ParseSystemToml
 * checks key names and paths here, then hands the same text to ParseSystemSettings for the
 * remaining values; its result goes into WriteInstallation, which adds the reply rules and double
 * tones taken from the configuration. In the other direction ReadSystemSettingsFile loads the
 * stored settings, TakeDoubleToneSettings puts the double tones back into the configuration, and
 * FormatSystemToml prints the rest. Refusals are thrown as AdminError, while conditions that may
 * still be put right come back as warnings.
 */
#include "admin/config/SystemToml.h"

#include <sys/stat.h>

#include <toml++/toml.h>
#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "admin/base/FileIo.h"
#include "admin/config/ConfigFiles.h"
#include "admin/config/ReplyConfig.h"
#include "admin/config/TomlConfig.h"
#include "common/Cp1252.h"
#include "common/SecretFile.h"
#include "modem/ModemPort.h"
#include "plan/PlanWriter.h"
#include "settings/OutputKeys.h"
#include "settings/RecordingSettingsToml.h"
#include "settings/ReplySettingsToml.h"

namespace pagora {

namespace {

[[noreturn]] void Fail(const std::string& sourceName, const toml::node& node,
                       const std::string& what) {
    std::string message = sourceName;
    if (node.source().begin.line > 0) message += ":" + std::to_string(node.source().begin.line);
    throw AdminError(message + ": [system]: " + what);
}

// Stops at the first key that is not in `known`. `name` is the table's heading as the operator
// writes it and serves the message alone.
void CheckKeys(const toml::table& table, const std::string& sourceName, const std::string& name,
               const std::vector<std::string_view>& known) {
    for (auto&& [key, value] : table) {
        if (std::find(known.begin(), known.end(), key.str()) == known.end()) {
            Fail(sourceName, value,
                 "unbekannter Schlüssel '" + std::string(key) + "' in " + name + ".");
        }
        // The programs run from no particular directory.
        const bool file = key.str().size() > 5 && key.str().substr(key.str().size() - 5) == "_file";
        // Applies to string values of keys ending in "_file" with something before the ending:
        // "keys/hmac" is refused, "/etc/hmac" passes, and so does an empty text. A value of
        // another type is left to the later reader.
        if (file && value.is_string() && !value.as_string()->get().empty() &&
            value.as_string()->get().front() != '/') {
            Fail(sourceName, value,
                 "'" + std::string(key) + "' in " + name + " muss ein absoluter Pfad sein.");
        }
    }
}

// The output tables: nothing the programs would not use, and files by absolute path. Types,
// values, the prefixes and the webhooks' schemes are checked where the programs read them
// (ParseSystemSettings), so that the monitor refuses what write-config refuses.
void CheckOutputTables(const toml::table& system, const std::string& sourceName) {
    // as_table and as_array give null for a missing key as well as for a wrong type. Both are
    // passed over here, and ParseSystemSettings gets to judge the type.
    if (const toml::table* mqtt = system["mqtt"].as_table()) {
        CheckKeys(*mqtt, sourceName, "[system.mqtt]", OutputKeyNames(kMqttKeys));
    }
    if (const toml::array* hooks = system["webhook"].as_array()) {
        for (const toml::node& hook : *hooks) {
            if (const toml::table* table = hook.as_table()) {
                CheckKeys(*table, sourceName, "[[system.webhook]]", OutputKeyNames(kWebhookKeys));
            }
        }
    }
    if (const toml::table* recording = system[kRecordingTableKey].as_table()) {
        for (auto&& [key, value] : *recording) {
            if (std::find(std::begin(kRecordingKeys), std::end(kRecordingKeys), key.str()) ==
                std::end(kRecordingKeys)) {
                Fail(sourceName, value,
                     "unbekannter Schlüssel '" + std::string(key) + "' in [system.recording].");
            }
        }
    }
    if (const toml::array* entries = system["expected_alarm"].as_array()) {
        for (const toml::node& entry : *entries) {
            if (const toml::table* table = entry.as_table()) {
                CheckKeys(*table, sourceName, "[[system.expected_alarm]]",
                          {"loop", "weekdays", "time", "window_minutes"});
            }
        }
    }
}

// [system.replies] holds the operator's three keys; the functions and the re-alarm rules are
// written beside the persons and loops, and write-config makes the settings file's tables of
// them. The values are checked here already, so that the sentence names file:line.
void CheckRepliesTable(const toml::table& system, const std::string& sourceName) {
    if (const toml::table* replies = system[kRepliesTableKey].as_table()) {
        for (auto&& [key, value] : *replies) {
            if (std::find(std::begin(kReplyOperatorKeys), std::end(kReplyOperatorKeys),
                          key.str()) != std::end(kReplyOperatorKeys)) {
                continue;
            }
            // Functions and rules are real keys of the settings file, so an operator may well copy
            // them from there. They are refused like unknown ones, but the sentence says where
            // they belong.
            const bool generated = key.str() == kReplyFunctionsKey || key.str() == kReplyRulesKey;
            Fail(sourceName, value,
                 "unbekannter Schlüssel '" + std::string(key) + "' in [system.replies]" +
                     (generated ? ": die Funktionen stehen als 'functions' bei den Personen, die "
                                  "Nachalarmierung bei den Schleifen ([[loop]])."
                                : "."));
        }
    }
    // This result is thrown away; the call serves its error position. The values that count are
    // read again by ParseSystemSettings, called later from ParseSystemToml.
    ReplySettings replies;
    if (auto problem = ParseReplySettings(system, replies)) {
        std::string message = sourceName;
        if (problem->where.begin.line > 0) {
            message += ":" + std::to_string(problem->where.begin.line);
        }
        throw AdminError(message + ": " + problem->sentence);
    }
}

// A test alarm is only ever heard for a loop the monitor listens for.
void CheckExpectedLoops(const AdminConfig& config, const SystemSettings& system) {
    for (const ExpectedAlarmSettings& entry : system.expectedAlarms) {
        // The configuration holds names as the files do, in Windows-1252.
        const std::optional<std::string> name = Utf8ToCp1252(entry.loop);
        // A name without a Windows-1252 form matches no loop and ends in the same refusal as a
        // misspelt one.
        const auto loop = std::find_if(config.loops.begin(), config.loops.end(),
                                       [&](const AdminLoop& l) { return name && l.name == *name; });
        if (loop == config.loops.end()) {
            throw AdminError("[[system.expected_alarm]]: die Schleife '" + entry.loop +
                             "' gibt es in der Konfiguration nicht; bitte den Namen eines "
                             "[[loop]] eintragen.");
        }
        if (loop->tones.empty()) {
            throw AdminError("[[system.expected_alarm]]: die Schleife '" + entry.loop +
                             "' hat keine Töne, der Monitor kann ihren Probealarm nicht hören; "
                             "bitte 'code' oder 'tones' eintragen.");
        }
    }
}

}  // namespace

// Reads in two passes. The loop over [system] fills the three text settings and
// software_flow_control and rejects unknown keys; ParseSystemSettings then supplies the others. A
// key handled by the second pass still has to be skipped in the loop, otherwise it is refused as
// unknown.
SystemSettings ParseSystemToml(std::string_view text, const std::string& sourceName) {
    const toml::table root = ParseTomlText(text, sourceName);
    SystemSettings settings;
    const toml::node* node = root.get("system");
    // A text without [system] is valid and gives the default settings.
    if (node == nullptr) return settings;
    if (!node->is_table()) Fail(sourceName, *node, "muss eine Tabelle sein.");
    // Pairs a key's name with the member that receives its text, so another plain text setting
    // needs just one more row in kKeys.
    struct Key {
        const char* name;
        std::string SystemSettings::*field;
    };
    static constexpr Key kKeys[] = {{"audio_device", &SystemSettings::audioDevice},
                                    {"on_failure", &SystemSettings::onFailure},
                                    {"sim_pin_file", &SystemSettings::simPinFile}};
    for (auto&& [key, value] : *node->as_table()) {
        // These keys are passed over, not accepted: their contents are checked by the table checks
        // and ParseSystemSettings after the loop.
        if (key.str() == "mqtt" || key.str() == "webhook") continue;  // below
        if (key.str() == "com_device") continue;                      // below, one or several
        if (key.str() == "modem_check_minutes" || key.str() == "modem_min_dbm" ||
            key.str() == "self_number" || key.str() == "self_sms_time") {
            continue;  // the modem watch's, below
        }
        if (key.str() == "input_silence_minutes" || key.str() == "expected_alarm") continue;
        if (key.str() == kRecordingTableKey) continue;                                    // below
        if (key.str() == kIncidentSecondsKey || key.str() == kRepliesTableKey) continue;  // below
        if (key.str() == "software_flow_control") {
            if (!value.is_boolean()) {
                Fail(sourceName, value, "'software_flow_control' muss true oder false sein.");
            }
            settings.softwareFlowControl = value.as_boolean()->get();
            continue;
        }
        const Key* known = nullptr;
        for (const Key& k : kKeys) {
            if (key.str() == k.name) known = &k;
        }
        if (known == nullptr)
            Fail(sourceName, value, "unbekannter Schlüssel '" + std::string(key) + "'.");
        if (!value.is_string())
            Fail(sourceName, value,
                 "'" + std::string(key) + "' muss ein Text in Anführungszeichen sein.");
        // `field` is a pointer to member, so the text lands in whichever setting the row in kKeys
        // names.
        settings.*known->field = value.as_string()->get();
    }
    // The monitor runs the command without a shell and from no particular directory.
    if (!settings.onFailure.empty() && settings.onFailure.front() != '/') {
        Fail(sourceName, *node->as_table()->get("on_failure"),
             "'on_failure' muss ein Programm mit absolutem Pfad nennen (\"" + settings.onFailure +
                 "\").");
    }
    // The sender reads it from no particular directory.
    if (!settings.simPinFile.empty() && settings.simPinFile.front() != '/') {
        Fail(sourceName, *node->as_table()->get("sim_pin_file"),
             "'sim_pin_file' muss die PIN-Datei mit absolutem Pfad nennen (\"" +
                 settings.simPinFile + "\").");
    }
    // Both checks run before ParseSystemSettings, so an unknown key in these tables is reported
    // with its line before the general reader sees the text.
    CheckOutputTables(*node->as_table(), sourceName);
    CheckRepliesTable(*node->as_table(), sourceName);
    std::string error;
    // Kept apart from `settings` so that the second pass cannot overwrite what the loop has read.
    SystemSettings withOutputs;
    if (!ParseSystemSettings(std::string(text), sourceName, withOutputs, error)) {
        throw AdminError(error);
    }
    // Field by field, the second pass's share. A setting that ParseSystemSettings learns to read
    // has to be added here too, or its value is lost on the way to WriteInstallation.
    settings.outputs = withOutputs.outputs;
    settings.comDevices = withOutputs.comDevices;
    settings.modemWatch = withOutputs.modemWatch;
    settings.inputSilenceMinutes = withOutputs.inputSilenceMinutes;
    settings.expectedAlarms = withOutputs.expectedAlarms;
    settings.recording = withOutputs.recording;
    settings.replies = withOutputs.replies;
    return settings;
}

// Gives one warning for each configured device whose path does not exist. It parses the text anew
// because the settings hold no line numbers, and the warnings name them.
std::vector<std::string> MissingComDeviceWarnings(std::string_view text,
                                                  const std::string& sourceName, int comPort) {
    std::vector<std::string> warnings;
    const toml::table root = ParseTomlText(text, sourceName);
    const toml::node* devices = root.at_path("system.com_device").node();
    if (devices == nullptr) return warnings;
    // A single value and a list are brought into one form. The pointers lead into `root`, which
    // therefore has to live until the loop below is done.
    std::vector<const toml::node*> entries;
    if (const toml::array* list = devices->as_array()) {
        for (const toml::node& entry : *list) entries.push_back(&entry);
    } else {
        entries.push_back(devices);
    }
    for (const toml::node* entry : entries) {
        if (!entry->is_string()) continue;  // refused by the settings' reader already
        const std::string path = ComDevicePath(entry->as_string()->get(), comPort);
        struct stat status {};
        // Warns when the path or a directory on the way to it is absent. Other failures, such as a
        // directory this user may not search, do not prove the device missing and stay silent; so
        // does an empty path.
        if (path.empty() || ::stat(path.c_str(), &status) == 0 ||
            (errno != ENOENT && errno != ENOTDIR)) {
            continue;
        }
        // The literal is split after \xBC because a hex escape takes in every hex digit that
        // follows, and the "be" of "ber" would be read as part of it.
        warnings.push_back(sourceName + ":" + std::to_string(entry->source().begin.line) +
                           ": 'com_device' nennt " + path +
                           ", das es auf diesem Rechner nicht gibt; \xC3\xBC"
                           "ber dieses Modem "
                           "geht keine SMS, bis es angesteckt oder sein Ger\xC3\xA4t eingetragen "
                           "ist (ls /dev/serial/by-id/).");
    }
    return warnings;
}

std::string SystemSettingsPath(const std::string& dir) {
    return dir + "/" + kSystemSettingsFileName;
}

// A missing file means default settings, not an error. A file that is there but does not parse
// throws, so damaged settings are not mistaken for none.
SystemSettings ReadSystemSettingsFile(const std::string& dir) {
    const std::string path = SystemSettingsPath(dir);
    struct stat status {};
    // lstat looks at the link itself: a symbolic link to a missing target counts as present and
    // goes on to ReadWholeFile instead of silently giving defaults.
    if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT) return {};
    const std::string text = ReadWholeFile(path);
    SystemSettings settings;
    std::string error;
    if (!ParseSystemSettings(text, path, settings, error)) throw AdminError(error);
    return settings;
}

// The loops' names become UTF-8, the form TakeDoubleToneSettings uses for its lookup; pair names
// pass unchanged. Loops without a double tone are left out, and their silentSignals with them.
DoubleToneSettings DoubleToneSettingsOf(const AdminConfig& config) {
    DoubleToneSettings settings;
    settings.toleranceHz = config.doubleToneToleranceHz;
    for (const AdminDoubleTonePair& pair : config.doubleTonePairs) {
        settings.pairs.push_back({pair.name, pair.firstHz, pair.secondHz});
    }
    for (const AdminLoop& loop : config.loops) {
        if (loop.doubleTone)
            settings.loops.push_back({Cp1252ToUtf8(loop.name), loop.silentSignals});
    }
    return settings;
}

// Tolerance and pairs are replaced as a whole. Loops are only switched on: one that the settings
// do not list keeps the values it came with, so the result depends on the `config` passed in.
void TakeDoubleToneSettings(const DoubleToneSettings& settings, AdminConfig& config) {
    config.doubleToneToleranceHz = settings.toleranceHz;
    config.doubleTonePairs.clear();
    for (const DoubleTonePair& pair : settings.pairs) {
        config.doubleTonePairs.push_back({pair.name, pair.firstHz, pair.secondHz});
    }
    for (AdminLoop& loop : config.loops) {
        if (const DoubleToneLoopSettings* siren =
                FindDoubleToneLoop(settings, Cp1252ToUtf8(loop.name))) {
            loop.doubleTone = true;
            loop.silentSignals = siren->silentSignals;
        }
    }
}

std::vector<std::string> WriteInstallation(const AdminConfig& config, const SystemSettings& system,
                                           const std::string& dir) {
    // Comes before anything is written, so a refused expected alarm leaves the files in `dir` as
    // they were.
    CheckExpectedLoops(config, system);
    // A copy, because the rules, functions and double tones come from `config`. Whatever `system`
    // held for them is replaced before formatting.
    SystemSettings withReplies = system;
    withReplies.replies = WithConfigReplies(config, system.replies);
    withReplies.doubleTone = DoubleToneSettingsOf(config);
    const std::string text = FormatSystemSettings(withReplies);
    // The same text goes into both settings files, with mode 0640: the owner reads and writes, the
    // group reads, others get nothing. They are handed over together with the configuration in one
    // call, whose warnings head the returned list.
    std::vector<std::string> warnings =
        WriteConfigFiles(config, dir,
                         {{SystemSettingsPath(dir), text, 0640},
                          {dir + "/" + kLastGoodSettingsFileName, text, 0640}});
    if (const std::string plain = PlainMqttWarning(system.outputs.mqtt); !plain.empty()) {
        warnings.push_back(plain);
    }
    // Written anyway: the key file may be put in place after the settings. Until then the
    // monitor signs nothing (primary) or believes nothing (standby) and says so.
    if (const MqttSettings& mqtt = system.outputs.mqtt; mqtt.enabled && !mqtt.hmacKeyFile.empty()) {
        std::string problem;
        if (!ReadHmacKeyFile(mqtt.hmacKeyFile, problem)) warnings.push_back(problem);
    }
    // Passing the operator's `system.replies` is enough here, since ReplyWarnings takes the rules
    // from `config` and needs just `enabled`.
    for (std::string& warning : ReplyWarnings(config, system.replies)) {
        warnings.push_back(std::move(warning));
    }
    return warnings;
}

std::string FormatSystemToml(const SystemSettings& system) {
    // The functions and rules are shown with the persons and loops (ShowConfigReplies), the
    // sirens with their loops and pairs.
    SystemSettings shown = system;
    // CheckRepliesTable refuses both tables under [system.replies]. Left in, they would keep the
    // printed text from being read again by ParseSystemToml.
    shown.replies.rules.clear();
    shown.replies.personFunctions.clear();
    shown.doubleTone = {};
    // The cut below searches for the heading with its leading line break and adds 1 to start at
    // the bracket. If the heading is not found, npos + 1 wraps to 0 and the whole text is
    // returned.
    const std::string text = FormatSystemSettings(shown);
    // Without the file's header comment: show-config prints one configuration.
    return text.substr(text.find("\n[system]\n") + 1);
}

}  // namespace pagora
