// The siren's double tone after a call, on the monitor's block stream: 44100 Hz, 8 bits,
// 2048 points, a hop of 1472 samples; sound made with the tone generator and passed through a
// radio-like channel of level, tilt and noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

#include "common/synth/ToneSynthesizer.h"
#include "detector/DoubleToneDetector.h"
#include "detector/SpectrumTransform.h"
#include "tests/support/RadioChannel.h"
#include "tests/support/SirenSound.h"

namespace pagora {
namespace {

// Plays synthetic siren sound through a simulated radio channel and checks what the detector
// reports. A test builds its samples in a Piece: a call, a gap, then the sound in question. Listen
// cuts the channel's 8-bit output into hops, runs each through the transform and the detector, and
// opens the wait once the call is over. What was reported comes back in a Heard, which the tests
// compare with the sound they sent. The last test goes without Listen and reads single blocks
// directly, to bound the error of one frequency reading.
constexpr int kRate = 44100;
// One hop lasts 1472 / 44100 = 33.4 ms, so the times seen by these tests move in steps of that
// size.
constexpr int kHop = 1472;
constexpr double kHalfPeakDb = -6.0206;  // each tone of a pair at half the peak

std::int64_t Samples(double seconds) { return std::llround(seconds * kRate); }

using Piece = test::SirenPiece;
using test::Formants;
double Call(Piece& piece) { return test::SirenCall(piece); }
std::vector<double> Pair(double firstHz, double secondHz, double seconds) {
    return test::SirenPair(firstHz, secondHz, seconds);
}

struct Heard {
    std::optional<DoubleToneResult> found;
    double foundAt = 0.0;  // seconds into the sound
    std::optional<DoubleToneResult> ended;
    bool noneFound = false;
    // Set by every event other than Nothing, so that a test can demand complete silence from the
    // detector.
    bool anyEvent = false;
};

// Feeds the sound block by block; at `callEnd` (seconds, negative: never) the wait opens, as
// the caller does when a double-tone loop's call is complete.
Heard Listen(const std::vector<unsigned char>& audio, double callEnd,
             DoubleToneOptions options = {}) {
    DoubleToneDetector detector(std::move(options));
    // The window is longer than a hop, so neighbouring blocks share 2048 - 1472 = 576 samples.
    SpectrumTransform transform(2048, kRate);
    Heard heard;
    bool opened = false;
    // Only whole hops are fed; a remainder below 1472 samples is dropped, so a sound needs enough
    // silence at its end for the last event to come out.
    for (int start = 0; start + kHop <= static_cast<int>(audio.size()); start += kHop) {
        SampleCursor block{audio.data(), ReadSample8, start, kHop};
        transform.Feed(block);
        transform.Compute();
        // A block is stamped with the time of its end, when all its samples have been heard; the
        // first one carries 0.033 s.
        const double seconds = static_cast<double>(start + kHop) / kRate;
        // The wait opens before this block is analysed, and only once. It is given the exact end
        // of the call, which can lie up to a hop before the block's own time.
        if (!opened && callEnd >= 0.0 && seconds >= callEnd) {
            detector.Open(Timestamp::FromTicks(std::llround(callEnd * kTicksPerSecond)));
            opened = true;
        }
        const DoubleToneEvent event = detector.AnalyzeBlock(
            transform, Timestamp::FromTicks(std::llround(seconds * kTicksPerSecond)));
        if (event != DoubleToneEvent::Nothing) heard.anyEvent = true;
        if (event == DoubleToneEvent::Found) {
            // The result is fetched in the same block as its event, because Ended reads the same
            // Result() again later, then with the length.
            heard.found = detector.Result();
            heard.foundAt = seconds;
        }
        if (event == DoubleToneEvent::Ended) heard.ended = detector.Result();
        if (event == DoubleToneEvent::NoneFound) heard.noneFound = true;
    }
    return heard;
}

test::RadioChannel Channel(double levelDbfs) {
    test::RadioChannel channel;
    channel.levelDbfs = levelDbfs;
    channel.tiltCornerHz = 1500.0;
    channel.snrDb = 20.0;
    return channel;
}

struct Signal {
    const char* name;
    int first;
    int second;
};
// These are all six pairs that the four tones 675, 825, 1240 and 1860 Hz can form. Every tone
// belongs to three signals, so one tone alone never settles the name.
const Signal kSignals[] = {
    {"Feueralarm", 675, 1240},        {"Warnung der Bevölkerung", 675, 825},
    {"Katastrophenalarm", 825, 1240}, {"Entwarnung", 825, 1860},
    {"ABC-Alarm", 1240, 1860},        {"Probealarm", 675, 1860},
};

TEST(DoubleToneDetector, EachPairIsNamedWithItsFrequenciesAndLevelsAtBothLevels) {
    for (const Signal& s : kSignals) {
        for (const double level : {-10.0, -26.0}) {
            Piece piece;
            const double callEnd = Call(piece);
            piece.Silence(0.3);
            const double pairStart = piece.Seconds();
            piece.Add(Pair(s.first, s.second, 5.0));
            piece.Silence(1.0);
            const test::RadioChannel channel = Channel(level);
            const Heard heard = Listen(channel.Pass(piece.samples), callEnd);
            const std::string what = std::string(s.name) + " at " + std::to_string(level);
            ASSERT_TRUE(heard.found) << what;
            EXPECT_EQ(heard.found->signal, s.name) << what;
            EXPECT_NEAR(heard.found->firstHz, s.first, 1.0) << what;
            EXPECT_NEAR(heard.found->secondHz, s.second, 1.0) << what;
            // The expected level adds up in dB: for -10 dBFS each tone starts at -16.02 dBFS, and
            // the channel's gain at that tone's frequency comes on top. The tilt therefore gives
            // the two tones of a pair different levels.
            EXPECT_NEAR(heard.found->firstDbfs, level + kHalfPeakDb + channel.GainDb(s.first), 1.0)
                << what;
            EXPECT_NEAR(heard.found->secondDbfs, level + kHalfPeakDb + channel.GainDb(s.second),
                        1.0)
                << what;
            // The siren receivers answer 2 s +- 0.5 s after the pair began.
            EXPECT_GE(heard.foundAt - pairStart, 1.5) << what;
            EXPECT_LE(heard.foundAt - pairStart, 2.5) << what;
            ASSERT_TRUE(heard.ended) << what;
            // The 100 ms of play are about three hops, since both the start and the end of the
            // pair are only seen on the block grid.
            EXPECT_NEAR(heard.ended->lengthMs, 5000, 100) << what;
            EXPECT_FALSE(heard.noneFound) << what;
        }
    }
}

// Feueralarm with its first tone moved; the default tolerance at 675 Hz is 6 Hz.
TEST(DoubleToneDetector, TheFirstToneCountsWithinItsToleranceOnly) {
    const struct {
        double offsetHz;
        int toleranceHz;  // 0: the default
        bool found;
    } cases[] = {
        {+5.0, 0, true},
        {-5.0, 0, true},
        {+15.0, 0, false},
        {-15.0, 0, false},
        // A setting widens every tone's tolerance.
        {+15.0, 20, true},
    };
    for (const auto& c : cases) {
        Piece piece;
        const double callEnd = Call(piece);
        piece.Silence(0.3);
        // Only the first tone moves; the second stays exactly on 1240 Hz, so the outcome hangs on
        // the first tone's tolerance alone.
        piece.Add(Pair(675.0 + c.offsetHz, 1240.0, 3.0));
        // With the gap and the pair this makes 0.3 + 3.0 + 6.0 = 9.3 s after the call, past the 8
        // s wait, so NoneFound has time to arrive.
        piece.Silence(6.0);
        DoubleToneOptions options;
        options.toleranceHz = c.toleranceHz;
        const Heard heard = Listen(Channel(-20.0).Pass(piece.samples), callEnd, options);
        EXPECT_EQ(heard.found.has_value(), c.found) << c.offsetHz << " Hz";
        EXPECT_EQ(heard.noneFound, !c.found) << c.offsetHz << " Hz";
        if (heard.found) {
            EXPECT_EQ(heard.found->signal, "Feueralarm");
            // The result must carry the measured frequency and not the table's: for an offset of
            // +5 Hz it has to read 680, and 675 would fail.
            EXPECT_NEAR(heard.found->firstHz, 675.0 + c.offsetHz, 1.0);
        }
    }
}

TEST(DoubleToneDetector, APairCountsOnceItLastedOneAndAHalfSeconds) {
    const struct {
        double seconds;
        // 1.4 s and 2.0 s lie on either side of the limit, far enough from it that the 33 ms grid
        // cannot tip the outcome.
        bool found;
    } cases[] = {{1.0, false}, {1.4, false}, {2.0, true}, {5.0, true}};
    for (const auto& c : cases) {
        Piece piece;
        const double callEnd = Call(piece);
        piece.Silence(0.3);
        piece.Add(Pair(825, 1860, c.seconds));
        piece.Silence(8.0);
        const Heard heard = Listen(Channel(-16.0).Pass(piece.samples), callEnd);
        EXPECT_EQ(heard.found.has_value(), c.found) << c.seconds << " s";
        EXPECT_EQ(heard.noneFound, !c.found) << c.seconds << " s";
        // A length is compared only where an end was reported; the test does not demand one.
        if (heard.ended) {
            EXPECT_NEAR(heard.ended->lengthMs, c.seconds * 1000, 100) << c.seconds << " s";
        }
    }
}

// The wait is 8 s from the call's end: a pair must be sure by then.
TEST(DoubleToneDetector, APairLateAfterTheCallIsNone) {
    const struct {
        double after;
        bool found;
    } cases[] = {{0.0, true}, {5.0, true}, {7.0, false}};
    // A pair starting 7 s after the call has sounded for just 1 s when the wait runs out, short of
    // the 1.5 s it needs. One starting at 5 s is sure by about 7.5 s, although it goes on sounding
    // beyond the wait.
    for (const auto& c : cases) {
        Piece piece;
        const double callEnd = Call(piece);
        piece.Silence(c.after);
        piece.Add(Pair(675, 825, 5.0));
        piece.Silence(1.0);
        const Heard heard = Listen(Channel(-16.0).Pass(piece.samples), callEnd);
        EXPECT_EQ(heard.found.has_value(), c.found) << c.after << " s after";
        EXPECT_EQ(heard.noneFound, !c.found) << c.after << " s after";
    }
}

// A steady vowel on 135 Hz: its fifth harmonic lies on 675 Hz for seconds.
std::vector<double> Vowel(double seconds) {
    std::vector<double> out(static_cast<std::size_t>(Samples(seconds)));
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double t = static_cast<double>(k) / kRate;
        double v = 0;
        // Twenty harmonics falling as 1/h reach up to 2700 Hz. The fifth is exactly 675 Hz, while
        // the sixth, 810 Hz, misses 825 Hz by 15 Hz, so only one table tone is really present.
        for (int h = 1; h <= 20; ++h) v += std::sin(2 * std::numbers::pi * 135.0 * h * t) / h;
        // The sum peaks near 1.85, so halving it keeps the samples inside -1 to 1.
        out[k] = 0.5 * v;
    }
    return out;
}

// Noise that comes and goes in syllables.
std::vector<double> MurmuringNoise(double seconds) {
    std::vector<double> out(static_cast<std::size_t>(Samples(seconds)));
    std::uint32_t state = 12345;
    for (std::size_t k = 0; k < out.size(); ++k) {
        // Unsigned arithmetic wraps modulo 2^32, which makes this a linear congruential generator;
        // with its fixed start value each run hears the same noise.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, so the lowest eight are dropped; the
        // other 24 give a value from -0.5 up to just below 0.5.
        const double white = static_cast<double>(state >> 8) / (1u << 24) - 0.5;
        const double t = static_cast<double>(k) / kRate;
        // The absolute sine swells six times a second, and the 0.3 keeps some noise between the
        // swells.
        out[k] = 1.2 * white * (0.3 + 0.7 * std::abs(std::sin(2 * std::numbers::pi * 3.0 * t)));
    }
    return out;
}

TEST(DoubleToneDetector, OneToneSpeechAndNoiseAreNoDoubleTone) {
    const struct {
        const char* what;
        std::vector<double> sound;
    } cases[] = {
        {"675 Hz alone", ToneSequence(kRate, {675}, Samples(7.0)).Samples()},
        {"1240 Hz alone", ToneSequence(kRate, {1240}, Samples(7.0)).Samples()},
        {"1860 Hz alone", ToneSequence(kRate, {1860}, Samples(7.0)).Samples()},
        {"gliding formants", Formants(7.0)},
        {"a steady vowel", Vowel(7.0)},
        {"murmuring noise", MurmuringNoise(7.0)},
        {"quiet", std::vector<double>(static_cast<std::size_t>(Samples(7.0)), 0.0)},
    };
    for (const auto& c : cases) {
        Piece piece;
        const double callEnd = Call(piece);
        piece.Silence(0.3);
        piece.Add(c.sound);
        piece.Silence(2.0);
        const Heard heard = Listen(Channel(-12.0).Pass(piece.samples), callEnd);
        // The message reads found only when the check fails, which is when it holds a value.
        EXPECT_FALSE(heard.found) << c.what << ": " << heard.found->signal;
        EXPECT_TRUE(heard.noneFound) << c.what;
    }
}

TEST(DoubleToneDetector, WithoutACallBeforeItADoubleToneIsNothing) {
    Piece piece;
    Call(piece);
    piece.Silence(0.3);
    piece.Add(Pair(675, 1240, 5.0));
    piece.Silence(4.0);
    // The negative call end keeps the wait closed, though the sound itself contains both a call
    // and a valid pair.
    const Heard heard = Listen(Channel(-10.0).Pass(piece.samples), -1.0);
    EXPECT_FALSE(heard.anyEvent);
}

TEST(DoubleToneDetector, ThePairTableCanBeExtendedAndReplaced) {
    const struct {
        DoubleToneSignal change;
        int first, second;     // sent
        const char* expected;  // nullptr: none
    } cases[] = {
        {{"Regionalalarm", 1000, 1500}, 1000, 1500, "Regionalalarm"},
        {{"Regionalalarm", 1000, 1500}, 675, 1240, "Feueralarm"},
        {{"Feueralarm", 700, 1300}, 700, 1300, "Feueralarm"},
        {{"Feueralarm", 700, 1300}, 675, 1240, nullptr},
    };
    for (const auto& c : cases) {
        DoubleToneOptions options;
        // A new name adds a pair and leaves the others working; a name already in the table has
        // its pair replaced. After Feueralarm moves to 700/1300, the old 675/1240 must no longer
        // be found.
        options.table = WithDoubleToneSignal(DefaultDoubleToneSignals(), c.change);
        Piece piece;
        const double callEnd = Call(piece);
        piece.Silence(0.3);
        piece.Add(Pair(c.first, c.second, 3.0));
        piece.Silence(6.0);
        const Heard heard = Listen(Channel(-16.0).Pass(piece.samples), callEnd, options);
        const std::string what = c.change.name + " " + std::to_string(c.first);
        if (c.expected == nullptr) {
            EXPECT_FALSE(heard.found) << what;
            EXPECT_TRUE(heard.noneFound) << what;
        } else {
            ASSERT_TRUE(heard.found) << what;
            EXPECT_EQ(heard.found->signal, c.expected) << what;
        }
    }
}

// Each block's frequency of a table tone, with the closest other tone of the table sounding
// beside it, over a sweep of offsets, without noise and at 20 dB SNR: the figure the
// tolerances rest on (a tone 5 Hz off must read inside 6 Hz in every block).
TEST(DoubleToneDetector, EachBlockMeasuresATableToneWithinOneHertz) {
    const struct {
        int tone;
        int beside;
    } cases[] = {{675, 825}, {825, 675}, {1240, 1860}, {1860, 1240}};
    // Read needs no open wait: this detector is never opened and is const, so the readings cannot
    // influence each other.
    const DoubleToneDetector detector;
    for (const auto& c : cases) {
        // 300 dB stands for no noise: at an amplitude ratio of 10^-15 it vanishes far below one
        // 8-bit step.
        for (const double snr : {300.0, 20.0}) {
            double worst = 0.0;
            for (double offset = -12.0; offset <= 12.0; offset += 0.5) {
                Piece piece;
                piece.Add(Pair(c.tone + offset, c.beside, 0.5));
                test::RadioChannel channel = Channel(-26.0);
                channel.snrDb = snr;
                const std::vector<unsigned char> audio = channel.Pass(piece.samples);
                // A fresh transform for each offset keeps the previous offset's samples out of the
                // window.
                SpectrumTransform transform(2048, kRate);
                for (int start = 0; start + kHop <= static_cast<int>(audio.size()); start += kHop) {
                    SampleCursor block{audio.data(), ReadSample8, start, kHop};
                    transform.Feed(block);
                    transform.Compute();
                    // Skips just the first block: 1472 samples leave zeros in the window, while
                    // after the second, at 2944, it is full.
                    if (start + kHop < 2048) continue;  // the window not yet full of the pair
                    const auto reading = detector.Read(transform, c.tone);
                    worst = std::max(worst, std::abs(reading.hz - (c.tone + offset)));
                }
            }
            std::printf("%d Hz beside %d Hz, -26 dBFS, SNR %s: worst block error %.2f Hz\n", c.tone,
                        c.beside, snr > 200.0 ? "none" : "20 dB", worst);
            EXPECT_LT(worst, 1.0) << c.tone << " Hz, SNR " << snr;
        }
    }
}

}  // namespace
}  // namespace pagora
