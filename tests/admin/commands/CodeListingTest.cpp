// Five-tone codes heard in sound: synthesised as the radio network sends them (repeat digits
// included), with noise, from a file, and live from the private sound server.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "admin/commands/ListenCommands.h"
#include "admin/scan/CodeDecoder.h"
#include "admin/scan/Tones.h"
#include "common/synth/ToneSynthesizer.h"
#include "tests/admin/AdminTestSupport.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

// The code as `tones` sends it: each digit on its frequency, the repeat tone as alternative.
std::vector<AdminTone> CodeTones(const std::string& digits) {
    std::vector<AdminTone> tones;
    for (std::int32_t frequency : CodeFrequencies(digits)) tones.push_back({frequency, {}});
    return tones;
}

std::vector<HeardCode> Decode(const std::vector<std::int16_t>& samples) {
    std::vector<HeardCode> heard;
    CodeDecoder decoder([&](const HeardCode& code) { heard.push_back(code); });
    // Uneven pieces, as a sound device delivers them.
    for (std::size_t at = 0; at < samples.size(); at += 1000) {
        decoder.Feed(samples.data() + at, std::min<std::size_t>(1000, samples.size() - at));
    }
    decoder.Finish();
    return heard;
}

void AddNoise(std::vector<std::int16_t>& samples, double rms, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, rms);
    for (std::int16_t& s : samples) {
        s = static_cast<std::int16_t>(std::clamp(s + noise(random), -32768.0, 32767.0));
    }
}

TEST(CodeDecoderTest, RepeatDigitsAreSentAsTheRepeatTone) {
    using F = std::vector<std::int32_t>;
    EXPECT_EQ(CodeFrequencies("21534"), (F{1160, 1060, 1530, 1270, 1400}));
    EXPECT_EQ(CodeFrequencies("55555"), (F{1530, 2600, 1530, 2600, 1530}));
    EXPECT_EQ(CodeFrequencies("10023"), (F{1060, 2400, 2600, 1160, 1270}));
}

TEST(CodeDecoderTest, DecodesSynthesisedCodesInNoise) {
    const char* codes[] = {"21534", "55555", "10023", "90807", "12121", "33344"};
    // Noise RMS against the tones' -6 dBFS peak: none, about 20 dB and 10 dB below.
    const double noiseLevels[] = {0.0, 1600.0, 5000.0};
    for (const char* digits : codes) {
        for (double noise : noiseLevels) {
            SCOPED_TRACE(std::string(digits) + " noise " + std::to_string(noise));
            std::vector<std::int16_t> samples = SynthesizeAlarm(CodeTones(digits), 3);
            AddNoise(samples, noise, 7);
            const std::vector<HeardCode> heard = Decode(samples);
            ASSERT_EQ(heard.size(), 3u);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(heard[i].digits, digits);
                // 600 ms of silence, then per send 350 ms of tones and 600 ms of silence.
                EXPECT_NEAR(heard[i].startMs, 600 + i * 950, 30);
            }
            if (noise == 0.0) {
                EXPECT_NEAR(heard[0].levelDbfs, -9.0, 0.5);  // -6 dBFS sine
            }
        }
    }
}

TEST(CodeDecoderTest, NoCodeInNoiseOrInPartialAndLongTones) {
    std::vector<std::int16_t> noise(44100 * 5, 0);
    AddNoise(noise, 3000.0, 11);
    EXPECT_TRUE(Decode(noise).empty());

    // Four tones only, and a code whose tones are far too long (a siren-like call).
    std::vector<std::int16_t> partial = SynthesizeAlarm(CodeTones("2153"), 2);
    EXPECT_TRUE(Decode(partial).empty());
    std::vector<std::int16_t> longTones;
    for (std::int32_t frequency : CodeFrequencies("21534")) {
        for (int i = 0; i < 44100 / 2; ++i) {
            longTones.push_back(static_cast<std::int16_t>(
                16000 * std::sin(2 * 3.141592653589793 * frequency * i / 44100.0)));
        }
    }
    EXPECT_TRUE(Decode(longTones).empty());
}

