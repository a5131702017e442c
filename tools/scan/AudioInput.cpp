/*
 * Reads recordings as interleaved float or 16-bit frames, from a file through libsndfile or from a
 * WAV byte stream on a descriptor. MonoPcm16 sits on such an input and delivers mono 16-bit
 * samples at the rate it was built with. Input that already has that rate and fits 16 bits stays
 * in integers; the rest is averaged in float, resampled where the rates differ, and then rounded.
 * A read may return fewer frames than asked for, and zero marks the end. A stream's header has to
 * be parsed before its first sample is read, which OpenWavStream does.
 */
#include "tools/scan/AudioInput.h"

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

#include "tools/base/AdminError.h"
#include "tools/base/FileIo.h"

namespace pagora {

namespace {

// Owns the SNDFILE, which was opened with its descriptor handed over, so sf_close in the
// destructor closes both.
class SndfileInput final : public AudioInput {
public:
    SndfileInput(SNDFILE* file, const SF_INFO& info, std::string path)
        : file_(file), info_(info), path_(std::move(path)) {}
    ~SndfileInput() override { sf_close(file_); }
    int Channels() const override { return info_.channels; }
    int SampleRate() const override { return info_.samplerate; }
    std::size_t Read(float* interleaved, std::size_t frames) override {
        return Checked(sf_readf_float(file_, interleaved, static_cast<sf_count_t>(frames)));
    }
    bool IsPcm16() const override {
        // The mask drops the container bits, so only the sample encoding counts. 8-bit samples
        // qualify too, since they fit 16 bits without loss.
        const int encoding = info_.format & SF_FORMAT_SUBMASK;
        return encoding == SF_FORMAT_PCM_16 || encoding == SF_FORMAT_PCM_S8 ||
               encoding == SF_FORMAT_PCM_U8;
    }
    std::size_t ReadPcm16(std::int16_t* interleaved, std::size_t frames) override {
        return Checked(sf_readf_short(file_, interleaved, static_cast<sf_count_t>(frames)));
    }

private:
    std::size_t Checked(sf_count_t frames) {
        // A failed read can come back as a short count, which would look like the end of the
        // recording; sf_error tells the two apart.
        if (frames < 0 || sf_error(file_) != SF_ERR_NO_ERROR) {
            throw AdminError(path_ + " kann nicht gelesen werden: " + sf_strerror(file_) + ".");
        }
        return static_cast<std::size_t>(frames);
    }

    SNDFILE* file_;
    SF_INFO info_;
    std::string path_;
};

enum class WavFormat { Pcm = 1, Float = 3, Extensible = 0xFFFE };

// A recorder writing into a pipe cannot go back to fill in the data length, and a day's
// recording passes what the 32-bit length can count: the data chunk runs to the end of the
// stream.
class WavStream final : public AudioInput {
public:
    WavStream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

