#include <gtest/gtest.h>

#include <sndfile.h>
#include <cmath>
#include <random>
#include <regex>

#include "admin/config/ConfigFiles.h"
#include "admin/config/TomlConfig.h"
#include "admin/scan/Scanner.h"
#include "admin/scan/Tones.h"
#include "common/synth/ToneSynthesizer.h"
#include "tests/admin/AdminFixtures.h"
#include "tests/admin/AdminTestSupport.h"

namespace pagora {
namespace {

const std::vector<int> kNordSent = {1060, 1160, 1270, 1400, 1530};

TEST(TonesTest, ARepeatedToneGoesOutOnItsAlternativeFrequency) {
    struct Case {
        std::vector<AdminTone> tones;
        std::vector<std::int32_t> sent;
    };
    const std::vector<Case> cases = {
        // An alternative on a tone that differs from its predecessor is not used.
        {{{1060, std::nullopt}, {1160, 2600}, {1270, 2600}}, {1060, 1160, 1270}},
        {{{1060, std::nullopt}, {1060, 2600}, {1060, 2600}}, {1060, 2600, 2600}},
        // Without an alternative the tone is simply sent again.
        {{{1400, std::nullopt}, {1400, std::nullopt}}, {1400, 1400}},
        {{{1060, 2600}}, {1060}},
    };
    for (const Case& c : cases) EXPECT_EQ(SentFrequencies(c.tones), c.sent);
}

TEST(TonesTest, AlarmHasSilenceAroundTheCodeAndPeaksAtMinusSixDecibels) {
    const std::vector<AdminTone> tones = {{1060, std::nullopt}, {1160, std::nullopt}};
    const std::vector<std::int16_t> samples = SynthesizeAlarm(tones, 3);
    const std::size_t silence = 44100 * 600 / 1000, tone = 44100 * 70 / 1000;
    ASSERT_EQ(samples.size(), silence + 3 * (2 * tone + silence));
    int peak = 0;
    for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_NEAR(20.0 * std::log10(peak / 32767.0), -6.0, 0.01);
    for (std::size_t r = 0; r < 3; ++r) {
        const std::size_t codeStart = silence + r * (2 * tone + silence);
        for (std::size_t i = codeStart - silence; i < codeStart; ++i) ASSERT_EQ(samples[i], 0) << i;
        EXPECT_NE(samples[codeStart + 10], 0);
    }
}

class ScanTest : public test::ConfiguredAdminTest {
protected:
    // The alarm lines of a scan's output, as (milliseconds, name); every line must be one.
    static std::vector<std::pair<long, std::string>> Alarms(const std::string& out) {
        std::vector<std::pair<long, std::string>> alarms;
        std::istringstream lines(out);
        for (std::string text; std::getline(lines, text);) {
            const std::size_t label = text.find(" ALARMIERUNG: ");
            const std::size_t dot = text.find('.');
            const bool wellFormed = label != std::string::npos && dot != std::string::npos &&
                                    dot > 0 && label == dot + 4 &&
                                    text.find_first_not_of("0123456789.") == label &&
                                    text.rfind('.', label) == dot;
            EXPECT_TRUE(wellFormed) << text;
            if (!wellFormed) continue;
            alarms.emplace_back(
                std::stol(text.substr(0, dot)) * 1000 + std::stol(text.substr(dot + 1, 3)),
                text.substr(label + 14));
        }
        return alarms;
    }
    // The alarm must come in the block in which the last tone (which starts at `lastToneMs`)
    // has been heard: after its start, at most one block after its end, on a block boundary.
    static void ExpectAtEndOfCode(long ms, long lastToneMs) {
        EXPECT_GT(ms, lastToneMs);
        EXPECT_LE(ms, lastToneMs + 70 + 34);
        const long block = std::lround(ms * 44.1 / kScanHop);
        EXPECT_EQ(ms, BlockEndMilliseconds(block));
    }
};

TEST_F(ScanTest, ToneFileDecodesWithMultimonAndScansToOneAlarm) {
    struct Case {
        std::string loop, digits, name;
    };
    // Repeat tones show as "E" in the decoder's output.
    for (const Case& c : {Case{"Nord", "12345", "Nord"}, Case{"'Süd €'", "1E3E0", "Süd €"}}) {
        SCOPED_TRACE(c.loop);
        const test::CommandResult tones = Admin("tones " + c.loop + " -o " + (mDir / "a.wav"));
        ASSERT_EQ(tones.exitCode, 0) << tones.err;
        const test::CommandResult decoded =
            test::Run("multimon-ng -q -a ZVEI1 -t wav " + (mDir / "a.wav"), mDir);
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
        EXPECT_NE(decoded.out.find("ZVEI1: " + c.digits), std::string::npos) << decoded.out;

        const test::CommandResult scanned = Admin("scan " + (mDir / "a.wav"));
        ASSERT_EQ(scanned.exitCode, 0) << scanned.err;
        const auto alarms = Alarms(scanned.out);
        ASSERT_EQ(alarms.size(), 1u) << scanned.out;
        EXPECT_EQ(alarms[0].second, c.name);
        ExpectAtEndOfCode(alarms[0].first, 600 + 4 * 70);
    }
}

// Loops written as brigades know them: their codes, repeat digits included. The tone file of a
// code (made without any loop) decodes to that code with an independent decoder, and scans to
// its own loop only, not to a neighbour's code that shares its start.
TEST(CodeScanTest, CodeLoopsAlarmOnTheirOwnCodeOnly) {
    test::ScratchDirectory dir;
    test::WriteFile(dir / "config.toml", test::kSettingsToml + R"(
[[loop]]
name = "Süd"
code = "21355"

[[loop]]
name = "Nachbar"
code = "21356"

[[loop]]
name = "Fünfer"
code = "55555"
)");
    auto admin = [&dir](const std::string& arguments) {
        return test::Run(test::Admin() + " " + arguments + " --dir " + dir.Path(), dir);
    };
    const test::CommandResult written = admin("write-config " + (dir / "config.toml"));
    ASSERT_EQ(written.exitCode, 0) << written.err;
    struct Case {
        std::string code, decoded, loop;
    };
    // The decoder writes the repeat tone as "E".
    for (const Case& c : {Case{"21355", "2135E", "Süd"}, Case{"21356", "21356", "Nachbar"},
                          Case{"55555", "5E5E5", "Fünfer"}}) {
        SCOPED_TRACE(c.code);
        const test::CommandResult tones = admin("tones " + c.code + " -o " + (dir / "a.wav"));
        ASSERT_EQ(tones.exitCode, 0) << tones.err;
        const test::CommandResult decoded =
            test::Run("multimon-ng -q -a ZVEI1 -t wav " + (dir / "a.wav"), dir);
        EXPECT_NE(decoded.out.find("ZVEI1: " + c.decoded), std::string::npos) << decoded.out;
        const test::CommandResult scanned = admin("scan " + (dir / "a.wav"));
        ASSERT_EQ(scanned.exitCode, 0) << scanned.err;
        EXPECT_EQ(scanned.out.find("ALARMIERUNG"), scanned.out.rfind("ALARMIERUNG")) << scanned.out;
        EXPECT_NE(scanned.out.find(" ALARMIERUNG: " + c.loop + "\n"), std::string::npos)
            << scanned.out;
    }
}

TEST_F(ScanTest, RepeatedCodeWithinTheHoldOffAlarmsOnce) {
    ASSERT_EQ(Admin("tones Nord --repeat 3 -o " + (mDir / "a.wav")).exitCode, 0);
    const auto alarms = Alarms(Admin("scan " + (mDir / "a.wav")).out);
    ASSERT_EQ(alarms.size(), 1u);
    ExpectAtEndOfCode(alarms[0].first, 600 + 4 * 70);
}

// Nord's code at 48 kHz in 32-bit float, stereo with the right channel at half level.
void WriteStereoFloat(const std::string& path) {
    const int rate = 48000;
    std::vector<float> frames(2 * rate * 600 / 1000, 0.0f);
    for (double v : ToneSequence(rate, kNordSent, rate * 70 / 1000).Samples()) {
        const float s = static_cast<float>(0.5 * v);
        frames.push_back(s);
        frames.push_back(0.5f * s);
    }
    frames.insert(frames.end(), 2 * rate * 600 / 1000, 0.0f);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
    sf_close(file);
}

TEST_F(ScanTest, StereoFloatAt48kHzIsConvertedLikeASoundCardWould) {
    WriteStereoFloat(mDir / "stereo.wav");
    const test::CommandResult scanned = Admin("scan " + (mDir / "stereo.wav"));
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err;
    const auto alarms = Alarms(scanned.out);
    ASSERT_EQ(alarms.size(), 1u) << scanned.out;
    EXPECT_EQ(alarms[0].second, "Nord");
    ExpectAtEndOfCode(alarms[0].first, 600 + 4 * 70);
}

// A recorder writing into a pipe leaves the lengths unknown (all ones); the stream reader goes
// on to the end of the input.
TEST_F(ScanTest, WavStreamOnStandardInputGivesTheSameAlarms) {
    ASSERT_EQ(Admin("tones Nord --repeat 1 -o " + (mDir / "a.wav")).exitCode, 0);
    const std::string fromFile = Admin("scan " + (mDir / "a.wav")).out;
    std::string bytes = test::ReadFile(mDir / "a.wav");
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    bytes.replace(4, 4, "\xFF\xFF\xFF\xFF");
    bytes.replace(data + 4, 4, "\xFF\xFF\xFF\xFF");
    test::WriteFile(mDir / "stream.wav", bytes);
    const test::CommandResult piped = test::Run(
        "cat " + (mDir / "stream.wav") + " | " + test::Admin() + " scan - --dir " + mDir.Path(),
        mDir);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, fromFile);
    EXPECT_EQ(Alarms(piped.out).size(), 1u);
}

TEST_F(ScanTest, BadInputGivesOneSentenceAndExitCode2) {
    test::WriteFile(mDir / "text.wav", "this is no recording\n");
    for (const std::string& command :
         {"scan " + (mDir / "text.wav"), "scan " + (mDir / "missing.wav"),
          "scan - < " + (mDir / "text.wav"), "tones Unbekannt -o " + (mDir / "x.wav")}) {
        SCOPED_TRACE(command);
        const test::CommandResult result = Admin(command);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.err[result.err.size() - 2], '.') << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(mDir / "x.wav"));
}

