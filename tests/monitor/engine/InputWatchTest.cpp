#include "monitor/engine/InputWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace pagora {
namespace {

using namespace std::chrono_literals;
using Clock = InputWatch::Clock;

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;
constexpr int kBlock = 1472;

// One block of samples as the transform's window holds them (integers of the capture width).
using Signal = std::function<std::vector<double>(int block, SampleRange range)>;

std::vector<double> Generate(int block, const std::function<double(double seconds)>& value,
                             SampleRange range) {
    std::vector<double> samples(kBlock);
    for (int i = 0; i < kBlock; ++i) {
        const double t = static_cast<double>(block * kBlock + i) / kRate;
        // Rounded and held within the range, as the sound card delivers it.
        samples[static_cast<std::size_t>(i)] =
            std::clamp(std::round(value(t) * range.fullScale), -range.fullScale, range.highest);
    }
    return samples;
}

Signal Constant(double value) {
    return [value](int block, SampleRange range) {
        return Generate(
            block, [&](double) { return value / range.fullScale; }, range);
    };
}

// A voice-like sound: a few harmonics of a wandering pitch, syllables at about 4 Hz and a pause
// every few seconds, peaks near -6 dBFS.
Signal Speech() {
    return [](int block, SampleRange range) {
        return Generate(
            block,
            [](double t) {
                const double pitch = 140.0 + 30.0 * std::sin(2 * kPi * 0.7 * t);
                const double syllables = std::max(0.0, std::sin(2 * kPi * 4.0 * t));
                const double phrase = std::fmod(t, 5.0) < 4.0 ? 1.0 : 0.0;
                double voice = 0.0;
                for (int h = 1; h <= 4; ++h) voice += std::sin(2 * kPi * pitch * h * t) / h;
                return 0.25 * syllables * phrase * voice;
            },
            range);
    };
}

// The noise of a quiet input: a few steps of the capture width either way.
Signal Hiss(double steps) {
    return [steps](int block, SampleRange range) {
        std::mt19937 random(static_cast<unsigned>(block) + 17u);
        std::normal_distribution<double> noise(0.0, steps);
        const double step = range.fullScale == 8192.0 ? 64.0 : 1.0;
        return Generate(
            block, [&](double) { return noise(random) * step / range.fullScale; }, range);
    };
}

// A sine twice as loud as the input takes: a third of its samples sit at the ends.
Signal Overdriven() {
    return [](int block, SampleRange range) {
        return Generate(
            block, [](double t) { return 2.0 * std::sin(2 * kPi * 1000.0 * t); }, range);
    };
}

// What the worker gathers between two calls of the watch: `blocks` blocks of the signal.
LevelTotals Gather(const Signal& signal, int firstBlock, int blocks, int bits) {
    const SampleRange range = SampleRangeOfBits(bits);
    LevelTotals totals;
    for (int b = firstBlock; b < firstBlock + blocks; ++b) {
        const std::vector<double> samples = signal(b, range);
        totals.Add(MeasureBlock(samples.data(), kBlock, range));
    }
    return totals;
}

struct Case {
    const char* name;
    Signal signal;
    // When the fault comes after the first call, and words of its sentence; none: no fault.
    std::optional<std::chrono::seconds> faultAt;
    const char* words;
    InputWatch::State state;
};

// The watch as the monitor runs it: every 10 s the blocks of those 10 s (a sample of them: the
// figures do not depend on how many), for 15 minutes, at 8 and at 16 bits.
TEST(InputWatchTest, SilenceAStuckValueAndClippingAreFaultsSpeechAndHissAreNot) {
    const Case cases[] = {
        {"digital silence", Constant(0), 600s, "liefert seit 10 Minuten nur digitale Stille",
         InputWatch::State::Silent},
        {"one stuck value", Constant(-320), 600s, "liefert seit 10 Minuten nur denselben Wert",
         InputWatch::State::Stuck},
        {"clipping", Overdriven(), 60s, "ist seit einer Minute übersteuert",
         InputWatch::State::Clipping},
        {"speech", Speech(), std::nullopt, "", InputWatch::State::Ok},
        {"quiet hiss", Hiss(2.0), std::nullopt, "", InputWatch::State::Ok},
    };
    const Clock::time_point start = Clock::time_point{} + 1000h;
    for (const int bits : {8, 16}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bits) + " bits");
            InputWatch watch;
            watch.SetDevice("hw:1");
            std::vector<std::pair<std::chrono::seconds, std::string>> faults;
            for (int call = 0; call <= 90; ++call) {
                const std::chrono::seconds at = call * 10s;
                const InputWatch::Report report =
                    watch.Add(Gather(c.signal, call * 30, 30, bits), start + at);
                EXPECT_TRUE(report.journal.empty());
                if (report.fault) faults.emplace_back(at, *report.fault);
            }
            EXPECT_EQ(watch.Recent().state, c.state);
            if (!c.faultAt) {
                EXPECT_TRUE(faults.empty()) << faults.front().second;
                continue;
            }
            ASSERT_EQ(faults.size(), 1u) << "once per episode";
            EXPECT_EQ(faults[0].first, *c.faultAt);
            EXPECT_EQ(faults[0].second.rfind("Der Eingang vom Gerät 'hw:1' ", 0), 0u);
            EXPECT_NE(faults[0].second.find(c.words), std::string::npos) << faults[0].second;
        }
    }
}

