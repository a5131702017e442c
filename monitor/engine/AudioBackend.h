#pragma once
// The seam below the capture ring: a capture device that fills caller-owned buffers in the order
// they were queued and marks each done. ALSA implements it for the monitor; tests use a fake.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace pagora {

class AutoResetEvent;

struct PcmFormat {
    int sampleRate = 44100;
    int channels = 1;
    int bitsPerSample = 16;
};

// One ring buffer as the device sees it. The device owns a queued buffer until it sets `done`
// (release); the reader looks at the data only after seeing `done` (acquire).
struct CaptureBuffer {
    unsigned char* data = nullptr;
    int length = 0;
    std::atomic<int> recorded{0};
    std::atomic<bool> done{false};
    std::atomic<bool> queued{false};
};

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    // Appends the buffer to the device's queue; clears `done` and `recorded` first.
    virtual void Add(CaptureBuffer& buffer) = 0;
    // Starts capturing into the queued buffers. False when the device refused.
    virtual bool Begin() = 0;
    // Ends capturing; every buffer still queued is marked done (with what it holds) and the
    // event is set.
    virtual void Reset() = 0;
    // 0 when closed; a negative errno otherwise.
    virtual int Close() = 0;
    // Frames captured while no buffer was queued, thrown away.
    virtual std::uint64_t DiscardedFrames() const { return 0; }
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // Whether the capture device takes this PCM format, without keeping it open.
    virtual bool SupportsFormat(const PcmFormat& format) = 0;
    // 0 and the open device, or a negative errno (-EBUSY: another program holds the device).
    // The device sets `notify` once per completed buffer.
    virtual int Open(const PcmFormat& format, AutoResetEvent& notify,
                     std::unique_ptr<CaptureDevice>& device) = 0;
    // Readable text for an error code of Open.
    virtual std::string ErrorText(int code) = 0;
    // Whether a capture device can be opened at all (any format).
    virtual bool DeviceExists() = 0;
};

// The sound-card checks of the controller.
// Format bits as the controller reads them: 0x1 11025 Hz mono 8 bit, 0x2 stereo 8, 0x4 mono 16,
// 0x8 stereo 16; the same four bits shifted by 4 for 22050 Hz and by 8 for 44100 Hz.
std::uint32_t CaptureFormatBits(AudioBackend& backend);

// The monitor's back end: ALSA capture from the PCM of the installation's settings (default
// "default"). Lives as long as the process.
AudioBackend& DefaultAudioBackend();
// Names the PCM that the default back end opens from now on.
void SetDefaultAudioDevice(const std::string& pcmName);

}  // namespace pagora