TEST(ScanFormatTest, SoundCardBytesAndAlarmLines) {
    struct Byte {
        int sample16;
        int byte;
    };
    for (const Byte& b : {Byte{-32768, 0}, Byte{-257, 126}, Byte{-256, 127}, Byte{-1, 127},
                          Byte{0, 128}, Byte{255, 128}, Byte{256, 129}, Byte{32767, 255}}) {
        EXPECT_EQ(SoundCardByte(b.sample16 / 32768.0f), b.byte) << b.sample16;
    }
    EXPECT_EQ(SoundCardByte(1.5f), 255);  // louder than full scale clips
    EXPECT_EQ(BlockEndMilliseconds(30), 1001);
    EXPECT_EQ(BlockEndMilliseconds(1), 33);
    EXPECT_EQ(FormatScanAlarm({1001, "Nord"}), "1.001 ALARMIERUNG: Nord");
    EXPECT_EQ(FormatScanAlarm({61040,
                               "S\xFC"
                               "d"}),
              "61.040 ALARMIERUNG: Süd");
}

// The conversion as it was first written, with a library call per sample.
unsigned char LroundByte(float sample) {
    const long s16 = std::clamp(std::lround(sample * 32768.0), -32768L, 32767L);
    return static_cast<unsigned char>((s16 >> 8) + 128);
}