// The sound that comes back ends the episode with a journal line; a gap in the capture and the
// setting 0 keep silence from counting; clipping in bursts of loud traffic is no fault.
TEST(InputWatchTest, EpisodesEndWhenSoundReturnsAndOnlyUnbrokenMinutesCount) {
    const Clock::time_point start = Clock::time_point{} + 1000h;
    struct Step {
        Signal signal;  // null: no samples at all (the capture was down)
        int calls;      // of 10 s each
    };
    struct Sequence {
        const char* name;
        std::chrono::minutes silenceLimit;
        std::vector<Step> steps;
        std::vector<std::string> reported;  // "F <start of the sentence>", "J <journal line>"
    };
    const std::string silence = "F Der Eingang vom Gerät 'hw:1' liefert seit 10 Minuten nur";
    const std::string clipping = "F Der Eingang vom Gerät 'hw:1' ist seit einer Minute";
    const std::string back = "J Eingang vom Gerät 'hw:1' wieder in Ordnung, Pegel -";
    // The same line clears the open fault on the outputs.
    const std::string cleared = "C Eingang vom Gerät 'hw:1' wieder in Ordnung, Pegel -";
    const Sequence sequences[] = {
        {"silence, then speech",
         10min,
         {{Constant(0), 70}, {Speech(), 3}},
         {silence, back, cleared}},
        {"a capture gap starts the count over",
         10min,
         {{Constant(0), 50}, {nullptr, 1}, {Constant(0), 55}},
         {}},
        {"the setting 0 watches no silence", 0min, {{Constant(0), 90}}, {}},
        {"a shorter setting",
         2min,
         {{Constant(0), 13}},
         {"F Der Eingang vom Gerät 'hw:1' liefert seit 2 Minuten nur"}},
        {"clipping in bursts of loud traffic",
         10min,
         {{Overdriven(), 5}, {Speech(), 1}, {Overdriven(), 5}, {Speech(), 1}},
         {}},
        {"clipping, then normal again",
         10min,
         {{Overdriven(), 7}, {Hiss(3.0), 1}},
         {clipping, back, cleared}},
        {"silence turning into clipping is a new fault",
         10min,
         {{Constant(0), 61}, {Overdriven(), 7}},
         {silence, clipping}},
    };
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        InputWatch watch;
        watch.SetDevice("hw:1");
        watch.SetSilenceLimit(s.silenceLimit);
        std::vector<std::string> reported;
        int call = 0;
        for (const Step& step : s.steps) {
            for (int i = 0; i < step.calls; ++i, ++call) {
                const LevelTotals totals =
                    step.signal ? Gather(step.signal, call * 30, 30, 16) : LevelTotals{};
                const InputWatch::Report report = watch.Add(totals, start + call * 10s);
                for (const std::string& line : report.journal) reported.push_back("J " + line);
                if (report.fault) reported.push_back("F " + *report.fault);
                if (report.cleared) reported.push_back("C " + *report.cleared);
            }
        }
        ASSERT_EQ(reported.size(), s.reported.size()) << (reported.empty() ? "" : reported[0]);
        for (std::size_t i = 0; i < reported.size(); ++i) {
            EXPECT_EQ(reported[i].rfind(s.reported[i], 0), 0u) << reported[i];
        }
    }
}

// The status shows the level of the last five minutes: a -6 dBFS sine reads about -9 dBFS
// mean square and -6 dBFS peak, whatever the capture width.
TEST(InputWatchTest, TheStatusShowsTheLevelOfTheLastMinutes) {
    const Signal sine = [](int block, SampleRange range) {
        return Generate(
            block, [](double t) { return 0.5 * std::sin(2 * kPi * 1000.0 * t); }, range);
    };
    for (const int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        InputWatch watch;
        const Clock::time_point start = Clock::time_point{} + 1000h;
        // Ten minutes of silence first: older than five minutes, it no longer counts.
        for (int call = 0; call < 60; ++call) {
            watch.Add(Gather(Constant(0), call, 1, bits), start + call * 10s);
        }
        EXPECT_FALSE(watch.Recent().levelDbfs.has_value());
        for (int call = 60; call < 96; ++call) {
            watch.Add(Gather(sine, call * 30, 30, bits), start + call * 10s);
        }
        const InputWatch::Figures figures = watch.Recent();
        ASSERT_TRUE(figures.levelDbfs.has_value());
        EXPECT_NEAR(*figures.levelDbfs, -9.03, 0.1);
        ASSERT_TRUE(figures.peakDbfs.has_value());
        EXPECT_NEAR(*figures.peakDbfs, -6.02, 0.1);
        EXPECT_EQ(figures.clippedPercent, 0.0);
        EXPECT_EQ(figures.state, InputWatch::State::Ok);
    }
}

}  // namespace
}  // namespace pagora
