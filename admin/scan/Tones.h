#pragma once
// Test tones: a loop's alarm as the radio network sends it, for checking a receiver chain.

#include <cstdint>
#include <string>
#include <vector>

#include "admin/base/AdminError.h"
#include "admin/config/AdminConfig.h"

namespace pagora {

inline constexpr int kToneRate = 44100;
inline constexpr int kToneMs = 70;
inline constexpr int kToneSilenceMs = 600;

// 600 ms of silence, then `repeat` times the code (70 ms per tone) followed by 600 ms of
// silence; 16-bit samples at 44100 Hz, peak -6 dBFS. A tone equal to the one before it is sent
// on its alternative frequency where it has one (the repeat tone).
std::vector<std::int16_t> SynthesizeAlarm(const std::vector<AdminTone>& tones, int repeat);

// How long a siren's double tone sounds after its call.
inline constexpr int kDoubleToneMs = 5000;

// The double tone of a siren after the call: `samples` (an alarm as SynthesizeAlarm makes it,
// ending in silence) followed by both tones at once for kDoubleToneMs, peak -6 dBFS, and
// silence.
void AppendDoubleTone(std::vector<std::int16_t>& samples, int firstHz, int secondHz);

// The frequencies actually sent for one code, repeat tones applied.
std::vector<std::int32_t> SentFrequencies(const std::vector<AdminTone>& tones);

// Writes 16-bit mono WAV at 44100 Hz via a temporary file beside `path`. Throws AdminError.
void WriteWav(const std::string& path, const std::vector<std::int16_t>& samples);

// The tones of loop `name` (Windows-1252) in the SMSConfig1.dat of `dir`. Throws AdminError.
std::vector<AdminTone> LoopTones(const std::string& dir, const std::string& name);

}  // namespace pagora
