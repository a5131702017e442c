#pragma once
// Mono PCM capture into a ring of eight buffers of which seven are queued at the device. The
// worker reads the buffer at Current once it is done and hands the one before back (Requeue).
// The 8-bit variant still asks the device for 16 bits where it has them and narrows each buffer
// itself for the detector: the level and the recording are judged on the finer samples, which
// faint hiss does not lift to a 64th of full scale.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detector/SpectrumTransform.h"
#include "monitor/engine/AudioBackend.h"

namespace pagora {

class AutoResetEvent;

inline constexpr int kCaptureRingBuffers = 8;
inline constexpr int kCaptureRingClosed = 2;

// A message of a failed Start, shown by the caller once it holds no lock.
struct CaptureRingMessage {
    std::string caption;
    std::string text;  // UTF-8
};

class CaptureRing {
public:
    CaptureRing(AudioBackend& backend, int bufferSamples, int sampleRate, int channels,
                int bitsPerSample);
    virtual ~CaptureRing();
    CaptureRing(const CaptureRing&) = delete;
    CaptureRing& operator=(const CaptureRing&) = delete;

    // Opens the device, queues buffers 0-6 and starts. On failure the message is kept for
    // TakeMessage and nothing is shown here.
    bool Start(AutoResetEvent& event);
    bool Requeue();
    void Stop();
    std::optional<CaptureRingMessage> TakeMessage();

    // How the detector reads a sample (ReadSample8 or ReadSample16).
    virtual SampleReader Reader() const = 0;
    int ReadSample(const unsigned char* buffer, int position) const {
        return Reader()(buffer, position);
    }

    bool IsDone(int index) const;
    // The device's buffer, at the device's width.
    const unsigned char* BufferData(int index) const;
    // The buffer at Current at the detector's width (narrowed here when the device is wider).
    SampleCursor CursorAtCurrent();
    // The same buffer at the device's width.
    SampleCursor DeviceCursorAtCurrent() const;

    bool Running() const { return mRunning; }
    int OpenStatus() const { return mOpenStatus; }
    int SampleRate() const { return mSampleRate; }
    int BufferSamples() const { return mBufferSamples; }
    int Channels() const { return mChannels; }
    int BitsPerSample() const { return mBitsPerSample; }
    // The width the device delivers: 16 for an 8-bit ring unless the device lacks it.
    int DeviceBits() const { return mDeviceBits; }
    int BytesPerFrame() const { return mBytesPerFrame; }
    int BufferBytes() const { return mBufferBytes; }
    int Current() const { return mCurrent; }
    std::size_t DataBlockBytes() const { return mDataBlock.size(); }
    // Frames the device threw away because the reader was behind, since construction.
    std::uint64_t DiscardedFrames() const;

private:
    void QueueBuffer(int index);
    void ResetAndClose();

    AudioBackend& mBackend;
    std::unique_ptr<CaptureDevice> mDevice;
    bool mRunning = false;
    int mOpenStatus = kCaptureRingClosed;
    int mSampleRate;
    int mBufferSamples;
    int mChannels;
    int mBitsPerSample;
    int mDeviceBits;
    int mBytesPerFrame;
    int mBufferBytes;
    int mCurrent = 0;
    std::vector<unsigned char> mDataBlock;
    std::vector<unsigned char> mNarrow;  // the buffer at Current at 8 bits, for the detector
    std::array<CaptureBuffer, kCaptureRingBuffers> mHeaders;
    std::optional<CaptureRingMessage> mMessage;
    std::uint64_t mDiscardedBefore = 0;  // of devices already closed
};

class CaptureRing8 final : public CaptureRing {
public:
    CaptureRing8(AudioBackend& backend, int bufferSamples, int sampleRate, int channels = 1)
        : CaptureRing(backend, bufferSamples, sampleRate, channels, 8) {}
    SampleReader Reader() const override { return &ReadSample8; }
};

class CaptureRing16 final : public CaptureRing {
public:
    CaptureRing16(AudioBackend& backend, int bufferSamples, int sampleRate, int channels = 1)
        : CaptureRing(backend, bufferSamples, sampleRate, channels, 16) {}
    SampleReader Reader() const override { return &ReadSample16; }
};

// CaptureRing8 for 8 bits, CaptureRing16 for any other value; mono; not started.
std::unique_ptr<CaptureRing> MakeCaptureRing(AudioBackend& backend, int bits, int bufferSamples,
                                             int sampleRate);

}  // namespace pagora
