/*
 * Keeps a capture device supplied with buffers cut from one block and gives the reader cursors
 * over the finished ones. Start settles the format, opens the device, queues buffers and begins
 * capture; the reader then repeats IsDone, a cursor and Requeue until Stop. mOpenStatus steers the
 * teardown: 0 while a device is open, a negative errno after a failed open, kCaptureRingClosed
 * before the first Start and after a close.
 */
#include "monitor/engine/CaptureRing.h"

#include <cerrno>

#include "monitor/engine/WorkerThread.h"

namespace pagora {

namespace {

// The caption operators know from the message boxes and the journal.
constexpr const char* kCaption = "Recorder";
constexpr const char* kNoFormatText = "Fehler: Ihre Soundkarte unterstützt kein WAV-Format";
constexpr const char* kBusyText =
    "Fehler: Ihre Soundkarte wird zur Zeit von einer anderen Anwendung verwendet.\n"
    "Beenden Sie diese Anwendung und starten Sie Zelvano Pagora erneut.";
constexpr std::size_t kErrorTextLimit = 164;

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
std::string Shortened(std::string text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    // text[end] is the first byte dropped. If a two-byte character fills bytes 163 and 164 and the
    // limit is 164, end moves back to 163 and the whole character goes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
}

// 8 bits of a 16-bit sample the way the sound server narrows it (the high byte, offset to
// unsigned), so the detector hears exactly what an 8-bit device gives it.
unsigned char Narrowed(int sample) { return static_cast<unsigned char>((sample >> 8) + 128); }

int WidthAtDevice(int bitsPerSample) { return bitsPerSample == 8 ? 16 : bitsPerSample; }

}  // namespace

// The block is sized for the wider device samples, so Start can fall back to 8 bits without
// reallocating: 1472 mono samples take 2944 bytes per buffer at 16 bits and 1472 at 8.
CaptureRing::CaptureRing(AudioBackend& backend, int bufferSamples, int sampleRate, int channels,
                         int bitsPerSample)
    : mBackend(backend),
      mSampleRate(sampleRate),
      mBufferSamples(bufferSamples),
      mChannels(channels),
      mBitsPerSample(bitsPerSample),
      mDeviceBits(WidthAtDevice(bitsPerSample)),
      mBytesPerFrame(channels * mDeviceBits / 8),
      mBufferBytes(bufferSamples * mBytesPerFrame),
      mDataBlock(static_cast<std::size_t>(kCaptureRingBuffers) *
                 static_cast<std::size_t>(mBufferBytes)) {}

CaptureRing::~CaptureRing() {
    mRunning = false;
    ResetAndClose();
    if (mDevice) {
        // The close failed once; one more try before the device object goes.
        ResetAndClose();
    }
    // Must happen here: mHeaders and mDataBlock are declared after mDevice and would be destroyed
    // before it, while the device may still hold pointers to them.
    mDevice.reset();
}

bool CaptureRing::Start(AutoResetEvent& event) {
    mMessage.reset();
    PcmFormat format{mSampleRate, mChannels, WidthAtDevice(mBitsPerSample)};
    if (format.bitsPerSample != mBitsPerSample && !mBackend.SupportsFormat(format)) {
        format.bitsPerSample = mBitsPerSample;  // a device without 16 bits: its own 8 bits
    }
    // The ALSA back end also answers true when it cannot open the device, so a busy one gets past
    // this check and is reported by Open below.
    if (!mBackend.SupportsFormat(format)) {
        mMessage = CaptureRingMessage{kCaption, kNoFormatText};
        return false;
    }
    mDeviceBits = format.bitsPerSample;
    mBytesPerFrame = mChannels * mDeviceBits / 8;
    mBufferBytes = mBufferSamples * mBytesPerFrame;
    std::unique_ptr<CaptureDevice> device;
    mOpenStatus = mBackend.Open(format, event, device);
    if (mOpenStatus != 0 || !device) {
        if (mOpenStatus == 0) {
            // ResetAndClose takes status 0 to mean an open device, so success without a device
            // becomes an error.
            mOpenStatus = -ENODEV;
        }
        const std::string text = mOpenStatus == -EBUSY
                                     ? kBusyText
                                     : Shortened(mBackend.ErrorText(mOpenStatus), kErrorTextLimit);
        mMessage = CaptureRingMessage{kCaption, text};
        return false;
    }
    mDevice = std::move(device);
    for (int i = 0; i < kCaptureRingBuffers - 1; ++i) {
        QueueBuffer(i);
    }
    // Buffer 7 is queued by the first Requeue.
    mHeaders[kCaptureRingBuffers - 1].done.store(false, std::memory_order_relaxed);
    mRunning = true;
    mCurrent = 0;
    mDevice->Begin();
    return true;
}

bool CaptureRing::Requeue() {
    // Queues the buffer before the one just read, which itself stays untouched until the next
    // call. From Current 0 the first call queues 7 and moves to 1, the second queues 0 and moves
    // to 2, so the device gets the buffers in ring order.
    const int previous = mCurrent == 0 ? kCaptureRingBuffers - 1 : mCurrent - 1;
    mCurrent = mCurrent == kCaptureRingBuffers - 1 ? 0 : mCurrent + 1;
    QueueBuffer(previous);
    return true;
}

void CaptureRing::Stop() {
    mRunning = false;
    ResetAndClose();
}

std::optional<CaptureRingMessage> CaptureRing::TakeMessage() {
    std::optional<CaptureRingMessage> message;
    message.swap(mMessage);
    return message;
}

bool CaptureRing::IsDone(int index) const {
    const CaptureBuffer& header = mHeaders[static_cast<std::size_t>(index)];
    // A Reset also marks queued buffers done, so a done buffer may be only partly filled;
    // `recorded` holds the byte count.
    return header.done.load(std::memory_order_acquire) &&
           !header.queued.load(std::memory_order_acquire);
}

const unsigned char* CaptureRing::BufferData(int index) const {
    return mDataBlock.data() +
           static_cast<std::size_t>(index) * static_cast<std::size_t>(mBufferBytes);
}

SampleCursor CaptureRing::CursorAtCurrent() {
    if (mDeviceBits == mBitsPerSample) {
        return SampleCursor{BufferData(mCurrent), Reader(), 0, mBufferSamples};
    }
    const unsigned char* wide = BufferData(mCurrent);
    const std::size_t count = static_cast<std::size_t>(mBufferSamples) * mChannels;
    mNarrow.resize(count);  // allocates once
    for (std::size_t i = 0; i < count; ++i) {
        // -32768 becomes 0, silence 128 and 32767 becomes 255. The next call overwrites mNarrow,
        // and with it what an earlier cursor points to.
        mNarrow[i] = Narrowed(ReadSample16(wide, static_cast<int>(i)));
    }
    return SampleCursor{mNarrow.data(), Reader(), 0, mBufferSamples};
}

SampleCursor CaptureRing::DeviceCursorAtCurrent() const {
    // Reader() would be wrong here: in an 8-bit ring it reads single bytes, while the device may
    // have delivered 16-bit samples.
    return SampleCursor{BufferData(mCurrent), mDeviceBits == 8 ? &ReadSample8 : &ReadSample16, 0,
                        mBufferSamples};
}

void CaptureRing::QueueBuffer(int index) {
    CaptureBuffer& header = mHeaders[static_cast<std::size_t>(index)];
    // Set on each queueing, because Start may change mBufferBytes and with it where each buffer
    // begins.
    header.data = mDataBlock.data() +
                  static_cast<std::size_t>(index) * static_cast<std::size_t>(mBufferBytes);
    header.length = mBufferBytes;
    if (mDevice) {
        mDevice->Add(header);
    }
}

void CaptureRing::ResetAndClose() {
    if (mOpenStatus != 0 || !mDevice) {
        return;
    }
    mDevice->Reset();
    // Read after Reset, which ends capturing, so the count is final. If Close fails, device and
    // status stay as they are: the next call tries again, and the frames are not added twice.
    const std::uint64_t discarded = mDevice->DiscardedFrames();
    if (mDevice->Close() == 0) {
        mDiscardedBefore += discarded;
        mDevice.reset();
        mOpenStatus = kCaptureRingClosed;
    }
}

std::uint64_t CaptureRing::DiscardedFrames() const {
    return mDiscardedBefore + (mDevice ? mDevice->DiscardedFrames() : 0);
}

std::unique_ptr<CaptureRing> MakeCaptureRing(AudioBackend& backend, int bits, int bufferSamples,
                                             int sampleRate) {
    if (bits == 8) {
        return std::make_unique<CaptureRing8>(backend, bufferSamples, sampleRate);
    }
    return std::make_unique<CaptureRing16>(backend, bufferSamples, sampleRate);
}

}  // namespace pagora
