/*
 * Reads recordings as interleaved frames, either from a file through libsndfile or from a WAV byte
 * stream parsed here, and turns both into 16-bit mono at a requested rate. OpenAudioFile and
 * OpenWavStream return an AudioInput, and MonoPcm16 pulls from it on each read, so the input has
 * to outlive the reader. Samples of at most 16 bits that already have the right rate stay integers
 * all the way; others pass through float, and through libsamplerate when the rate differs.
 * Unreadable input and failed conversions end in an AdminError with a German message.
 */
#include "admin/scan/AudioInput.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "admin/base/AdminError.h"
#include "admin/base/FileIo.h"

namespace pagora {

namespace {

// Owns the SNDFILE handle from construction on and closes it in the destructor.
class SndfileInput final : public AudioInput {
public:
    SndfileInput(SNDFILE* file, const SF_INFO& info, std::string path)
        : mFile(file), mInfo(info), mPath(std::move(path)) {}
    ~SndfileInput() override { sf_close(mFile); }
    int Channels() const override { return mInfo.channels; }
    int SampleRate() const override { return mInfo.samplerate; }
    // Counts in frames, not samples: the buffer needs room for frames times Channels() values.
    std::size_t Read(float* interleaved, std::size_t frames) override {
        return Checked(sf_readf_float(mFile, interleaved, static_cast<sf_count_t>(frames)));
    }
    // True for 8-bit encodings too, since they fit into 16 bits without loss. The mask removes the
    // container type and byte order, which share the format field.
    bool IsPcm16() const override {
        const int encoding = mInfo.format & SF_FORMAT_SUBMASK;
        return encoding == SF_FORMAT_PCM_16 || encoding == SF_FORMAT_PCM_S8 ||
               encoding == SF_FORMAT_PCM_U8;
    }
    std::size_t ReadPcm16(std::int16_t* interleaved, std::size_t frames) override {
        return Checked(sf_readf_short(mFile, interleaved, static_cast<sf_count_t>(frames)));
    }

private:
    std::size_t Checked(sf_count_t frames) {
        // A short count alone does not tell the end of the file from a failure, so libsndfile's
        // error state is asked after each read.
        if (frames < 0 || sf_error(mFile) != SF_ERR_NO_ERROR) {
            throw AdminError(mPath + " kann nicht gelesen werden: " + sf_strerror(mFile) + ".");
        }
        return static_cast<std::size_t>(frames);
    }

    SNDFILE* mFile;
    SF_INFO mInfo;
    std::string mPath;
};

// The values are the format tags as they stand in the WAV header. Extensible means that the real
// tag comes later in the same chunk.
enum class WavFormat { Pcm = 1, Float = 3, Extensible = 0xFFFE };

// A recorder writing into a pipe cannot go back to fill in the data length, and a day's
// recording passes what the 32-bit length can count: the data chunk runs to the end of the
// stream.
class WavStream final : public AudioInput {
public:
    // The descriptor is only borrowed: nothing in the class closes it, and it has to stay open as
    // long as frames are read.
    WavStream(int fd, std::string name) : mFd(fd), mName(std::move(name)) {}

    // Has to run once before any frames are read. It walks the chunks up to "data" and stops right
    // behind that chunk's header, so the next byte of the stream is the first sample. The length
    // in the RIFF header is not used.
    void ReadHeader() {
        unsigned char riff[12];
        if (!ReadExactly(riff, sizeof riff) ||
            (std::memcmp(riff, "RIFF", 4) != 0 && std::memcmp(riff, "RF64", 4) != 0) ||
            std::memcmp(riff + 8, "WAVE", 4) != 0) {
            Refuse("beginnt nicht mit einem WAV-Kopf");
        }
        bool haveFormat = false;
        for (;;) {
            unsigned char chunk[8];
            if (!ReadExactly(chunk, sizeof chunk)) Refuse("endet vor ihren Tondaten");
            const std::uint32_t size = Le32(chunk + 4);
            if (std::memcmp(chunk, "data", 4) == 0) break;
            // ParseFormat reads the first 16 bytes without a check, hence the lower limit; the
            // upper one keeps a broken length from allocating up to 4 GB. A "fmt " chunk outside
            // the limits is skipped like an unknown one.
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && size <= 1024) {
                // Chunks are padded to an even length: a size of 17 takes 18 bytes in the stream,
                // and leaving the pad byte unread would shift every chunk after it.
                std::vector<unsigned char> format(size + (size & 1));
                if (!ReadExactly(format.data(), format.size()))
                    Refuse("endet in ihrer Formatangabe");
                ParseFormat(format);
                haveFormat = true;
            } else if (!Skip(static_cast<std::uint64_t>(size) + (size & 1))) {
                Refuse("endet vor ihren Tondaten");
            }
        }
        if (!haveFormat) Refuse("hat vor ihren Tondaten keine Formatangabe");
    }