// Two codes at -6 dBFS peak (amplitude 0.5) in every channel, at any rate: 600 ms of silence
// before each and after the last, so they start at 0.600 s and 1.550 s.
void WriteTwoCodes(const std::string& path, int format, int rate, int channels,
                   double amplitude = 0.5) {
    std::vector<float> frames;
    auto silence = [&] { frames.resize(frames.size() + rate * 6 / 10 * channels, 0.0f); };
    silence();
    for (const char* digits : {"21534", "55555"}) {
        const std::vector<std::int32_t> sent = CodeFrequencies(digits);
        const ToneSequence tones(rate, std::vector<int>(sent.begin(), sent.end()), rate * 7 / 100);
        for (std::int64_t k = 0; k < tones.Length(); ++k) {
            frames.insert(frames.end(), channels, static_cast<float>(amplitude * tones.At(k)));
        }
        silence();
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
    sf_close(file);
}

// scan --codes reads every recording scan reads: other rates, several channels, 8 bits, float,
// and a WAV on standard input.
TEST(CodeListingTest, ScanCodesListsEveryCodeOfARecordingOfAnyFormat) {
    struct Case {
        const char* what;
        int format, rate, channels;
        bool standardInput;
    };
    const Case cases[] = {
        {"16-bit 44100 Hz mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, false},
        {"16-bit 22050 Hz stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, false},
        {"8-bit 8000 Hz mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, false},
        {"float 48000 Hz mono", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, false},
        {"24-bit 44100 Hz stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, false},
        {"FLAC 16000 Hz", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16000, 1, false},
        {"16-bit 48000 Hz on standard input", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDirectory dir;
        ASSERT_NO_FATAL_FAILURE(WriteTwoCodes(dir / "codes", c.format, c.rate, c.channels));
        const std::string input =
            c.standardInput ? " - <" + (dir / "codes") : " " + (dir / "codes");
        const test::CommandResult result =
            test::Run(test::Admin() + " scan --codes" + input + " --dir " + dir.Path(), dir);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // "<seconds> s  Code <digits>  <level> dBFS  <loop>"; -6 dBFS sines.
        std::istringstream lines(result.out);
        const std::pair<const char*, double> expected[] = {{"21534", 0.600}, {"55555", 1.550}};
        for (const auto& [digits, start] : expected) {
            std::string line;
            ASSERT_TRUE(std::getline(lines, line)) << result.out;
            double seconds = 0.0, level = 0.0;
            char code[8] = {};
            ASSERT_EQ(
                std::sscanf(line.c_str(), "%lf s  Code %5s  %lf dBFS", &seconds, code, &level), 3)
                << line;
            EXPECT_STREQ(code, digits);
            EXPECT_NEAR(seconds, start, 0.03);
            EXPECT_NEAR(level, -9.0, 0.5);
            EXPECT_NE(line.find("(keine Überwachungsdatei)"), std::string::npos) << line;
        }
        std::string extra;
        EXPECT_FALSE(std::getline(lines, extra)) << extra;
    }
}

// A code that arrives below -26 dBFS (RMS over its tones) is missed by a detector set as the
// guide advises: its line says to turn the receiver up. The silence between codes says nothing.
TEST(CodeListingTest, ACodeBelowMinus26DbfsIsWarnedOf) {
    struct Case {
        const char* what;
        double amplitude;
        bool warned;
    };
    const Case cases[] = {
        {"-6 dBFS peak", 0.5, false},
        {"-20 dBFS peak, -23 dBFS over the tones", 0.1, false},
        {"-29 dBFS peak, -32 dBFS over the tones", 0.035, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDirectory dir;
        ASSERT_NO_FATAL_FAILURE(WriteTwoCodes(dir / "codes.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                              44100, 1, c.amplitude));
        const test::CommandResult result = test::Run(
            test::Admin() + " scan --codes " + (dir / "codes.wav") + " --dir " + dir.Path(), dir);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::istringstream lines(result.out);
        std::string line;
        int codes = 0;
        while (std::getline(lines, line)) {
            ++codes;
            EXPECT_EQ(line.find("  WARNUNG: unter -26.0 dBFS, zu leise: den Empfänger lauter "
                                "stellen oder den Aufnahmepegel anheben (alsamixer)") !=
                          std::string::npos,
                      c.warned)
                << line;
        }
        EXPECT_EQ(codes, 2) << result.out;
    }
}

TEST(CodeListingTest, ListenHearsACodePlayedIntoTheSoundServer) {
    test::ScratchDirectory dir;
    const std::string pulse = dir / "pulse";
    ASSERT_EQ(std::system((std::string(PAGORA_PULSE_FIXTURE) + " start " + pulse).c_str()), 0);
    const std::string environment = "env $(cat " + pulse + "/client.env) ";
    WriteWav(dir / "code.wav", SynthesizeAlarm(CodeTones("21534"), 2));
    // Listening starts first; the code is played once the listener says it is listening.
    ASSERT_EQ(std::system((environment + test::Admin() + " listen --seconds 6 --dir " + dir.Path() +
                           " >" + (dir / "listen.txt") + " 2>&1 & echo $! >" + (dir / "listen.pid"))
                              .c_str()),
              0);
    EXPECT_TRUE(test::WaitUntil(
        [&] { return test::ReadFile(dir / "listen.txt").find("Höre an") != std::string::npos; }));
    EXPECT_EQ(std::system((environment + "paplay " + (dir / "code.wav")).c_str()), 0);
    const bool ended = test::WaitUntil(
        [&] {
            return std::system(
                       ("kill -0 $(cat " + (dir / "listen.pid") + ") 2>/dev/null").c_str()) != 0;
        },
        std::chrono::seconds(30));
    std::system((std::string(PAGORA_PULSE_FIXTURE) + " stop " + pulse).c_str());
    const std::string out = test::ReadFile(dir / "listen.txt");
    EXPECT_TRUE(ended) << out;
    EXPECT_NE(out.find("Code 21534"), std::string::npos) << out;
    EXPECT_NE(out.find("1 s  Pegel"), std::string::npos) << out;
    // Between the codes the null sink is silent, as a quiet channel is: no warning of it, and
    // none of the code at -6 dBFS.
    EXPECT_EQ(out.find("zu leise"), std::string::npos) << out;
}

}  // namespace
}  // namespace pagora
