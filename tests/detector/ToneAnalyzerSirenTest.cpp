// A siren's loop in the tone analyzer: its alarm waits for the double tone after the call and
// comes with the signal's name, or without one after the wait; other loops alarm at once as
// always. Sound from the tone generator through a radio-like channel, at the monitor's block
// stream (44100 Hz, 8 bits, 2048 points, a hop of 1472 samples).

#include <gtest/gtest.h>

#include <optional>

#include "DetectorHarness.h"
#include "tests/support/RadioChannel.h"
#include "tests/support/SirenSound.h"

namespace pagora {
namespace {

constexpr int kHop = 1472;

struct Raised {
    std::string loop;
    bool siren = false;  // through RaiseSirenAlarm
    std::optional<SirenSignal> signal;
    std::int64_t sinceCallMs = 0;
    double seconds = 0.0;  // end of the block that raised it
};

class SirenSink final : public AlarmSink {
public:
    std::vector<Raised> raised;
    double now = 0.0;
    void RaiseAlarm(const std::string& loopName) override {
        raised.push_back({loopName, false, std::nullopt, 0, now});
    }
    void RaiseSirenAlarm(const std::string& loopName, const std::optional<SirenSignal>& signal,
                         std::int64_t sinceCallMs) override {
        raised.push_back({loopName, true, signal, sinceCallMs, now});
    }
};

const std::vector<int> kSouthCallHz = {1060, 1160, 1270, 1400, 2200};

LoopEntry CallLoop(const std::string& name, const std::vector<int>& hz) {
    LoopEntry loop;
    loop.name = name;
    loop.toneCount = static_cast<int>(hz.size());
    for (std::size_t t = 0; t < hz.size(); ++t) loop.tones[t].frequency = hz[t];
    return loop;
}

Configuration CallConfiguration() {
    Configuration c = harness::BaseConfiguration();
    c.settings.frequencyTolerance = 60;
    c.loops = {CallLoop("Sirene Nord", test::kSirenCallHz), CallLoop("Sirene Süd", kSouthCallHz)};
    return c;
}

// The sound, block by block, into an analyzer whose "Sirene Nord" waits for the double tone
// when `siren` is set.
std::vector<Raised> Listen(const test::SirenPiece& piece, bool siren,
                           std::vector<std::string> silent = {}) {
    test::RadioChannel channel;
    channel.levelDbfs = -12.0;
    channel.tiltCornerHz = 1500.0;
    channel.snrDb = 20.0;
    const std::vector<unsigned char> audio = channel.Pass(piece.samples);
    harness::ManualClock clock;
    RasterPainter painter(kSpectrogramWidth, kSpectrogramHeight);
    SirenSink sink;
    std::atomic<bool> restart{false};
    ToneAnalyzer analyzer(CallConfiguration(), clock, painter, sink, restart);
    if (siren) {
        DoubleToneSetup setup;
        setup.loops.push_back({"Sirene Nord", silent});
        setup.loops.push_back({"Sirene Süd", silent});
        analyzer.SetDoubleTone(setup);
    }
    SpectrumTransform transform(2048, test::kSirenRate);
    for (int start = 0; start + kHop <= static_cast<int>(audio.size()); start += kHop) {
        SampleCursor block{audio.data(), ReadSample8, start, kHop};
        transform.Feed(block);
        transform.Compute();
        sink.now = static_cast<double>(start + kHop) / test::kSirenRate;
        clock.now = Timestamp::FromTicks(std::llround(sink.now * kTicksPerSecond));
        analyzer.AnalyzeBlock(transform);
    }
    return sink.raised;
}

TEST(ToneAnalyzerSiren, TheAlarmWaitsForTheDoubleToneAndNamesItsSignal) {
    const struct {
        const char* signal;
        int first, second;
        std::vector<std::string> silent;
        bool silentExpected;
    } cases[] = {
        {"Feueralarm", 675, 1240, {"Probealarm"}, false},
        {"Entwarnung", 825, 1860, {}, false},
        {"Probealarm", 675, 1860, {"Probealarm"}, true},
    };
    for (const auto& c : cases) {
        test::SirenPiece piece;
        const double callEnd = test::SirenCall(piece);
        piece.Silence(0.3);
        const double pairStart = piece.Seconds();
        piece.Add(test::SirenPair(c.first, c.second, 5.0));
        piece.Silence(1.0);
        const std::vector<Raised> raised = Listen(piece, true, c.silent);
        ASSERT_EQ(raised.size(), 1u) << c.signal;
        EXPECT_EQ(raised[0].loop, "Sirene Nord");
        EXPECT_TRUE(raised[0].siren) << c.signal;
        ASSERT_TRUE(raised[0].signal) << c.signal;
        EXPECT_EQ(raised[0].signal->name, c.signal);
        EXPECT_EQ(raised[0].signal->silent, c.silentExpected) << c.signal;
        EXPECT_NEAR(raised[0].signal->firstHz, c.first, 1.0) << c.signal;
        EXPECT_NEAR(raised[0].signal->secondHz, c.second, 1.0) << c.signal;
        // The siren receivers' response: 2 s +- 0.5 s after the pair began.
        EXPECT_GE(raised[0].seconds - pairStart, 1.5) << c.signal;
        EXPECT_LE(raised[0].seconds - pairStart, 2.5) << c.signal;
        EXPECT_NEAR(static_cast<double>(raised[0].sinceCallMs) / 1000.0,
                    raised[0].seconds - callEnd, 0.1)
            << c.signal;
    }
}

TEST(ToneAnalyzerSiren, WithoutADoubleToneTheAlarmComesAfterTheWaitWithoutSignal) {
    const struct {
        const char* what;
        std::vector<double> after;
    } cases[] = {
        {"speech-like sound", test::Formants(9.0)},
        {"one tone alone", test::SirenPair(675, 675, 9.0)},
        {"a pair of 1.4 s", test::SirenPair(675, 1240, 1.4)},
        {"quiet", std::vector<double>(static_cast<std::size_t>(test::SirenSamples(9.0)), 0.0)},
    };
    for (const auto& c : cases) {
        test::SirenPiece piece;
        const double callEnd = test::SirenCall(piece);
        piece.Silence(0.3);
        piece.Add(c.after);
        piece.Silence(9.0);
        const std::vector<Raised> raised = Listen(piece, true);
        ASSERT_EQ(raised.size(), 1u) << c.what;
        EXPECT_TRUE(raised[0].siren) << c.what;
        EXPECT_FALSE(raised[0].signal) << c.what << ": " << raised[0].signal->name;
        // The wait runs from the call's recognition, within its last tone.
        EXPECT_NEAR(raised[0].seconds - callEnd, 8.0, 0.2) << c.what;
        EXPECT_GE(raised[0].sinceCallMs, 8000) << c.what;
        EXPECT_LE(raised[0].sinceCallMs, 8000 + 1000 * kHop / test::kSirenRate) << c.what;
    }
}

// A loop that does not wait is as it always was; a double tone with no call before it is
// nothing either way.
TEST(ToneAnalyzerSiren, OtherLoopsAndAPairWithoutACallAreAsBefore) {
    test::SirenPiece called;
    const double callEnd = test::SirenCall(called);
    called.Silence(0.3);
    called.Add(test::SirenPair(675, 1240, 5.0));
    called.Silence(1.0);
    const std::vector<Raised> plain = Listen(called, false);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain[0].siren);
    EXPECT_LE(plain[0].seconds - callEnd, 0.2);

