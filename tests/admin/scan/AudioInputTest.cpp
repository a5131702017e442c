/*
 * Checks the two ways to open audio, by path and from a file descriptor, against each other. A
 * chirp is written with libsndfile in several sample formats, then read through both, and the
 * samples must agree as floats and, where the input offers it, as 16-bit integers. Input that is
 * no usable WAV stream must be refused with an AdminError that says why. Reading uses an input up,
 * so each comparison opens its own.
 */
#include "admin/scan/AudioInput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>
#include <cmath>
#include <cstdint>

#include "admin/base/AdminError.h"
#include "tests/admin/AdminTestSupport.h"

namespace pagora {
namespace {

// Read counts in frames, the buffer in samples: 333 stereo frames fill 666 floats. 1000 frames
// take at least four reads, the last one short, and a read of 0 ends the loop.
std::vector<float> ReadAll(AudioInput& input) {
    std::vector<float> samples;
    std::vector<float> buffer(333 * input.Channels());  // odd size: reads end mid-stream
    for (std::size_t n; (n = input.Read(buffer.data(), 333)) > 0;) {
        samples.insert(samples.end(), buffer.begin(), buffer.begin() + n * input.Channels());
    }
    return samples;
}

// The integer twin of ReadAll, with the same odd block size. The tests call it only on an input
// whose IsPcm16 is true.
std::vector<std::int16_t> ReadAllPcm16(AudioInput& input) {
    std::vector<std::int16_t> samples;
    std::vector<std::int16_t> buffer(333 * input.Channels());
    for (std::size_t n; (n = input.ReadPcm16(buffer.data(), 333)) > 0;) {
        samples.insert(samples.end(), buffer.begin(), buffer.begin() + n * input.Channels());
    }
    return samples;
}

struct Format {
    const char* name;
    int format;
    int channels;
    int rate;
};

// 1000 frames of a chirp at 0.8 of full scale.
void WriteChirp(const std::string& path, const Format& f) {
    SF_INFO info{};
    info.samplerate = f.rate;
    info.channels = f.channels;
    info.format = f.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed ASSERT leaves this function but not the test that called it, which is why the
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> written(1000 * f.channels);
    for (std::size_t i = 0; i < written.size(); ++i) {
        // The index runs over the interleaved samples, so the channels of a frame differ and a
        // reader that mixes them up is noticed.
        written[i] = static_cast<float>(0.8 * std::sin(0.01 * static_cast<double>(i * i)));
    }
    sf_writef_float(file, written.data(), 1000);
    sf_close(file);
}

// The stream reader must agree with libsndfile on every format a recorder may write.
TEST(WavStreamTest, ReadsWhatLibsndfileReads) {
    for (const Format& f : {Format{"8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000},
                            Format{"16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100},
                            Format{"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000},
                            Format{"32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 44100},
                            Format{"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000},
                            Format{"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 22050},
                            Format{"extensible", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 3, 44100}}) {
        SCOPED_TRACE(f.name);
        test::ScratchDirectory dir;
        const std::string path = dir / "in.wav";
        ASSERT_NO_FATAL_FAILURE(WriteChirp(path, f));

        const auto reference = OpenAudioFile(path);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The test opens and closes the descriptor itself, and must keep it open until the stream
        // has been read to its end.
        const auto stream = OpenWavStream(fd, "The test stream");
        EXPECT_EQ(stream->Channels(), f.channels);
        EXPECT_EQ(stream->SampleRate(), f.rate);
        const std::vector<float> expected = ReadAll(*reference);
        const std::vector<float> got = ReadAll(*stream);
        ::close(fd);
        // The sizes must match before the loop, which indexes both vectors by the length of one.
        ASSERT_EQ(got.size(), expected.size());
        // The tolerance is far below one step of 16 bits (1/32768, about 0.00003), so a sample off
        // by a single step fails.
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-6) << i;
    }
}

// Samples of at most 16 bits may be read as integers: exactly what the float read gives, times
// 32768, from a file and from a stream alike. Wider and float samples may not.
TEST(AudioInputTest, IntegerReadMatchesTheFloatReadUpTo16Bits) {
    struct Case {
        Format format;
        bool pcm16;
    };
    for (const Case& c : {Case{{"8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000}, true},
                          Case{{"16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100}, true},
                          Case{{"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000}, false},
                          Case{{"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100}, false}}) {
        SCOPED_TRACE(c.format.name);
        test::ScratchDirectory dir;
        const std::string path = dir / "in.wav";
        ASSERT_NO_FATAL_FAILURE(WriteChirp(path, c.format));
        const std::vector<float> expected = ReadAll(*OpenAudioFile(path));
        // Shows that the reference itself is complete, 2000 samples for the stereo case; two empty
        // results would agree as well.
        ASSERT_EQ(expected.size(), 1000u * c.format.channels);

        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto stream = OpenWavStream(fd, "The test stream");
        // Opened afresh, because the input that gave the expected floats has been read to its end.
        const auto file = OpenAudioFile(path);
        EXPECT_EQ(file->IsPcm16(), c.pcm16);
        EXPECT_EQ(stream->IsPcm16(), c.pcm16);
        if (c.pcm16) {
            for (AudioInput* input : {file.get(), stream.get()}) {
                const std::vector<std::int16_t> got = ReadAllPcm16(*input);
                ASSERT_EQ(got.size(), expected.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    // Exact equality is right here: a float holds every 16-bit integer, and
                    // dividing by a power of two does not round. An 8-bit sample at half of full
                    // scale must come as 16384, which gives 0.5.
                    ASSERT_EQ(got[i] / 32768.0f, expected[i]) << i;
                }
            }
        }
        ::close(fd);
    }
}

TEST(WavStreamTest, RefusesWhatIsNoWavStream) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* expected;
    };
    // A bare start of a WAV file. Alone it is the case that ends before any audio, and it also
    // leads the A-law case, so that one is refused for its sample format and not for its
    // beginning.
    const std::string header = std::string("RIFF\xFF\xFF\xFF\xFFWAVE", 12);
    // The length is given because the bytes contain zeros, at which a plain C string would end: 4
    // for the name, 4 for the size and 16 of content make 24.
    const std::string alaw =
        std::string("fmt \x10\0\0\0\x06\0\x01\0\x40\x1F\0\0\x40\x1F\0\0\x01\0\x08\0", 24);
    for (const Case& c : {Case{"text", "hello, this is text", "beginnt nicht mit einem WAV-Kopf"},
                          Case{"no data", header, "endet vor ihren Tondaten"},
                          Case{"a-law", header + alaw + "data\0\0\0\0", "Sampleformat"}}) {
        SCOPED_TRACE(c.what);
        test::ScratchDirectory dir;
        test::WriteFile(dir / "in.wav", c.bytes);
        const int fd = ::open((dir / "in.wav").c_str(), O_RDONLY | O_CLOEXEC);
        try {
            OpenWavStream(fd, "The standard input");
            // Reached only if nothing was thrown. It records the failure and goes on, so the
            // descriptor is still closed below.
            ADD_FAILURE() << "accepted";
        } catch (const AdminError& error) {
            // Looks for the part of the message that tells the cases apart, so a refusal for the
            // wrong reason fails too.
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
                << error.what();
        }
        ::close(fd);
    }
}

}  // namespace
}  // namespace pagora
