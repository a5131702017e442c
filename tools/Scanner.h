#pragma once
// Offline scan: the detector run over a recording exactly as the monitor runs it at its
// start-up capture settings, with the file's sample clock as its time.

#include <cstdint>
#include <functional>
#include <string>

#include "monitor/core/Configuration.h"
#include "monitor/core/DetectorPorts.h"
#include "tools/AudioInput.h"

namespace pagora {

inline constexpr int kScanRate = 44100;
inline constexpr int kScanHop = 1472;
inline constexpr int kScanPoints = 2048;
// Height of the monitor's spectrogram canvas; it bounds the analysed band.
inline constexpr int kScanHeight = 216;

struct ScanAlarm {
    std::int64_t milliseconds = 0;  // end of the raising block, rounded
    std::string name;               // Windows-1252
};

// "<seconds>.<milliseconds> ALARMIERUNG: <name>" with the name in UTF-8.
std::string FormatScanAlarm(const ScanAlarm& alarm);

// What ALSA and PulseAudio deliver in 8-bit capture for a sample scaled to -1 .. 1: the 16-bit
// sample s as the byte (s >> 8) + 128.
unsigned char SoundCardByte(float sample);

// End of block `block` (1-based) in milliseconds, rounded to the nearest.
std::int64_t BlockEndMilliseconds(std::int64_t block);

// Converts the input to what the sound card would deliver (channels averaged, 44100 Hz, 16 bits,
// then the byte (s >> 8) + 128), feeds it hop by hop to the detector and reports every alarm as
// it is raised. A trailing part shorter than a hop is ignored. Returns the number of blocks.
// Throws AdminError when the input cannot be read or converted.
std::int64_t ScanRecording(AudioInput& input, const Configuration& configuration,
                           SpectrogramPainter& painter,
                           const std::function<void(const ScanAlarm&)>& onAlarm);

}  // namespace pagora