// The byte must be the same for every sample; the critical ones are those at and beside the
// half-way points between two 16-bit values, where a rounding to even would differ.
TEST(ScanFormatTest, SoundCardByteAgreesWithLroundEverywhere) {
    std::vector<float> samples = {0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -1.5f, 1e10f, -1e10f};
    for (int k = -32770; k <= 32770; ++k) {
        for (float scaled : {static_cast<float>(k), static_cast<float>(k) + 0.5f}) {
            samples.push_back(scaled / 32768.0f);
            samples.push_back(std::nextafter(scaled, -1e6f) / 32768.0f);
            samples.push_back(std::nextafter(scaled, 1e6f) / 32768.0f);
        }
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> anywhere(-1.2f, 1.2f);
    for (int i = 0; i < 1000000; ++i) samples.push_back(anywhere(random));
    for (float sample : samples) {
        ASSERT_EQ(SoundCardByte(sample), LroundByte(sample)) << std::hexfloat << sample;
    }
    // Beyond what lround can represent: clipped, and NaN as the most negative.
    EXPECT_EQ(SoundCardByte(INFINITY), 255);
    EXPECT_EQ(SoundCardByte(-INFINITY), 0);
    EXPECT_EQ(SoundCardByte(NAN), 0);
}

// The integer mean of a 16-bit frame must give the byte of the float mean the other path takes.
TEST(ScanFormatTest, FrameMeanInIntegersAgreesWithTheFloatMean) {
    const auto floatByte = [](const std::vector<std::int16_t>& frame) {
        float sum = 0.0f;
        for (std::int16_t s : frame) sum += s / 32768.0f;
        return SoundCardByte(sum / static_cast<float>(frame.size()));
    };
    struct Case {
        std::vector<std::int16_t> frame;
        int byte;
    };
    // Means on half-way points, which round away from zero.
    for (const Case& c :
         {Case{{-1, 0}, 127}, Case{{0, 1}, 128}, Case{{-256, -255}, 127}, Case{{255, 256}, 129},
          Case{{-32768, 32767}, 127}, Case{{-32768, -32768, -32768}, 0}, Case{{32767, 32767}, 255},
          Case{{-511, 0}, 127}, Case{{-512, 1}, 127}}) {
        EXPECT_EQ(SoundCardByte(c.frame.data(), static_cast<int>(c.frame.size())), c.byte)
            << testing::PrintToString(c.frame);
        EXPECT_EQ(floatByte(c.frame), c.byte) << testing::PrintToString(c.frame);
    }
    std::mt19937 random(11);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_int_distribution<int> near(-600, 600);
    for (int channels : {2, 3, 5, 6, 8, kExactMeanChannels}) {
        std::vector<std::int16_t> frame(channels);
        for (int i = 0; i < 20000; ++i) {
            // Half the frames near zero, where the bytes 127 and 128 meet.
            for (auto& s : frame)
                s = static_cast<std::int16_t>(i % 2 ? sample(random) : near(random));
            ASSERT_EQ(SoundCardByte(frame.data(), channels), floatByte(frame))
                << testing::PrintToString(frame);
        }
    }
}

}  // namespace
}  // namespace pagora