    // Leaves the descriptor on the first byte of sample data. Unwanted chunks are read and
    // dropped, since a pipe cannot seek, and the format chunk has to come before the data chunk.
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
            // ParseFormat reads up to byte 15, hence at least 16 bytes; the upper limit bounds the
            // allocation. A format chunk outside this range is skipped like an unknown one.
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && size <= 1024) {
                // Chunks are padded to an even length: a size of 17 occupies 18 bytes, and without
                // the pad byte the next chunk header would be read one byte early. For Skip the
                // size is widened to 64 bits first, because 0xFFFFFFFF plus its pad byte would
                // wrap to zero.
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

    int Channels() const override { return channels_; }
    int SampleRate() const override { return rate_; }

    std::size_t Read(float* interleaved, std::size_t frames) override {
        const std::size_t whole = ReadFrames(frames);
        for (std::size_t i = 0; i < whole * channels_; ++i) {
            interleaved[i] = Sample(raw_.data() + i * bytesPerSample_);
        }
        return whole;
    }

    bool IsPcm16() const override { return !isFloat_ && bytesPerSample_ <= 2; }

    std::size_t ReadPcm16(std::int16_t* interleaved, std::size_t frames) override {
        if (!IsPcm16()) throw std::logic_error("ReadPcm16 on samples wider than 16 bits");
        const std::size_t whole = ReadFrames(frames);
        const unsigned char* p = raw_.data();
        if (bytesPerSample_ == 1) {
            for (std::size_t i = 0; i < whole * channels_; ++i) {
                // Unsigned 8-bit audio has its zero at 128: 0 becomes -32768, 128 becomes 0 and
                // 255 becomes 32512.
                interleaved[i] = static_cast<std::int16_t>((p[i] - 128) * 256);
            }
        } else {
            for (std::size_t i = 0; i < whole * channels_; ++i) {
                interleaved[i] = static_cast<std::int16_t>(Le16(p + 2 * i));
            }
        }
        return whole;
    }

private:
    // Reads up to `frames` whole frames into the front of raw_ and returns their number; a
    // partial frame at the end waits in pending_ for the next call.
    std::size_t ReadFrames(std::size_t frames) {
        const std::size_t frameBytes = static_cast<std::size_t>(bytesPerSample_) * channels_;
        raw_.resize(frames * frameBytes);
        // The bytes left from the last call begin the next frame, so they go in front of anything
        // newly read.
        std::size_t have = pending_.size();
        if (have > 0) std::memcpy(raw_.data(), pending_.data(), have);
        pending_.clear();
        while (have < frameBytes * frames) {
            const ssize_t n = ::read(fd_, raw_.data() + have, raw_.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                throw AdminError(name_ + " kann nicht gelesen werden: " + ReasonText(errno) + ".");
            if (n == 0) break;
            have += static_cast<std::size_t>(n);
            // One whole frame is enough to return, so a live pipe is passed on as it delivers
            // instead of waiting for a full buffer.
            if (have >= frameBytes) break;
        }
        // Stereo 16-bit has 4 bytes a frame: 10 bytes give 2 whole frames, and the other 2 bytes
        // wait in pending_. If the stream ends there, they are not delivered.
        const std::size_t whole = have / frameBytes;
        pending_.assign(raw_.begin() + static_cast<std::ptrdiff_t>(whole * frameBytes),
                        raw_.begin() + static_cast<std::ptrdiff_t>(have));
        return whole;
    }

    [[noreturn]] void Refuse(const std::string& what) const {
        throw AdminError(name_ + " " + what + ".");
    }

    static std::uint32_t Le32(const unsigned char* p) {
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    static std::uint16_t Le16(const unsigned char* p) {
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }

    void ParseFormat(const std::vector<unsigned char>& format) {
        unsigned tag = Le16(format.data());
        channels_ = Le16(format.data() + 2);
        rate_ = static_cast<int>(Le32(format.data() + 4));
        const int bits = Le16(format.data() + 14);
        if (tag == static_cast<unsigned>(WavFormat::Extensible) && format.size() >= 26) {
            tag = Le16(format.data() + 24);  // first bytes of the sub-format GUID
        }
        // Has to precede the division by channels_ below. A rate too large for an int turns
        // negative in the cast and is refused here as well.
        if (channels_ < 1 || rate_ < 1) Refuse("hat eine kaputte Formatangabe");
        // The container width counts, not the valid bits: 20-bit audio sits in 3 bytes.
        bytesPerSample_ = Le16(format.data() + 12) / channels_;
        const bool pcm = tag == static_cast<unsigned>(WavFormat::Pcm) && bits >= 8 &&
                         bytesPerSample_ >= 1 && bytesPerSample_ <= 4;
        const bool real = tag == static_cast<unsigned>(WavFormat::Float) &&
                          (bits == 32 || bits == 64) && bytesPerSample_ == bits / 8;
        if (!pcm && !real)
            Refuse("hat ein anderes Sampleformat als ganzzahliges PCM oder Gleitkomma");
        isFloat_ = real;
    }

    float Sample(const unsigned char* p) const {
        if (isFloat_) {
            if (bytesPerSample_ == 4) {
                float value;
                // The sample can start at any byte offset, so it is copied out instead of being
                // read through a cast pointer.
                std::memcpy(&value, p, 4);
                return value;
            }
            double value;
            std::memcpy(&value, p, 8);
            return static_cast<float>(value);
        }
        if (bytesPerSample_ == 1) return (p[0] - 128) / 128.0f;
        // Left-justify into 32 bits so every width scales alike.
        std::uint32_t word = 0;
        // Three bytes go to bits 8, 16 and 24, which puts their sign bit at the top of the word:
        // 0x400000 becomes 0x40000000, or 0.5, and 0x800000 becomes -1.0.
        for (int b = 0; b < bytesPerSample_; ++b)
            word |= static_cast<std::uint32_t>(p[b]) << (8 * (4 - bytesPerSample_ + b));
        return static_cast<float>(static_cast<std::int32_t>(word) / 2147483648.0);
    }

    // False stands for the end of the stream and for a read error alike; ReadHeader reports both
    // as a stream that stops too soon.
    bool ReadExactly(unsigned char* buffer, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(fd_, buffer + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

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

    // Borrowed: this class does not close it, so it has to stay open for as long as the stream is
    // read.
    int fd_;
    std::string name_;
    int channels_ = 0;
    int rate_ = 0;
    int bytesPerSample_ = 2;
    bool isFloat_ = false;
    std::vector<unsigned char> raw_;
    std::vector<unsigned char> pending_;
};

constexpr std::size_t kReadFrames = 8192;

// Rounded half away from zero and clipped; NaN as the most negative.
std::int16_t Pcm16Of(float sample) {
    double scaled = sample * 32768.0;
    // NaN fails this comparison and so takes the lower limit. With the two clips swapped it would
    // come out as 32767.
    scaled = scaled >= -32768.0 ? scaled : -32768.0;
    scaled = scaled <= 32767.0 ? scaled : 32767.0;
    // The cast cuts toward zero, so half is added with the sign of the value: 100.5 becomes 101
    // and -100.5 becomes -101. At the limits, 32767.5 and -32768.5 are still cut to values that
    // fit.
    return static_cast<std::int16_t>(scaled + std::copysign(0.5, scaled));
}

std::int16_t MeanOf(const std::int16_t* frame, int channels) {
    int sum = 0;
    for (int c = 0; c < channels; ++c) sum += frame[c];
    // Rounds half away from zero, on the magnitude so that both signs behave alike: a sum of 3
    // over 2 channels gives (6 + 2) / 4 = 2, and -3 gives -2.
    const int magnitude = ((sum < 0 ? -sum : sum) * 2 + channels) / (2 * channels);
    return static_cast<std::int16_t>(sum < 0 ? -magnitude : magnitude);
}

[[noreturn]] void ConversionFailed(int error) {
    throw AdminError(std::string("Die Abtastrate kann nicht umgerechnet werden: ") +
                     src_strerror(error) + ".");
}

}  // namespace

MonoPcm16::MonoPcm16(AudioInput& input, int rate)
    : input_(input),
      ratio_(static_cast<double>(rate) / input.SampleRate()),
      integer_(input.IsPcm16() && input.SampleRate() == rate) {
    if (input.Channels() < 1 || input.SampleRate() < 1) {
        throw AdminError("Die Aufnahme hat keine Kanäle oder keine Abtastrate.");
    }
    if (input.SampleRate() != rate) {
        int error = 0;
        // The converter pulls its input through Supply and keeps this pointer, so the object must
        // stay at its address while the converter lives.
        converter_ = src_callback_new(&MonoPcm16::Supply, SRC_SINC_MEDIUM_QUALITY, 1, &error, this);
        if (converter_ == nullptr) ConversionFailed(error);
    }
}

MonoPcm16::~MonoPcm16() {
    if (converter_ != nullptr) src_delete(converter_);
}

std::size_t MonoPcm16::Read(std::int16_t* out, std::size_t count) {
    const int channels = input_.Channels();
    if (integer_) {
        pcm_.resize(count * channels);
        const std::size_t frames = input_.ReadPcm16(pcm_.data(), count);
        for (std::size_t f = 0; f < frames; ++f)
            out[f] = MeanOf(pcm_.data() + f * channels, channels);
        return frames;
    }
    converted_.resize(count);
    std::size_t got = 0;
    if (converter_ == nullptr) {
        got = ReadMonoFloat(converted_.data(), count);
    } else {
        const long frames =
            src_callback_read(converter_, ratio_, static_cast<long>(count), converted_.data());
        // Comes before the other checks because a failed Supply returns zero frames, which the
        // converter takes for the end of the input. The exchange clears the stored exception, so
        // it is thrown once.
        if (supplyError_) std::rethrow_exception(std::exchange(supplyError_, nullptr));
        if (const int error = src_error(converter_); frames < 0 || error != 0) {
            ConversionFailed(error);
        }
        got = static_cast<std::size_t>(frames);
    }
    std::transform(converted_.begin(), converted_.begin() + static_cast<std::ptrdiff_t>(got), out,
                   Pcm16Of);
    return got;
}

std::size_t MonoPcm16::ReadMonoFloat(float* out, std::size_t count) {
    const int channels = input_.Channels();
    interleaved_.resize(count * channels);
    const std::size_t frames = input_.Read(interleaved_.data(), count);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) sum += interleaved_[f * channels + c];
        out[f] = sum / static_cast<float>(channels);
    }
    return frames;
}

long MonoPcm16::Supply(void* self, float** data) {
    auto& reader = *static_cast<MonoPcm16*>(self);
    // An exception must not pass through the C library: it waits until the read returns.
    try {
        // The buffer is a member because the converter goes on reading it after Supply has
        // returned.
        reader.mono_.resize(kReadFrames);
        const std::size_t frames = reader.ReadMonoFloat(reader.mono_.data(), kReadFrames);
        *data = reader.mono_.data();
        return static_cast<long>(frames);
    } catch (...) {
        reader.supplyError_ = std::current_exception();
        return 0;
    }
}

std::unique_ptr<AudioInput> OpenAudioFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw AdminError(path + " kann nicht geöffnet werden: " + ReasonText(errno) + ".");
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr) {
        ::close(fd);
        throw AdminError(path + " ist keine lesbare Tondatei (" + sf_strerror(nullptr) + ").");
    }
    return std::make_unique<SndfileInput>(file, info, path);
}

std::unique_ptr<AudioInput> OpenWavStream(int fd, const std::string& name) {
    auto stream = std::make_unique<WavStream>(fd, name);
    stream->ReadHeader();
    return stream;
}

}  // namespace pagora
