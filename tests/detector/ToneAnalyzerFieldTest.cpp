// Field cases of the detector on continuous audio through a radio-like channel: a call that a
// weak radio path leaves hard to hear, at the guide's detector settings.

#include <gtest/gtest.h>

#include "DetectorHarness.h"
#include "tests/support/RadioChannel.h"

namespace pagora {
namespace {

constexpr int kRate = 44100;
constexpr int kHop = 1472;

Configuration GuideConfiguration(const std::vector<std::pair<int, int>>& tones) {
    Configuration c;
    c.version = 100;
    c.settings = DetectorSettings{60, 300, 2, 5000, 2, 10, 60000, 90, 30, 3600000};
    LoopEntry loop;
    loop.name = "Süd";
    loop.toneCount = static_cast<int>(tones.size());
    for (std::size_t t = 0; t < tones.size(); ++t) {
        loop.tones[t].frequency = tones[t].first;
        loop.tones[t].altFrequency = tones[t].second;
        loop.tones[t].hasAlt = tones[t].second != 0;
    }
    c.loops = {loop};
    return c;
}

int Alarms(const Configuration& configuration, const std::vector<unsigned char>& audio) {
    harness::ManualClock clock;
    RasterPainter painter(kSpectrogramWidth, kSpectrogramHeight);
    harness::RecordingSink sink;
    std::atomic<bool> restart{false};
    ToneAnalyzer analyzer(configuration, clock, painter, sink, restart);
    SpectrumTransform transform(2048, kRate);
    for (int start = 0; start + kHop <= static_cast<int>(audio.size()); start += kHop) {
        SampleCursor block{audio.data(), ReadSample8, start, kHop};
        transform.Feed(block);
        transform.Compute();
        clock.now =
            Timestamp::FromTicks(static_cast<std::int64_t>(start + kHop) * kTicksPerSecond / kRate);
        analyzer.AnalyzeBlock(transform);
    }
    return static_cast<int>(sink.alarms.size());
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

// A call at -18 dBFS, SNR 12 dB and a 1500 Hz tilt whose last tone the radio path weakened:
// the sequence stalls on that tone below the candidates, and a second look at its band finds
// it. Without the last tone at all the loop stays silent.
TEST(ToneAnalyzerField, ACallWhoseLastToneTheRadioPathWeakened) {
    const Configuration configuration =
        GuideConfiguration({{1160, 0}, {1060, 0}, {1270, 0}, {1530, 0}, {2400, 0}});
    const struct {
        double lastDb;
        int alarms;
    } cases[] = {{0.0, 1}, {-10.0, 1}, {-14.0, 1}, {-200.0, 0}};
    for (const auto& c : cases) {
        for (const std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
            test::RadioChannel channel;
            channel.levelDbfs = -18.0;
            channel.snrDb = 12.0;
            channel.tiltCornerHz = 1500.0;
            channel.seed = seed;
            EXPECT_EQ(Alarms(configuration, channel.Pass(Call(c.lastDb))), c.alarms)
                << "last tone " << c.lastDb << " dB, noise " << seed;
        }
    }
}

}  // namespace
}  // namespace pagora
