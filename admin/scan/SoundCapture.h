#pragma once
// Live sound for pagora-admin: ALSA capture, mono 16-bit 44100 Hz, from the device the monitor
// uses. Through a sound server (pulse, pipewire) it runs alongside a running monitor.

#include <cstdint>
#include <string>
#include <vector>

struct _snd_pcm;

namespace pagora {

inline constexpr int kCaptureRate = 44100;

// The setting (LoadSystemSettings has applied PAGORA_AUDIO_DEVICE to it), else "default".
std::string CaptureDeviceName(const std::string& setting = {});

class SoundCapture {
public:
    SoundCapture() = default;
    ~SoundCapture();
    SoundCapture(const SoundCapture&) = delete;
    SoundCapture& operator=(const SoundCapture&) = delete;

    // Empty on success, else a German reason (busy, missing, the system's text).
    std::string Open(const std::string& device);
    // Waits up to timeoutMs for samples and appends what came; false on a capture error, with a
    // German reason in error.
    bool Read(std::vector<std::int16_t>& samples, int timeoutMs, std::string& error);

private:
    _snd_pcm* mPcm = nullptr;
};

// Level of 16-bit samples.
struct SoundLevel {
    double rmsDbfs = -200.0;  // -200 for digital silence
    double peakDbfs = -200.0;
    bool clipped = false;  // a sample at full scale
};
SoundLevel MeasureLevel(const std::int16_t* samples, std::size_t count);

// Below this the detector misses tones of a quiet receiver; the operator should turn it up.
inline constexpr double kQuietDbfs = -26.0;

}  // namespace pagora