    test::SirenPiece alone;
    alone.Silence(0.5);
    alone.Add(test::SirenPair(675, 1240, 5.0));
    alone.Silence(9.0);
    EXPECT_TRUE(Listen(alone, true).empty());
    EXPECT_TRUE(Listen(alone, false).empty());
}

// A second loop's call while the first waits: the first goes out at once without a signal,
// the second waits for its own double tone.
TEST(ToneAnalyzerSiren, ASecondCallEndsTheFirstWait) {
    test::SirenPiece piece;
    test::SirenCall(piece);
    piece.Silence(2.0);
    const double secondEnd = test::SirenCall(piece, kSouthCallHz);
    piece.Silence(0.3);
    piece.Add(test::SirenPair(825, 1240, 4.0));
    piece.Silence(1.0);
    const std::vector<Raised> raised = Listen(piece, true);
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[0].loop, "Sirene Nord");
    EXPECT_FALSE(raised[0].signal);
    EXPECT_NEAR(raised[0].seconds, secondEnd, 0.1);
    EXPECT_EQ(raised[1].loop, "Sirene Süd");
    ASSERT_TRUE(raised[1].signal);
    EXPECT_EQ(raised[1].signal->name, "Katastrophenalarm");
}

}  // namespace
}  // namespace pagora
