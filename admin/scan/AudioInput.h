#pragma once
// Recordings for the offline scan: any file libsndfile reads, or a WAV stream on a pipe.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

struct SRC_STATE_tag;

namespace pagora {

class AudioInput {
public:
    virtual ~AudioInput() = default;
    virtual int Channels() const = 0;
    virtual int SampleRate() const = 0;
    // Up to `frames` frames of interleaved samples scaled to -1 .. 1 (a 16-bit sample s gives
    // exactly s / 32768); 0 at the end. Throws AdminError when reading fails.
    virtual std::size_t Read(float* interleaved, std::size_t frames) = 0;
    // True when the samples are integers of at most 16 bits, which ReadPcm16 delivers exactly.
    virtual bool IsPcm16() const = 0;
    // Like Read, as 16-bit integers (narrower samples shifted up: s / 32768 is what Read gives).
    // Only when IsPcm16().
    virtual std::size_t ReadPcm16(std::int16_t* interleaved, std::size_t frames) = 0;
};

// The input as mono 16-bit samples at one rate, whatever the recording holds: channels averaged
// (rounded half away from zero), other rates converted with libsamplerate, wider and float
// samples rounded to 16 bits. Input of at most 16 bits at that rate stays integer all the way.
class MonoPcm16 {
public:
    MonoPcm16(AudioInput& input, int rate);
    ~MonoPcm16();
    MonoPcm16(const MonoPcm16&) = delete;
    MonoPcm16& operator=(const MonoPcm16&) = delete;

    // Up to `count` samples into `out`; 0 at the end. Throws AdminError when reading or
    // converting fails.
    std::size_t Read(std::int16_t* out, std::size_t count);

private:
    std::size_t ReadMonoFloat(float* out, std::size_t count);
    // libsamplerate asks for more input through this.
    static long Supply(void* self, float** data);

    AudioInput& mInput;
    double mRatio;
    bool mInteger;
    SRC_STATE_tag* mConverter = nullptr;
    std::exception_ptr mSupplyError;
    std::vector<std::int16_t> mPcm;
    std::vector<float> mInterleaved, mOno, mConverted;
};

// A sound file of any format libsndfile knows. Throws AdminError naming the file.
std::unique_ptr<AudioInput> OpenAudioFile(const std::string& path);

// A WAV stream read front to back from `fd` (standard input), never seeking and never holding
// more than a small buffer. Throws AdminError (with `name` in it) when the header is not a WAV
// header we read.
std::unique_ptr<AudioInput> OpenWavStream(int fd, const std::string& name);

}  // namespace pagora
