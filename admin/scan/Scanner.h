#pragma once
// Offline scan: the detector run over a recording exactly as the monitor runs it at its
// start-up capture settings, with the file's sample clock as its time.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "admin/scan/AudioInput.h"
#include "detector/Configuration.h"
#include "detector/DetectorPorts.h"
#include "detector/SpectrumTransform.h"

namespace pagora {

inline constexpr int kScanRate = 44100;
inline constexpr int kScanHop = 1472;
inline constexpr int kScanPoints = 2048;
// Full scale of the samples the scan's transform holds: the monitor's 8-bit capture.
inline constexpr double kScanFullScale = 8192.0;

struct ScanAlarm {
    std::int64_t milliseconds = 0;  // end of the raising block, rounded
    std::string name;               // Windows-1252
};

// "<seconds>.<milliseconds> ALARMIERUNG: <name>" with the name in UTF-8.
std::string FormatScanAlarm(const ScanAlarm& alarm);

// What ALSA and PulseAudio deliver in 16-bit capture for a sample scaled to -1 .. 1: rounded
// half away from zero and clipped (NaN as the most negative). Scaling by 32768 and adding the
// half are exact in double, so the truncating conversion does the rounding without a library
// call.
inline std::int16_t SoundCardSample(float sample) {
    double scaled = sample * 32768.0;
    scaled = scaled >= -32768.0 ? scaled : -32768.0;
    scaled = scaled <= 32767.0 ? scaled : 32767.0;
    return static_cast<std::int16_t>(static_cast<int>(scaled + std::copysign(0.5, scaled)));
}

// The same in 8-bit capture: the 16-bit sample s as the byte (s >> 8) + 128.
inline unsigned char SoundCardByte(float sample) {
    return static_cast<unsigned char>((SoundCardSample(sample) >> 8) + 128);
}

// Up to this many channels, the integer mean below equals the float one of the other path
// (which is exact below 256 channels, and its rounding never reaches a half-way point).
inline constexpr int kExactMeanChannels = 255;

// The mean of one frame of 16-bit samples, rounded half away from zero, exactly as
// SoundCardSample(float) gives it for the float mean of up to kExactMeanChannels channels.
inline std::int16_t SoundCardSample(const std::int16_t* frame, int channels) {
    int sum = 0;
    for (int c = 0; c < channels; ++c) sum += frame[c];
    const int magnitude = ((sum < 0 ? -sum : sum) * 2 + channels) / (2 * channels);
    return static_cast<std::int16_t>(sum < 0 ? -magnitude : magnitude);
}

// Its byte in 8-bit capture.
inline unsigned char SoundCardByte(const std::int16_t* frame, int channels) {
    return static_cast<unsigned char>((SoundCardSample(frame, channels) >> 8) + 128);
}

// End of block `block` (1-based) in milliseconds, rounded to the nearest.
std::int64_t BlockEndMilliseconds(std::int64_t block);

// Converts the input to what the sound card would deliver (channels averaged, 44100 Hz, 16 bits,
// then the byte (s >> 8) + 128), feeds it hop by hop to the detector and reports every alarm as
// it is raised. A trailing part shorter than a hop is ignored. Returns the number of blocks.
// `onSamples`, when given, sees every 16-bit sample the bytes are made of, in order, each
// before the detector runs on the block it completes. Throws AdminError when the input cannot
// be read or converted.
// `onBlock`, when given, sees each block's transform after the detector (and its alarms), with
// the block's end in milliseconds.
using ScanSampleTap = std::function<void(const std::int16_t* samples, std::size_t count)>;
using ScanBlockTap = std::function<void(const SpectrumTransform& transform, std::int64_t endMs)>;
std::int64_t ScanRecording(AudioInput& input, const Configuration& configuration,
                           SpectrogramPainter& painter,
                           const std::function<void(const ScanAlarm&)>& onAlarm,
                           const ScanSampleTap& onSamples = {}, const ScanBlockTap& onBlock = {});

}  // namespace pagora