    int Channels() const override { return mChannels; }
    int SampleRate() const override { return mRate; }

    std::size_t Read(float* interleaved, std::size_t frames) override {
        const std::size_t whole = ReadFrames(frames);
        for (std::size_t i = 0; i < whole * mChannels; ++i) {
            interleaved[i] = Sample(mRaw.data() + i * mBytesPerSample);
        }
        return whole;
    }

    bool IsPcm16() const override { return !mIsFloat && mBytesPerSample <= 2; }

    std::size_t ReadPcm16(std::int16_t* interleaved, std::size_t frames) override {
        // A logic_error, not an AdminError: the caller failed to ask IsPcm16 first, and the
        // recording is not to blame.
        if (!IsPcm16()) throw std::logic_error("ReadPcm16 on samples wider than 16 bits");
        const std::size_t whole = ReadFrames(frames);
        const unsigned char* p = mRaw.data();
        if (mBytesPerSample == 1) {
            for (std::size_t i = 0; i < whole * mChannels; ++i) {
                // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -32768, 128
                // becomes 0 and 255 becomes 32512.
                interleaved[i] = static_cast<std::int16_t>((p[i] - 128) * 256);
            }
        } else {
            for (std::size_t i = 0; i < whole * mChannels; ++i) {
                interleaved[i] = static_cast<std::int16_t>(Le16(p + 2 * i));
            }
        }
        return whole;
    }

private:
    // Reads up to `frames` whole frames into the front of raw_ and returns their number; a
    // partial frame at the end waits in pending_ for the next call.
    std::size_t ReadFrames(std::size_t frames) {
        const std::size_t frameBytes = static_cast<std::size_t>(mBytesPerSample) * mChannels;
        mRaw.resize(frames * frameBytes);
        std::size_t have = mPending.size();
        // The rest of the previous call goes to the front, so the frame that was cut there
        // continues with the next bytes read.
        if (have > 0) std::memcpy(mRaw.data(), mPending.data(), have);
        mPending.clear();
        while (have < frameBytes * frames) {
            const ssize_t n = ::read(mFd, mRaw.data() + have, mRaw.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                throw AdminError(mName + " kann nicht gelesen werden: " + ErrnoReason(errno) + ".");
            if (n == 0) break;
            have += static_cast<std::size_t>(n);
            // One whole frame is enough to return. On a live pipe this hands over what has arrived
            // instead of waiting for the full buffer, so callers must expect fewer frames than
            // they asked for; 0 means the end of the stream.
            if (have >= frameBytes) break;
        }
        const std::size_t whole = have / frameBytes;
        // With 16-bit stereo a frame has 4 bytes: after 4098 bytes, 1024 frames are returned and 2
        // bytes wait here. If the stream ends there, those bytes are never delivered.
        mPending.assign(mRaw.begin() + static_cast<std::ptrdiff_t>(whole * frameBytes),
                        mRaw.begin() + static_cast<std::ptrdiff_t>(have));
        return whole;
    }

    [[noreturn]] void Refuse(const std::string& what) const {
        throw AdminError(mName + " " + what + ".");
    }

    static std::uint32_t Le32(const unsigned char* p) {
        // Put together byte by byte, so neither the alignment of p nor the host's byte order
        // matters. The top byte is widened first because a value from 128 up, shifted by 24, does
        // not fit into an int.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    static std::uint16_t Le16(const unsigned char* p) {
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }

    void ParseFormat(const std::vector<unsigned char>& format) {
        unsigned tag = Le16(format.data());
        mChannels = Le16(format.data() + 2);
        mRate = static_cast<int>(Le32(format.data() + 4));
        const int bits = Le16(format.data() + 14);
        // Bytes 24 and 25 are read next, so a shorter chunk keeps its Extensible tag and is
        // refused further down.
        if (tag == static_cast<unsigned>(WavFormat::Extensible) && format.size() >= 26) {
            tag = Le16(format.data() + 24);  // first bytes of the sub-format GUID
        }
        // Has to come before the division by mChannels. A rate too large for an int has turned
        // negative by now and is refused here as well.
        if (mChannels < 1 || mRate < 1) Refuse("hat eine kaputte Formatangabe");
        // The container width counts, not the valid bits: 20-bit audio sits in 3 bytes.
        mBytesPerSample = Le16(format.data() + 12) / mChannels;
        const bool pcm = tag == static_cast<unsigned>(WavFormat::Pcm) && bits >= 8 &&
                         mBytesPerSample >= 1 && mBytesPerSample <= 4;
        // Float samples must fill their container exactly, because Sample knows only the 4-byte
        // and the 8-byte form.
        const bool real = tag == static_cast<unsigned>(WavFormat::Float) &&
                          (bits == 32 || bits == 64) && mBytesPerSample == bits / 8;
        if (!pcm && !real)
            Refuse("hat ein anderes Sampleformat als ganzzahliges PCM oder Gleitkomma");
        mIsFloat = real;
    }

    float Sample(const unsigned char* p) const {
        if (mIsFloat) {
            if (mBytesPerSample == 4) {
                float value;
                // Copied rather than cast, because p may lie at any byte offset in the buffer.
                std::memcpy(&value, p, 4);
                return value;
            }
            double value;
            std::memcpy(&value, p, 8);
            return static_cast<float>(value);
        }
        if (mBytesPerSample == 1) return (p[0] - 128) / 128.0f;
        // Left-justify into 32 bits so every width scales alike.
        std::uint32_t word = 0;
        // With 3 bytes the shifts are 8, 16 and 24 and the lowest byte stays zero: 00 00 40
        // becomes 0x40000000, which the division by 2^31 turns into 0.5. The sign bit lands in bit
        // 31 at every width, so the signed cast below needs no case of its own.
        for (int b = 0; b < mBytesPerSample; ++b)
            word |= static_cast<std::uint32_t>(p[b]) << (8 * (4 - mBytesPerSample + b));
        return static_cast<float>(static_cast<std::int32_t>(word) / 2147483648.0);
    }

    // A pipe may deliver fewer bytes than asked for, so it reads on until the count is full. End
    // of stream and read error both give false, and the bytes taken so far are lost; the header
    // code refuses the stream in either case.
    bool ReadExactly(unsigned char* buffer, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(mFd, buffer + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads and discards instead of seeking, since a pipe cannot seek. The count has 64 bits
    // because a chunk size of 0xFFFFFFFF plus its pad byte would wrap to 0 in 32.
    bool Skip(std::uint64_t count) {
        unsigned char buffer[4096];
        while (count > 0) {
            const std::size_t step =
                count < sizeof buffer ? static_cast<std::size_t>(count) : sizeof buffer;
            if (!ReadExactly(buffer, step)) return false;
            count -= step;
        }
        return true;
    }

    int mFd;
    std::string mName;
    int mChannels = 0;
    int mRate = 0;
    int mBytesPerSample = 2;
    bool mIsFloat = false;
    // The bytes of the latest ReadFrames call, overwritten by the next one.
    std::vector<unsigned char> mRaw;
    // Always shorter than one frame between calls, as it holds the remainder of a division by the
    // frame size.
    std::vector<unsigned char> mPending;
};

constexpr std::size_t kReadFrames = 8192;

// Rounded half away from zero and clipped; NaN as the most negative.
std::int16_t Pcm16Of(float sample) {
    double scaled = sample * 32768.0;
    // Every comparison with NaN is false, so the way this condition is written decides that NaN
    // ends at -32768. It also has to be clipped before the cast, which is undefined for values out
    // of range.
    scaled = scaled >= -32768.0 ? scaled : -32768.0;
    scaled = scaled <= 32767.0 ? scaled : 32767.0;
    // The cast cuts towards zero, so half a step in the direction of the sign rounds: 2.5 becomes
    // 3 and -2.5 becomes -3. At the limits 32767.5 and -32768.5 are cut back to 32767 and -32768.
    return static_cast<std::int16_t>(scaled + std::copysign(0.5, scaled));
}

// Rounds half away from zero like Pcm16Of, on the magnitude because integer division cuts towards
// zero: 3 and 4 give (7 * 2 + 2) / 4 = 4, and -3 and -4 give -4. A single channel comes back
// unchanged, since (2 * s + 1) / 2 is s.
std::int16_t MeanOf(const std::int16_t* frame, int channels) {
    int sum = 0;
    for (int c = 0; c < channels; ++c) sum += frame[c];
    const int magnitude = ((sum < 0 ? -sum : sum) * 2 + channels) / (2 * channels);
    return static_cast<std::int16_t>(sum < 0 ? -magnitude : magnitude);
}

[[noreturn]] void ConversionFailed(int error) {
    throw AdminError(std::string("Die Abtastrate kann nicht umgerechnet werden: ") +
                     src_strerror(error) + ".");
}

}  // namespace

// Settles the way Read will take for the whole life of the object: integer, float without
// conversion, or float through the converter. mRatio is output rate over input rate, so 16000 from
// 32000 gives 0.5.
MonoPcm16::MonoPcm16(AudioInput& input, int rate)
    : mInput(input),
      mRatio(static_cast<double>(rate) / input.SampleRate()),
      mInteger(input.IsPcm16() && input.SampleRate() == rate) {
    if (input.Channels() < 1 || input.SampleRate() < 1) {
        throw AdminError("Die Aufnahme hat keine Kanäle oder keine Abtastrate.");
    }
    if (input.SampleRate() != rate) {
        int error = 0;
        // One channel, because Supply mixes down before the conversion. The converter keeps this
        // as a plain pointer, so the object must not move to another address while the converter
        // lives.
        mConverter = src_callback_new(&MonoPcm16::Supply, SRC_SINC_MEDIUM_QUALITY, 1, &error, this);
        if (mConverter == nullptr) ConversionFailed(error);
    }
}

MonoPcm16::~MonoPcm16() {
    if (mConverter != nullptr) src_delete(mConverter);
}

// Writes at most count samples to out and returns how many; the rest of out is left untouched.
std::size_t MonoPcm16::Read(std::int16_t* out, std::size_t count) {
    const int channels = mInput.Channels();
    if (mInteger) {
        mPcm.resize(count * channels);
        const std::size_t frames = mInput.ReadPcm16(mPcm.data(), count);
        for (std::size_t f = 0; f < frames; ++f)
            out[f] = MeanOf(mPcm.data() + f * channels, channels);
        return frames;
    }
    mConverted.resize(count);
    std::size_t got = 0;
    if (mConverter == nullptr) {
        got = ReadMonoFloat(mConverted.data(), count);
    } else {
        const long frames =
            src_callback_read(mConverter, mRatio, static_cast<long>(count), mConverted.data());
        // Checked before the converter's own result: after a failed Supply the converter has only
        // seen an end of input and may report no error, and the recording would seem to end early.
        // The exchange clears the stored exception, so it is thrown once.
        if (mSupplyError) std::rethrow_exception(std::exchange(mSupplyError, nullptr));
        if (const int error = src_error(mConverter); frames < 0 || error != 0) {
            ConversionFailed(error);
        }
        got = static_cast<std::size_t>(frames);
    }
    std::transform(mConverted.begin(), mConverted.begin() + static_cast<std::ptrdiff_t>(got), out,
                   Pcm16Of);
    return got;
}

// Mixes by the mean, not the sum, so two channels at 1.0 give 1.0 and not 2.0. Values beyond full
// scale are left alone here, as Pcm16Of clips them.
std::size_t MonoPcm16::ReadMonoFloat(float* out, std::size_t count) {
    const int channels = mInput.Channels();
    mInterleaved.resize(count * channels);
    const std::size_t frames = mInput.Read(mInterleaved.data(), count);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) sum += mInterleaved[f * channels + c];
        out[f] = sum / static_cast<float>(channels);
    }
    return frames;
}

// Called by libsamplerate from within src_callback_read whenever it needs more input; 0 frames
// tells it that the input has ended.
long MonoPcm16::Supply(void* self, float** data) {
    auto& reader = *static_cast<MonoPcm16*>(self);
    // An exception must not pass through the C library: it waits until the read returns.
    try {
        // A member, because the converter reads the samples after this function has returned. It
        // cannot be mConverted, which the same src_callback_read is filling.
        reader.mOno.resize(kReadFrames);
        const std::size_t frames = reader.ReadMonoFloat(reader.mOno.data(), kReadFrames);
        *data = reader.mOno.data();
        return static_cast<long>(frames);
    } catch (...) {
        reader.mSupplyError = std::current_exception();
        return 0;
    }
}

std::unique_ptr<AudioInput> OpenAudioFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw AdminError(path + " kann nicht geöffnet werden: " + ErrnoReason(errno) + ".");
    SF_INFO info{};
    // SF_TRUE hands the descriptor over to libsndfile, so the sf_close in SndfileInput closes it
    // along with the handle.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr) {
        ::close(fd);
        // There is no handle after a failed open; sf_strerror with a null pointer gives the reason
        // for that failure.
        throw AdminError(path + " ist keine lesbare Tondatei (" + sf_strerror(nullptr) + ").");
    }
    return std::make_unique<SndfileInput>(file, info, path);
}

// The header is read before the stream is handed out, so the caller gets an input with known
// channels and rate, or an exception. The descriptor remains the caller's to close.
std::unique_ptr<AudioInput> OpenWavStream(int fd, const std::string& name) {
    auto stream = std::make_unique<WavStream>(fd, name);
    stream->ReadHeader();
    return stream;
}

}  // namespace pagora
