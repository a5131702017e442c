// The detector at the monitor's capture settings on continuous audio: 44100 Hz, 8 bits,
// 2048 points, a hop of 1472 samples, a 216-pixel spectrogram; tones of 70 ms as a radio
// network sends them.

#include <gtest/gtest.h>

#include "DetectorHarness.h"
#include "common/synth/ToneSynthesizer.h"
#include "tests/support/RadioChannel.h"

namespace pagora {
namespace {

constexpr int kRate = 44100;
constexpr int kHop = 1472;

struct Alarm {
    std::string name;
    double seconds;  // end of the block that raised it
};

// Silence, the tones back to back with continuous phase, silence; 8-bit at -6 dBFS.
std::vector<unsigned char> Synthesise(const std::vector<int>& frequencies) {
    const int silence = kRate * 600 / 1000;
    const ToneSequence code(kRate, frequencies, kRate * 70 / 1000);
    std::vector<unsigned char> bytes(silence, 128);
    for (double v : code.Samples()) bytes.push_back(ToUnsigned8(0.5 * v));
    bytes.insert(bytes.end(), silence, 128);
    return bytes;
}

std::vector<Alarm> Scan(const Configuration& configuration,
                        const std::vector<unsigned char>& audio) {
    harness::ManualClock clock;
    RasterPainter painter(261, 216);
    harness::RecordingSink sink;
    std::atomic<bool> restart{false};
    ToneAnalyzer analyzer(configuration, clock, painter, sink, restart);
    SpectrumTransform transform(2048, kRate);
    std::vector<Alarm> alarms;
    for (int start = 0; start + kHop <= static_cast<int>(audio.size()); start += kHop) {
        SampleCursor block{audio.data(), ReadSample8, start, kHop};
        transform.Feed(block);
        transform.Compute();
        clock.now =
            Timestamp::FromTicks(static_cast<std::int64_t>(start + kHop) * kTicksPerSecond / kRate);
        const std::size_t before = sink.alarms.size();
        analyzer.AnalyzeBlock(transform);
        for (std::size_t a = before; a < sink.alarms.size(); ++a) {
            alarms.push_back({sink.alarms[a], static_cast<double>(start + kHop) / kRate});
        }
    }
    return alarms;
}

LoopEntry HzLoop(const std::string& name, const std::vector<std::pair<int, int>>& tones) {
    LoopEntry loop;
    loop.name = name;
    loop.toneCount = static_cast<int>(tones.size());
    for (std::size_t t = 0; t < tones.size(); ++t) {
        loop.tones[t].frequency = tones[t].first;
        loop.tones[t].altFrequency = tones[t].second;
        loop.tones[t].hasAlt = tones[t].second != 0;
    }
    return loop;
}

Configuration MonitorConfiguration() {
    Configuration c;
    c.version = 100;
    c.settings = DetectorSettings{60, 300, 2, 5000, 8, 20, 60000, 90, 30, 3600000};
    c.loops = {
        HzLoop("Nord", {{1060, 0}, {1160, 0}, {1270, 2600}, {1400, 0}, {1530, 0}}),
        // Same beginning, other end: must stay silent when Nord is sent.
        HzLoop("Süd", {{1060, 0}, {1160, 0}, {1270, 2600}, {1400, 0}, {1860, 0}}),
        // A repeated tone, sent on its alternative frequency the second time.
        HzLoop("Wache", {{2200, 0}, {1270, 2600}, {1270, 2600}, {1750, 0}, {1060, 0}}),
    };
    return c;
}

TEST(ToneAnalyzerAudio, EachSentLoopAlarmsOnceDuringItsLastTone) {
    const struct {
        std::vector<int> sent;
        const char* loop;
    } cases[] = {
        {{1060, 1160, 1270, 1400, 1530}, "Nord"},
        {{1060, 1160, 2600, 1400, 1860}, "Süd"},
        {{2200, 1270, 2600, 1750, 1060}, "Wache"},
    };
    for (const auto& c : cases) {
        const auto alarms = Scan(MonitorConfiguration(), Synthesise(c.sent));
        ASSERT_EQ(alarms.size(), 1u) << c.loop;
        EXPECT_EQ(alarms[0].name, c.loop);
        const double lastToneStart = 0.6 + 4 * 0.07;
        EXPECT_GE(alarms[0].seconds, lastToneStart) << c.loop;
        EXPECT_LE(alarms[0].seconds, lastToneStart + 0.07 + 0.1) << c.loop;
    }
}

TEST(ToneAnalyzerAudio, IncompleteOrWrongSequencesStaySilent) {
    // Tones far from the awaited ones. (Neighbouring tones some 100 Hz apart are not told
    // apart: with a tolerance of 60 Hz the bins between them match both.)
    const std::vector<int> sent[] = {
        {1060, 1160, 1270, 1400},        // last tone missing
        {1060, 1160, 1530, 1400, 1270},  // third and fifth tone swapped
        {1060, 1160, 1860, 1400, 1530},  // foreign tone in the middle
        {2200, 1750, 1060},              // repeated tones missing
    };
    for (const auto& s : sent) {
        const auto alarms = Scan(MonitorConfiguration(), Synthesise(s));
        EXPECT_TRUE(alarms.empty()) << s[0] << " " << s[1] << ": " << alarms.front().name << " at "
                                    << alarms.front().seconds;
    }
}

// "21350": five tones of 70 ms; `lastDb` lowers the last one (2400 Hz, which the tilt lowers
// further) below the others.
std::vector<double> Call(double lastDb) {
    const std::vector<int> hz = {1160, 1060, 1270, 1530, 2400};
    std::vector<double> sound(static_cast<std::size_t>(kRate * 6 / 10), 0.0);
    const ToneSequence code(kRate, hz, kRate * 70 / 1000);
    const std::int64_t lastFrom = 4 * (kRate * 70 / 1000);
    const double lastGain = std::pow(10.0, lastDb / 20.0);
    for (std::int64_t k = 0; k < code.Length(); ++k) {
        sound.push_back(code.At(k) * (k >= lastFrom ? lastGain : 1.0));
    }
    sound.insert(sound.end(), kRate * 6 / 10, 0.0);
    return sound;
}

// A call at -18 dBFS, SNR 12 dB and a 1500 Hz tilt is found; without its last tone the loop
// stays silent. (A last tone the radio path weakened by 10 dB and more still stalls the
// sequence below the candidates: a look at its band alone gave a false alarm in a day of audio.)
TEST(ToneAnalyzerAudio, ACallThroughATiltedNoisyChannelAndOneWithoutItsLastTone) {
    // The guide's settings: two candidates per block, threshold 10.
    Configuration configuration = MonitorConfiguration();
    configuration.settings.peaksExamined = 2;
    configuration.settings.magnitudeThreshold = 10;
    configuration.loops = {HzLoop("Süd", {{1160, 0}, {1060, 0}, {1270, 0}, {1530, 0}, {2400, 0}})};
    const struct {
        double lastDb;
        int alarms;
    } cases[] = {{0.0, 1}, {-200.0, 0}};
    for (const auto& c : cases) {
        for (const std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
            test::RadioChannel channel;
            channel.levelDbfs = -18.0;
            channel.snrDb = 12.0;
            channel.tiltCornerHz = 1500.0;
            channel.seed = seed;
            EXPECT_EQ(static_cast<int>(Scan(configuration, channel.Pass(Call(c.lastDb))).size()),
                      c.alarms)
                << "last tone " << c.lastDb << " dB, noise " << seed;
        }
    }
}

}  // namespace
}  // namespace pagora
