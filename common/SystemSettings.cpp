#include "common/SystemSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pagora {

namespace {

struct Key {
    const char* name;
    std::string SystemSettings::*field;
};

constexpr Key kKeys[] = {
    {"audio_device", &SystemSettings::AudioDevice},
    {"com_device", &SystemSettings::ComDevicePattern},
    {"on_failure", &SystemSettings::OnFailure},
    {"sim_pin_file", &SystemSettings::SimPinFile},
};

constexpr const char* kSoftwareFlowControlKey = "software_flow_control";

std::string LinePrefix(const std::string& sourceName, const toml::source_region& where) {
    if (where.begin.line == 0) return sourceName + ": ";
    return sourceName + ", Zeile " + std::to_string(where.begin.line) + ": ";
}

struct Environment {
    std::string audioDevice;
    std::string comDevice;
};

const Environment& StartEnvironment() {
    static const Environment environment = [] {
        Environment e;
        if (const char* value = std::getenv("PAGORA_AUDIO_DEVICE")) e.audioDevice = value;
        if (const char* value = std::getenv("PAGORA_COM_DEVICE")) e.comDevice = value;
        return e;
    }();
    return environment;
}

// Basic TOML string: quotes, backslashes and control characters escaped.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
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

}  // namespace

bool ParseSystemSettings(const std::string& text, const std::string& sourceName,
                         SystemSettings& settings, std::string& error) {
    toml::table root;
    try {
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
        if (const toml::node* node = system->as_table()->get(kSoftwareFlowControlKey)) {
            if (!node->is_boolean()) {
                error = LinePrefix(sourceName, node->source()) + "'" + kSoftwareFlowControlKey +
                        "' muss true oder false sein.";
                return false;
            }
            parsed.SoftwareFlowControl = node->as_boolean()->get();
        }
    }
    settings = std::move(parsed);
    return true;
}

bool LoadSystemSettings(const std::string& directory, SystemSettings& settings,
                        std::string& error) {
    const std::string path = directory + "/" + kSystemSettingsFileName;
    SystemSettings loaded;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        error = path + " kann nicht gelesen werden: " + std::strerror(errno) + ".";
        return false;
    }
    if (fd >= 0) {
        std::string text;
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got > 0) {
                text.append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                error = path + " kann nicht gelesen werden: " + std::strerror(errno) + ".";
                ::close(fd);
                return false;
            }
        }
        ::close(fd);
        if (!ParseSystemSettings(text, path, loaded, error)) return false;
    }
    ApplyEnvironmentOverrides(loaded);
    settings = std::move(loaded);
    return true;
}

void ApplyEnvironmentOverrides(SystemSettings& settings) {
    const Environment& environment = StartEnvironment();
    if (!environment.audioDevice.empty()) settings.AudioDevice = environment.audioDevice;
    if (!environment.comDevice.empty()) settings.ComDevicePattern = environment.comDevice;
}

std::string FormatSystemSettings(const SystemSettings& settings) {
    std::string text =
        "# Einstellungen dieser Installation, geschrieben von pagora-admin write-config.\n"
        "# Bitte nicht von Hand ändern: die Quelle ist die Tabelle [system] der TOML-Datei.\n"
        "[system]\n";
    for (const Key& key : kKeys) {
        text += std::string(key.name) + " = " + Quoted(settings.*key.field) + "\n";
    }
    text += std::string(kSoftwareFlowControlKey) + " = " +
            (settings.SoftwareFlowControl ? "true" : "false") + "\n";
    return text;
}

}  // namespace pagora
