/*
 * Records live mono sound through an ALSA handle and measures the loudness of samples. Open
 * configures and starts the handle, Read then waits and appends what has arrived to the caller's
 * vector, and the destructor closes it. The handle is null after a failed Open, which Read reports
 * as an error and the destructor skips.
 */
#include "admin/scan/SoundCapture.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cmath>

namespace pagora {

std::string CaptureDeviceName(const std::string& setting) {
    return setting.empty() ? "default" : setting;
}

SoundCapture::~SoundCapture() {
    if (mPcm != nullptr) snd_pcm_close(mPcm);
}

std::string SoundCapture::Open(const std::string& device) {
    // Non-blocking mode makes a busy device fail at once with EBUSY and lets Read drain the buffer
    // until EAGAIN instead of hanging.
    int result = snd_pcm_open(&mPcm, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (result < 0) {
        mPcm = nullptr;
        if (result == -EBUSY) return "belegt: ein anderes Programm nimmt bereits von ihm auf";
        if (result == -ENOENT || result == -ENODEV) return "gibt es nicht";
        return std::string("kann nicht geöffnet werden: ") + snd_strerror(result);
    }
    // 0.2 s of latency: small enough for a level each second, large enough for a busy machine.
    result = snd_pcm_set_params(mPcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                kCaptureRate, 1, 200000);
    if (result < 0) {
        snd_pcm_close(mPcm);
        mPcm = nullptr;
        return std::string("nimmt nicht mono mit 16 Bit und 44100 Hz auf: ") + snd_strerror(result);
    }
    // Read waits before its first read, so the stream must already be running for samples to
    // arrive.
    snd_pcm_start(mPcm);
    return {};
}

bool SoundCapture::Read(std::vector<std::int16_t>& samples, int timeoutMs, std::string& error) {
    if (mPcm == nullptr) {
        error = "nicht geöffnet";
        return false;
    }
    const int waited = snd_pcm_wait(mPcm, timeoutMs);
    if (waited < 0) {
        if (snd_pcm_recover(mPcm, waited, 1) == 0) return true;  // an overrun costs samples only
        error = snd_strerror(waited);
        return false;
    }
    std::int16_t buffer[4096];
    // A device without a clock of its own (null) delivers without end: one pass reads at most
    // a tenth of a second.
    for (std::size_t taken = 0; taken < kCaptureRate / 10;) {
        const snd_pcm_sframes_t frames = snd_pcm_readi(mPcm, buffer, 4096);
        // Nothing more is waiting, as after a timed-out wait: this is success, possibly with
        // nothing appended.
        if (frames == -EAGAIN || frames == 0) return true;
        if (frames < 0) {
            if (snd_pcm_recover(mPcm, static_cast<int>(frames), 1) == 0) return true;
            error = snd_strerror(static_cast<int>(frames));
            return false;
        }
        samples.insert(samples.end(), buffer, buffer + frames);
        taken += static_cast<std::size_t>(frames);
    }
    return true;
}

SoundLevel MeasureLevel(const std::int16_t* samples, std::size_t count) {
    SoundLevel level;
    double sum = 0.0;
    int peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int magnitude = std::abs(static_cast<int>(samples[i]));
        peak = magnitude > peak ? magnitude : peak;
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    // Silence or no samples keep the -200 defaults, avoiding a division by zero and the logarithm
    // of zero.
    if (count == 0 || peak == 0) return level;
    // Samples alternating between 16384 and -16384 have an RMS of half full scale, so both levels
    // are about -6.02 dBFS.
    level.rmsDbfs = 20.0 * std::log10(std::sqrt(sum / static_cast<double>(count)) / 32768.0);
    level.peakDbfs = 20.0 * std::log10(peak / 32768.0);
    level.clipped = peak >= 32767;
    return level;
}

}  // namespace pagora
