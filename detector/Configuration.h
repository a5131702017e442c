#pragma once
// SMSConfig1.dat: detection settings and alarm loops. The file is one scrambled text of
// "#"-terminated fields: version, ten settings, then per loop its name, its tone count and
// three numbers per tone (frequency, alternative frequency, alternative flag).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "detector/Timestamp.h"

namespace pagora {

// In file order. Defaults apply to settings a (truncated) file does not supply; they are the
// values a fresh installation is configured with, so the detector and the watchdogs never run
// on zeros.
struct DetectorSettings {
    std::int32_t frequencyTolerance = 60;    // Hz, half width of a tone's match window
    std::int32_t minimumFrequency = 300;     // Hz, candidates must lie above
    std::int32_t hitsPerTone = 2;            // 1..5
    std::int32_t sequenceTimeoutMs = 5000;   // from tone 0's last hit
    std::int32_t peaksExamined = 8;          // strongest candidates per loop and block
    std::int32_t magnitudeThreshold = 20;    // candidates must lie above
    std::int32_t holdOffMs = 60000;          // no second alarm of a loop within this time
    std::int32_t cpuHighPercent = 90;        // CPU watchdog arms above
    std::int32_t cpuLowPercent = 30;         // armed watchdog restarts capture below
    std::int32_t restartPeriodMs = 3600000;  // unconditional capture restart

    friend bool operator==(const DetectorSettings&, const DetectorSettings&) = default;
};

inline constexpr int kMaxTonesPerLoop = 10;
inline constexpr int kMaxLoops = 999;
inline constexpr int kHitFlags = 5;

struct ToneEntry {
    std::int32_t frequency = 0;     // Hz
    std::int32_t altFrequency = 0;  // Hz
    bool hasAlt = false;
    // Detector progress.
    Timestamp lastHit = Timestamp::MakeNull();
    std::array<bool, kHitFlags> hits{};
};

struct LoopEntry {
    std::array<ToneEntry, kMaxTonesPerLoop> tones{};
    std::int32_t toneCount = 0;  // 0..10
    std::string name;            // Windows-1252 bytes, compared byte for byte
    // Detector progress.
    Timestamp lastAlarm = Timestamp::MakeNull();
    bool inHoldOff = false;
};

// Whether two loops listen for the same sequence (count, frequencies, alternatives); the
// detector's progress is left out.
bool SameTones(const LoopEntry& a, const LoopEntry& b);

struct Configuration {
    DetectorSettings settings;
    std::vector<LoopEntry> loops;  // at most kMaxLoops, in file order
    int version = 0;
};

enum class ConfigurationProblem {
    None,
    // Version 0 or no number, or a text longer than the scrambler can carry.
    Damaged,
    // Any version other than 0 and kFormatVersion.
    UnknownVersion,
};

struct ConfigurationResult {
    Configuration configuration;
    ConfigurationProblem problem = ConfigurationProblem::None;
    // Limits applied while loading (loops beyond kMaxLoops ignored, tone counts cut to
    // kMaxTonesPerLoop, HitsPerTone clamped into 1..5), one English sentence each,
    // for pagora-admin to show. The monitor loads such a file all the same.
    std::vector<std::string> notes;
};

// Parses an unscrambled text up to its first NUL byte.
ConfigurationResult ParseConfigurationText(std::string_view plainText);

// The file's bytes as the original platform's text mode delivers them: CR LF becomes LF and
// the byte 0x1A ends the text.
std::string ReadTextMode(std::string_view rawBytes);

// The whole way from the raw bytes of SMSConfig1.dat to the configuration: text mode, copy up
// to the first NUL, refusal of texts beyond the scrambler's limit, unscrambling, parsing.
ConfigurationResult DecodeConfigurationFile(std::string_view rawBytes);

// Captions and texts of the loader's messages (UTF-8).
inline constexpr const char* kConfigurationCaption = "Fehler";
inline constexpr const char* kUnknownFormatCaption = "Unbekanntes Format";
inline constexpr const char* kAlreadyRunningMessage = "'Zelvano Pagora' ist bereits gestartet";
inline constexpr const char* kNotConfiguredMessage =
    "'Zelvano Pagora' ist noch nicht korrekt für den Betrieb konfiguriert.\n\nGrund: Kann "
    "Konfigurationsdatei von 'Zelvano' für 'Zelvano Pagora' nicht finden.\nBitte schreiben Sie "
    "die Konfiguration mit 'pagora-admin write-config'.";
inline constexpr const char* kDamagedConfigurationMessage =
    "'Zelvano Pagora' hat einen Fehler in der Konfigurationsdatei festgestellt.\nBitte schreiben "
    "Sie die Konfiguration mit 'pagora-admin write-config' neu.";
// The message about a file of another version, with the home page filled in.
std::string UnknownFormatMessage();

// Caption and text of a loading problem (problem must not be None).
const char* ProblemCaption(ConfigurationProblem problem);
std::string ProblemMessage(ConfigurationProblem problem);

}  // namespace pagora