namespace pagora {
namespace {

// A siren's call and its double tone, made by `tones --double-tone`: scan names the signal
// after the alarm with the pair as measured, scan --codes after the code; a siren's call
// without one is told after the wait.
TEST(SirenScanTest, TheDoubleToneAfterTheCallIsShownWithItsPair) {
    test::ScratchDirectory dir;
    test::WriteFile(dir / "config.toml", test::kSettingsToml + R"(
[[loop]]
name = "Sirene"
code = "21304"
double_tone = true
)");
    auto admin = [&dir](const std::string& arguments) {
        return test::Run(test::Admin() + " " + arguments + " --dir " + dir.Path(), dir);
    };
    ASSERT_EQ(admin("write-config " + (dir / "config.toml")).exitCode, 0);
    const struct {
        const char* signal;
        double first, second;
    } cases[] = {{"Feueralarm", 675, 1240},
                 {"Warnung der Bevölkerung", 675, 825},
                 {"Probealarm", 675, 1860}};
    const std::regex line(R"((\d+)\.(\d{3}) DOPPELTON: ([^,]+), ([\d.]+) Hz \+ ([\d.]+) Hz, )"
                          R"(([\d.]+) s, (-[\d.]+) / (-[\d.]+) dBFS\n)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        const test::CommandResult tones =
            admin("tones 21304 -o " + (dir / "a.wav") + " --double-tone '" + c.signal + "'");
        ASSERT_EQ(tones.exitCode, 0) << tones.err;
        for (const char* how : {"scan ", "scan --codes "}) {
            const test::CommandResult scanned = admin(how + (dir / "a.wav"));
            ASSERT_EQ(scanned.exitCode, 0) << scanned.err;
            std::smatch found;
            ASSERT_TRUE(std::regex_search(scanned.out, found, line)) << scanned.out;
            // The pair begins after the call's five tones and 600 ms of quiet.
            const double start = std::stod(found[1]) + std::stod(found[2]) / 1000.0;
            EXPECT_NEAR(start, 0.6 + 5 * 0.07 + 0.6, 0.1) << scanned.out;
            EXPECT_EQ(found[3], c.signal);
            EXPECT_NEAR(std::stod(found[4]), c.first, 1.0);
            EXPECT_NEAR(std::stod(found[5]), c.second, 1.0);
            EXPECT_NEAR(std::stod(found[6]), kDoubleToneMs / 1000.0, 0.1);
            // Each tone at half the -6 dBFS peak.
            EXPECT_NEAR(std::stod(found[7]), -12.0, 1.0);
            EXPECT_NEAR(std::stod(found[8]), -12.0, 1.0);
        }
    }
    // The call sent again and again within the hold-off: one alarm, and no double tone.
    ASSERT_EQ(admin("tones 21304 --repeat 12 -o " + (dir / "b.wav")).exitCode, 0);
    const test::CommandResult plain = admin("scan " + (dir / "b.wav"));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find(" DOPPELTON: keiner in den 8 s nach dem Ruf\n"), std::string::npos)
        << plain.out;
    const test::CommandResult codes = admin("scan --codes " + (dir / "b.wav"));
    EXPECT_EQ(codes.out.find("DOPPELTON"), std::string::npos) << codes.out;
}

}  // namespace
}  // namespace pagora
