// The rules a configuration must meet before we write it: what the monitor's loader, the
// sender's command line and the plan's lookups by name would otherwise get wrong.

#include <set>

#include "common/Cp1252.h"
#include "common/FormatConstants.h"
#include "common/Scrambler.h"
#include "tools/TomlConfig.h"

namespace pagora {

namespace {

inline constexpr std::size_t kMaxLoops = 999;
inline constexpr std::size_t kMaxTones = 10;

bool IsControl(unsigned char byte) {
    const char32_t codePoint = Cp1252ToUnicode(byte);
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// Empty, "#" and control characters break the monitor's field syntax or the operator's view.
void CheckName(const std::string& name, const std::string& what) {
    if (name.empty()) throw AdminError("A " + what + " has an empty name.");
    const std::string shown = what + " '" + Cp1252ToUtf8(name) + "'";
    for (unsigned char byte : name) {
        if (byte == '#') throw AdminError("The name of " + shown + " contains '#'.");
        if (IsControl(byte)) {
            throw AdminError("The name of " + shown + " contains a control character.");
        }
    }
}

void CheckDuration(std::int32_t value, const std::string& key) {
    if (value < 0) throw AdminError("'" + key + "' must not be negative.");
}

void CheckLoop(const AdminLoop& loop) {
    CheckName(loop.name, "loop");
    const std::string shown = "Loop '" + Cp1252ToUtf8(loop.name) + "'";
    if (loop.name == kTestMarker) {
        throw AdminError(shown + " would make the sender take every alarm for a test run.");
    }
    // pagosend answers a single "--help" or "--version" itself instead of alarming.
    const std::string argument = Scrambled(loop.name);
    if (argument == "--help" || argument == "--version") {
        throw AdminError(shown + " kann dem Sender nicht übergeben werden (er hielte ihn für " +
                         argument + "); bitte einen anderen Namen wählen.");
    }
    if (loop.tones.size() > kMaxTones) {
        throw AdminError(shown + " has " + std::to_string(loop.tones.size()) +
                         " tones; at most 10 are possible.");
    }
    for (std::size_t i = 0; i < loop.tones.size(); ++i) {
        const AdminTone& tone = loop.tones[i];
        const std::string where = shown + ", tone " + std::to_string(i + 1);
        if (tone.frequency <= 0) throw AdminError(where + ": the frequency must be positive.");
        if (tone.altFrequency && *tone.altFrequency <= 0) {
            throw AdminError(where + ": the alternative frequency must be positive.");
        }
    }
    // The monitor hands the scrambled name to the sender as a C string: a byte that scrambles
    // to 0 would cut it short and the sender would alarm nobody.
    for (std::size_t i = 0; i < loop.name.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(loop.name[i]);
        if ((byte + DigitTable(static_cast<int>(i % kDigitTableSize))) % 256 == 0) {
            throw AdminError(shown + ": the character '" + Cp1252ToUtf8(loop.name.substr(i, 1)) +
                             "' at position " + std::to_string(i + 1) +
                             " cannot be passed to the sender; choose another name.");
        }
    }
}

}  // namespace

void ValidateConfig(const AdminConfig& config) {
    const std::int32_t hits = config.detector[2];
    if (hits < 1 || hits > 5) {
        throw AdminError("'hits_per_tone' = " + std::to_string(hits) + " lies outside 1 to 5.");
    }
    for (std::size_t i : {3u, 6u, 9u}) CheckDuration(config.detector[i], kDetectorKeys[i]);
    CheckDuration(config.waitMs, "wait_ms");
    CheckDuration(config.timeoutMs, "timeout_ms");

    if (config.loops.size() > kMaxLoops) {
        throw AdminError("There are " + std::to_string(config.loops.size()) +
                         " loops; at most 999 are possible.");
    }
    std::set<std::string> loopNames;
    for (const AdminLoop& loop : config.loops) {
        CheckLoop(loop);
        if (!loopNames.insert(loop.name).second) {
            throw AdminError("Two loops are named '" + Cp1252ToUtf8(loop.name) + "'.");
        }
    }
    std::set<std::string> groupNames;
    for (const AdminGroup& group : config.groups) {
        CheckName(group.name, "group");
        if (!groupNames.insert(group.name).second) {
            throw AdminError("Two groups are named '" + Cp1252ToUtf8(group.name) + "'.");
        }
    }
}

}  // namespace pagora
