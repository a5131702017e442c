/*
 * Plays synthetic sound into the tone analyzer block by block and checks what comes out: the
 * blocks that raise an alarm, the progress kept per loop, the candidate list and the pixels of the
 * spectrogram. A typical test adapts a base configuration, builds a detector from it, feeds blocks
 * that name the bins to sound, and then reads the sink, the analyzer or the painter. Detector
 * state and clock carry over from one call to the next, so a second batch continues the sequence,
 * while the block numbers reported by AlarmBlocks start again at 0 with each call.
 */
#include "detector/ToneAnalyzer.h"

#include <gtest/gtest.h>

#include <functional>

#include "DetectorHarness.h"

namespace pagora {
namespace {

using harness::BaseConfiguration;
using harness::BinFrequency;
using harness::Block;
using harness::Detector;
using harness::Loop;

// A block without any sine is still played and analysed. It therefore counts as a block in which
// no tone was heard, which resets a sequence in progress.
const Block kSilence = {};

// Expands (block, count) runs into a flat list in playing order. Three runs of two become blocks 0
// to 5, so the last hit of the third tone falls in block 5.
std::vector<Block> Repeat(const std::vector<std::pair<Block, int>>& runs) {
    std::vector<Block> blocks;
    for (const auto& [block, times] : runs) blocks.insert(blocks.end(), times, block);
    return blocks;
}

// One row of the sequence table. `configure` edits a fresh base configuration before the detector
// is built from it. `alarmBlocks` holds zero-based indices into `blocks`, empty when no alarm may
// come, and `stepMs` is the clock time per block.
struct SequenceCase {
    const char* what;
    std::function<void(Configuration&)> configure;
    std::vector<Block> blocks;
    std::vector<int> alarmBlocks;
    int stepMs = 50;
};

// Each row gets its own configuration and detector, so rows can be added or reordered without
// affecting one another.
TEST(ToneAnalyzer, SequencesOfOneLoop) {
    // The helpers return closures that the table keeps in a std::function and runs later, so the
    // parameters must be captured by value; references to them would dangle by then.
    const auto plainLoop = [](std::vector<int> bins, int hits = 2) {
        return [bins, hits](Configuration& c) {
            c.settings.hitsPerTone = hits;
            c.loops = {Loop("Nord", bins)};
        };
    };
    const auto altLoop = [](bool hasAlt) {
        return [hasAlt](Configuration& c) {
            c.loops = {Loop("Nord", std::vector<std::pair<int, int>>{
                                        {50, -1}, {60, hasAlt ? 90 : -1}, {70, -1}})};
            // Sets the alternative's frequency but leaves its flag off. The row built from this
            // stays silent, which shows that the flag decides and not a frequency that happens to
            // be filled in.
            if (!hasAlt) c.loops[0].tones[1].altFrequency = BinFrequency(90);
        };
    };
    const auto peaks = [](int examined) {
        return [examined](Configuration& c) {
            c.settings.peaksExamined = examined;
            c.loops = {Loop("Nord", std::vector<int>{50, 60, 70})};
        };
    };
    // One hit per tone by default, so that with three blocks the time between the first and the
    // last hit is exactly two steps.
    const auto timeout = [](int ms, int hits = 1) {
        return [ms, hits](Configuration& c) {
            c.settings.hitsPerTone = hits;
            c.settings.sequenceTimeoutMs = ms;
            c.loops = {Loop("Nord", std::vector<int>{50, 60, 70})};
        };
    };
    const Block b50 = {{50}}, b60 = {{60}}, b70 = {{70}}, b90 = {{90}};
    // A weak tone beside a strong foreign one.
    const Block w50 = {{50, 10}, {120, 40}}, w60 = {{60, 10}, {120, 40}},
                w70 = {{70, 10}, {120, 40}};

    // With two hits per tone, blocks 0-1, 2-3 and 4-5 fill the three tones and the alarm falls in
    // block 5. A repeated frequency needs its hits twice over: four blocks of bin 50 fill two
    // tones, three leave the second one short. A block with both a frequency and its alternative
    // gives two hits, so that sequence ends one block earlier, in block 4. Single hits 60 ms apart
    // span 120 ms: a time-out of 100 ms drops them, one of exactly 120 ms does not. Nine hits per
    // tone are clamped to five, hence block 9.
    const SequenceCase cases[] = {
        {"complete", plainLoop({50, 60, 70}), Repeat({{b50, 2}, {b60, 2}, {b70, 2}}), {5}},
        {"last tone one hit short",
         plainLoop({50, 60, 70}),
         Repeat({{b50, 2}, {b60, 2}, {b70, 1}}),
         {}},
        {"one hit per tone", plainLoop({50, 60, 70}, 1), {b50, b60, b70}, {2}},
        {"five hits per tone",
         plainLoop({50, 60, 70}, 5),
         Repeat({{b50, 5}, {b60, 5}, {b70, 5}}),
         {14}},
        {"silence between tones resets",
         plainLoop({50, 60, 70}),
         Repeat({{b50, 2}, {kSilence, 1}, {b60, 2}, {b70, 2}}),
         {}},
        {"foreign tone between tones resets",
         plainLoop({50, 60, 70}),
         Repeat({{b50, 2}, {b90, 1}, {b60, 2}, {b70, 2}}),
         {}},
        {"previous tone keeps the loop alive",
         plainLoop({50, 60, 70}),
         Repeat({{b50, 4}, {b60, 2}, {b70, 2}}),
         {7}},
        {"tone before the previous one resets",
         plainLoop({50, 60, 70}),
         Repeat({{b50, 2}, {b60, 2}, {b50, 1}, {b70, 2}}),
         {}},
        {"wrong order never starts",
         plainLoop({50, 60, 70}),
         Repeat({{b60, 2}, {b50, 2}, {b70, 2}}),
         {}},
        {"repeated frequency", plainLoop({50, 50, 60}), Repeat({{b50, 4}, {b60, 2}}), {5}},
        {"repeated frequency heard too briefly",
         plainLoop({50, 50, 60}),
         Repeat({{b50, 3}, {b60, 2}}),
         {}},
        {"alternative frequency", altLoop(true), Repeat({{b50, 2}, {b90, 2}, {b70, 2}}), {5}},
        {"alternative without its flag",
         altLoop(false),
         Repeat({{b50, 2}, {b90, 2}, {b70, 2}}),
         {}},
        {"frequency and alternative in one block count twice",
         altLoop(true),
         Repeat({{b50, 2}, {{{60}, {90}}, 1}, {b70, 2}}),
         {4}},
        {"weak tone beyond the examined peaks",
         peaks(1),
         Repeat({{w50, 2}, {w60, 2}, {w70, 2}}),
         {}},
        {"weak tone among the examined peaks",
         peaks(2),
         Repeat({{w50, 2}, {w60, 2}, {w70, 2}}),
         {5}},
        {"no peaks examined", peaks(0), Repeat({{b50, 2}, {b60, 2}, {b70, 2}}), {}},
        {"sequence outlives its time-out", timeout(100), {b50, b60, b70}, {}, 60},
        {"sequence ends right at its time-out", timeout(120), {b50, b60, b70}, {2}, 60},
        // Two hits per tone, 60 ms apart: tone 0's last hit is at 120 ms, the sequence ends at
        // 360 ms, 240 ms later (300 ms after tone 0's first hit).
        {"time-out counts from the first tone's last hit",
         timeout(240, 2),
         Repeat({{b50, 2}, {b60, 2}, {b70, 2}}),
         {5},
         60},
        {"time-out one millisecond short",
         timeout(239, 2),
         Repeat({{b50, 2}, {b60, 2}, {b70, 2}}),
         {},
         60},
        {"loop without tones never alarms",
         [](Configuration& c) { c.loops = {Loop("Leer", std::vector<int>{})}; },
         Repeat({{b50, 3}, {kSilence, 3}}),
         {}},
        {"out-of-range hits per tone are clamped",
         plainLoop({50, 60}, 9),
         Repeat({{b50, 5}, {b60, 5}}),
         {9}},
    };
    for (const SequenceCase& c : cases) {
        Configuration configuration = BaseConfiguration();
        c.configure(configuration);
        Detector detector(configuration);
        // Comparing the whole list catches extra and late alarms as well as absent ones.
        EXPECT_EQ(detector.AlarmBlocks(c.blocks, c.stepMs), c.alarmBlocks) << c.what;
        for (const std::string& name : detector.sink.alarms) EXPECT_EQ(name, "Nord") << c.what;
    }
}

// After an alarm the loop has to earn every hit again, and the hold-off runs from the time of the
// block that raised it.
TEST(ToneAnalyzer, AlarmResetsProgressAndStartsHoldOff) {
    Configuration c = BaseConfiguration();
    c.loops = {Loop("Nord", std::vector<int>{50, 60})};
    Detector detector(c);
    detector.AlarmBlocks(Repeat({{{{50}}, 2}, {{{60}}, 2}}));
    ASSERT_EQ(detector.sink.alarms, std::vector<std::string>{"Nord"});
    const LoopEntry& loop = detector.analyzer.Loops()[0];
    EXPECT_TRUE(loop.inHoldOff);
    // Holds because the alarm comes in the last block played, so the clock has not moved since. A
    // further block in the sequence above would break this comparison.
    EXPECT_EQ(loop.lastAlarm, detector.clock.now);
    for (int t = 0; t < 2; ++t) {
        // Compares the whole flag array, so flags beyond the configured number of hits must be
        // clear too.
        EXPECT_EQ(loop.tones[t].hits, (std::array<bool, kHitFlags>{}));
        EXPECT_TRUE(loop.tones[t].lastHit.IsNull());
    }
}

// A reload in the middle of a sequence: Nord has heard its first tone when the new
// configuration arrives; the rest of the sequence follows.
struct ReloadCase {
    // `newLoops` replaces the table after Nord's first tone; `alarms` is what the sink holds once
    // the second tone has been played.
    const char* what;
    std::vector<LoopEntry> newLoops;
    std::vector<std::string> alarms;
};

TEST(ToneAnalyzer, ReloadBetweenTwoBlocksKeepsTheProgressOfUnchangedLoopsOnly) {
    // In the first row Nord moves from index 0 to index 1 and still alarms, so progress follows
    // the loop and not its place in the table. Adding an alternative to the first tone counts as a
    // change even though its main frequency stays the same, and the hits are lost.
    const std::vector<ReloadCase> cases = {
        {"unchanged loop, one added",
         {Loop("Ost", std::vector<int>{70, 80}), Loop("Nord", std::vector<int>{50, 60})},
         {"Nord"}},
        {"loop's tones changed", {Loop("Nord", std::vector<int>{55, 60})}, {}},
        {"alternative added", {Loop("Nord", {{50, 52}, {60, -1}})}, {}},
        {"loop removed", {Loop("Ost", std::vector<int>{70, 80})}, {}},
    };
    for (const ReloadCase& test : cases) {
        SCOPED_TRACE(test.what);
        Configuration c = BaseConfiguration();
        c.loops = {Loop("Nord", std::vector<int>{50, 60})};
        Detector detector(c);
        detector.AlarmBlocks(Repeat({{{{50}}, 2}}));
        Configuration next = BaseConfiguration();
        next.loops = test.newLoops;
        detector.analyzer.ReplaceConfiguration(next);
        // Only the second tone is played here, so an alarm can come only if the first tone's hits
        // survived the reload.
        detector.AlarmBlocks(Repeat({{{{60}}, 2}}));
        EXPECT_EQ(detector.sink.alarms, test.alarms);
    }
}

// Hold-off and progress follow different rules on a reload: a loop whose tones changed loses its
// progress but, under the same name, stays in hold-off.
TEST(ToneAnalyzer, ReloadKeepsTheHoldOffAndTakesTheNewSettings) {
    Configuration c = BaseConfiguration();
    c.settings.hitsPerTone = 1;
    c.loops = {Loop("Nord", std::vector<int>{50, 60})};
    Detector detector(c);
    EXPECT_EQ(detector.AlarmBlocks({{{50}}, {{60}}}), (std::vector<int>{1}));

    // Tones changed, hold-off shortened to 300 ms, two hits per tone: the alarm just raised is
    // not raised again by the reload, and the new loop needs the new hits.
    Configuration next = BaseConfiguration();
    next.settings.hitsPerTone = 2;
    next.settings.holdOffMs = 300;
    next.loops = {Loop("Nord", std::vector<int>{50, 70})};
    detector.analyzer.ReplaceConfiguration(next);
    EXPECT_TRUE(detector.analyzer.Loops()[0].inHoldOff);
    EXPECT_EQ(detector.analyzer.Settings().holdOffMs, 300);
    // Blocks 0 and 1 give each tone a single hit, which was enough under the old settings but not
    // now. Blocks 2-3 and 4-5 then give two hits each. Block 5 is 600 ms after the first alarm,
    // past the new hold-off of 300 ms.
    EXPECT_EQ(detector.AlarmBlocks({{{50}}, {{70}}, {{50}}, {{50}}, {{70}}, {{70}}}, 100),
              (std::vector<int>{5}));
}

// The hold-off must be exceeded, not just reached: block 6 at 700 ms is exactly 500 ms after the
// alarm and stays silent, block 7 at 800 ms raises it. The second alarm resets the loop again, so
// block 8 adds nothing although the last tone still sounds.
TEST(ToneAnalyzer, HoldOffSuppressesAndThenReleasesTheNextAlarm) {
    Configuration c = BaseConfiguration();
    c.settings.hitsPerTone = 1;
    c.settings.holdOffMs = 500;
    c.loops = {Loop("Nord", std::vector<int>{50, 60})};
    Detector detector(c);
    const Block b50 = {{50}}, b60 = {{60}};
    // 100 ms per block. Alarm at 200 ms; heard again at 400 ms within the hold-off, the loop
    // stays complete on its last tone and alarms in the first block more than 500 ms after
    // the first alarm.
    EXPECT_EQ(detector.AlarmBlocks({b50, b60, b50, b60, b60, b60, b60, b60, b60}, 100),
              (std::vector<int>{1, 7}));
}

TEST(ToneAnalyzer, LastToneSoundingOnThroughTheHoldOff) {
    // 100 ms per block, two hits per tone. Alarm at 400 ms; heard again within the hold-off,
    // complete at 800 ms with tone 0's last hit at 600 ms; then the last tone keeps sounding
    // (a stuck carrier). Hold-off ends at 1500 ms (block 14).
    const Block b50 = {{50}}, b60 = {{60}};
    // 25 blocks, 0 to 24. The second pass has bin 50 in blocks 4-5 and its second hit on bin 60 in
    // block 7; the rest is the stuck tone.
    const std::vector<Block> blocks = Repeat({{b50, 2}, {b60, 2}, {b50, 2}, {b60, 19}});
    struct Case {
        const char* what;
        int sequenceTimeoutMs;
        std::vector<int> alarmBlocks;
    };
    // Both limits are passed only when exceeded. Tone 0's last hit at 600 ms plus 400 ms is 1000
    // ms, so the time-out strikes in the block at 1100 ms. The alarm at 400 ms plus 1000 ms is
    // 1400 ms, so the hold-off ends in the block at 1500 ms.
    const Case cases[] = {
        // The time-out resets the loop at 1100 ms: nothing is complete when hold-off ends.
        {"time-out runs out during the hold-off", 400, {3}},
        {"still complete when the hold-off ends", 60000, {3, 14}},
    };
    for (const Case& k : cases) {
        Configuration c = BaseConfiguration();
        c.settings.hitsPerTone = 2;
        c.settings.sequenceTimeoutMs = k.sequenceTimeoutMs;
        c.settings.holdOffMs = 1000;
        c.loops = {Loop("Nord", std::vector<int>{50, 60})};
        Detector detector(c);
        EXPECT_EQ(detector.AlarmBlocks(blocks, 100), k.alarmBlocks) << k.what;
        // The stuck tone is not the first: it never starts the loop again.
        EXPECT_FALSE(detector.analyzer.Loops()[0].tones[0].hits[0]) << k.what;
    }
}

// The hold-off compares clock readings, so it lasts until the clock has caught up with the alarm's
// time and passed it by the hold-off.
TEST(ToneAnalyzer, ClockSetBackProlongsTheHoldOff) {
    Configuration c = BaseConfiguration();
    c.settings.hitsPerTone = 1;
    c.settings.holdOffMs = 500;
    c.loops = {Loop("Nord", std::vector<int>{50, 60})};
    Detector detector(c);
    const Block b50 = {{50}}, b60 = {{60}};
    EXPECT_EQ(detector.AlarmBlocks({b50, b60}, 100), std::vector<int>{1});
    detector.clock.AdvanceMs(-10'000);
    // The seven blocks end 9.3 s before the recorded alarm time. With the clock left alone, the
    // same blocks would alarm in block 5, 600 ms after the first alarm.
    EXPECT_EQ(detector.AlarmBlocks({b50, b60, b60, b60, b60, b60, b60}, 100), std::vector<int>{});
    EXPECT_TRUE(detector.analyzer.Loops()[0].inHoldOff);
}

TEST(ToneAnalyzer, TwoLoopsCompletingTogetherAlarmInTableOrder) {
    Configuration c = BaseConfiguration();
    c.settings.hitsPerTone = 1;
    // The table order is the reverse of the alphabetical one, so sorting by name would show up
    // here. The third loop shares its first tone with the second but never hears bin 70, and must
    // stay out of the result.
    c.loops = {Loop("Zweite", std::vector<int>{40, 60}), Loop("Erste", std::vector<int>{50, 60}),
               Loop("Keine", std::vector<int>{50, 70})};
    Detector detector(c);
    detector.AlarmBlocks({{{50}, {40}}, {{60}}});
    EXPECT_EQ(detector.sink.alarms, (std::vector<std::string>{"Zweite", "Erste"}));
}

// A tone matches when its distance from the heard frequency is strictly less than the tolerance:
// 29 Hz off matches at 30, 30 Hz off does not. A tolerance of 0 therefore matches nothing, not
// even the exact frequency.
TEST(ToneAnalyzer, MatchWindowIsOpenOnBothSides) {
    const int heard = BinFrequency(50);
    const struct {
        int toneFrequency, tolerance;
        bool alarms;
    } cases[] = {
        {heard, 30, true},      {heard + 29, 30, true},  {heard + 30, 30, false},
        {heard - 29, 30, true}, {heard - 30, 30, false}, {heard, 0, false},
        {heard, 1, true},
    };
    for (const auto& k : cases) {
        Configuration c = BaseConfiguration();
        c.settings.hitsPerTone = 1;
        c.settings.frequencyTolerance = k.tolerance;
        // One tone and one hit: a single matching block alarms at once, so the alarm count shows
        // directly whether the frequency matched.
        c.loops = {Loop("Nord", std::vector<int>{50})};
        c.loops[0].tones[0].frequency = k.toneFrequency;
        Detector detector(c);
        detector.Play({{50}});
        EXPECT_EQ(detector.sink.alarms.size(), k.alarms ? 1u : 0u)
            << "tone " << k.toneFrequency << " tolerance " << k.tolerance;
    }
}

TEST(ToneAnalyzer, CandidateThresholdsAreExclusive) {
    Configuration probe = BaseConfiguration();
    // Magnitude 0 and frequency 0 both lie above -1, so neither threshold removes a bin. The probe
    // can then read the sine's true values, which the cases below use as their limits.
    probe.settings.magnitudeThreshold = -1;
    probe.settings.minimumFrequency = -1;
    Detector probing(probe);
    probing.Play({{50, 7}});
    // Candidates are in ascending order of magnitude, so the last one is the strongest, here the
    // sine itself.
    const int last = probing.analyzer.CandidateCount() - 1;
    ASSERT_GE(last, 0);
    ASSERT_EQ(probing.analyzer.CandidateBin(last), 50);
    const int magnitude = probing.analyzer.CandidateMagnitude(last);
    const int frequency = probing.analyzer.CandidateFrequency(last);
    EXPECT_EQ(frequency, BinFrequency(50));
    EXPECT_EQ(magnitude, 39);  // 7 steps of 64 over 2048 points: 7 * 64 * 1024 / 45.25 / 256

    // Both values must be greater than their threshold. The magnitude of 39 passes a threshold of
    // 38 and fails one of 39; the same holds for the frequency.
    const struct {
        int threshold, minimum;
        bool candidate;
    } cases[] = {
        {magnitude - 1, frequency - 1, true},
        {magnitude, frequency - 1, false},
        {magnitude - 1, frequency, false},
    };
    for (const auto& k : cases) {
        Configuration c = BaseConfiguration();
        c.settings.magnitudeThreshold = k.threshold;
        c.settings.minimumFrequency = k.minimum;
        Detector detector(c);
        detector.Play({{50, 7}});
        EXPECT_EQ(detector.analyzer.CandidateCount(), k.candidate ? 1 : 0)
            << k.threshold << " " << k.minimum;
    }
}

// Checks the magnitude scale on 16-bit samples and another transform length. Amplitude 1000 gives
// 1000 * 512 / 32 / 256 = 62.5, where 32 is the square root of 1024, and the fraction is cut off
// to 62.
TEST(ToneAnalyzer, SineOnBin100OfA1024PointTransform) {
    Configuration c = BaseConfiguration();
    c.settings.magnitudeThreshold = -1;
    c.settings.minimumFrequency = -1;
    harness::ManualClock clock;
    // The height must exceed 512 here, because the view height limits the bins analysed and the
    // test expects all 512 of them.
    RasterPainter painter(261, 600);
    harness::RecordingSink sink;
    std::atomic<bool> restart{false};
    ToneAnalyzer analyzer(c, clock, painter, sink, restart);
    SpectrumTransform transform(1024, 44100);
    std::vector<unsigned char> bytes;
    for (int m = 0; m < 1024; ++m) {
        const int s =
            static_cast<int>(std::lround(1000 * std::sin(2 * std::numbers::pi * 100 * m / 1024)));
        // Samples go in as two bytes each, low byte first; the mask keeps the two's complement
        // bits of negative values.
        bytes.push_back(static_cast<unsigned char>(s & 0xFF));
        bytes.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
    }
    SampleCursor cursor{bytes.data(), ReadSample16, 0, 1024};
    transform.Feed(cursor);
    transform.Compute();
    analyzer.AnalyzeBlock(transform);
    ASSERT_EQ(analyzer.CandidateCount(), 512);
    EXPECT_EQ(analyzer.CandidateBin(511), 100);
    EXPECT_EQ(analyzer.CandidateMagnitude(511), 62);
    // Exactly 100 periods fit the transform, so the sine does not spread into other bins, and what
    // rounding the samples leaves there is cut to 0.
    for (int i = 0; i < 511; ++i) ASSERT_EQ(analyzer.CandidateMagnitude(i), 0) << i;
}

TEST(ToneAnalyzer, CandidatesSortAscendingAndStable) {
    Configuration c = BaseConfiguration();
    Detector detector(c);
    // 19 steps give magnitude 107.5: far from a rounding edge, so both sines read the same.
    detector.Play({{80, 19}, {60, 19}, {100, 30}, {40, 10}});
    const ToneAnalyzer& a = detector.analyzer;
    ASSERT_EQ(a.CandidateCount(), 4);
    // The sines are played as 80, 60, 100, 40. Bins 60 and 80 tie in magnitude and come out in bin
    // order, not in the order played.
    const int bins[] = {40, 60, 80, 100};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.CandidateBin(i), bins[i]);
    EXPECT_EQ(a.CandidateMagnitude(1), a.CandidateMagnitude(2));
    EXPECT_LT(a.CandidateMagnitude(2), a.CandidateMagnitude(3));
}

// Bins from the view height upward are ignored: bin 150 needs a height of at least 151, where it
// is drawn on the top row, 151 - 150 - 1 = 0.
TEST(ToneAnalyzer, ViewHeightBoundsTheAnalysedBand) {
    for (int height : {150, 151, 216}) {
        Configuration c = BaseConfiguration();
        c.settings.hitsPerTone = 1;
        c.loops = {Loop("Hoch", std::vector<int>{150})};
        Detector detector(c, 261, height);
        detector.Play({{150}});
        EXPECT_EQ(detector.sink.alarms.size(), height > 150 ? 1u : 0u) << height;
    }
}

// The limit keeps the lowest bins, not the strongest: the list is full at bin 999, so the sine on
// bin 1500 never enters it although the view is high enough.
TEST(ToneAnalyzer, CandidatesAreCutAtOneThousand) {
    Configuration c = BaseConfiguration();
    c.settings.magnitudeThreshold = -1;
    c.settings.minimumFrequency = -1;
    c.loops = {Loop("Nord", std::vector<int>{50})};
    Detector detector(c, 261, 3000, 4096);
    detector.Play({{1500}});
    EXPECT_EQ(detector.analyzer.CandidateCount(), kMaxCandidates);
    EXPECT_EQ(detector.analyzer.CandidateBin(kMaxCandidates - 1), 999);
}

TEST(ToneAnalyzer, SpectrogramTracesTheStrongestCandidateInItsBand) {
    const struct {
        int amplitude;
        Rgb colour;
    } cases[] = {
        {1, {0, 0, 128}},    {4, {0, 0, 255}},    {8, {0, 255, 0}},
        {16, {255, 255, 0}}, {32, {255, 128, 0}}, {60, {255, 0, 0}},
    };
    for (const auto& k : cases) {
        Configuration c = BaseConfiguration();
        c.settings.magnitudeThreshold = 0;
        // Bin 120 matches no tone of this loop and is traced all the same. The loop has to be
        // there, though, since an empty table plots nothing.
        c.loops = {Loop("Nord", std::vector<int>{50})};
        Detector detector(c, 10, 216);
        detector.Play({{120, k.amplitude}});
        const int m = detector.analyzer.CandidateMagnitude(detector.analyzer.CandidateCount() - 1);
        EXPECT_EQ(ToneAnalyzer::MagnitudeColour(m), k.colour) << m;
        EXPECT_EQ(detector.painter.Pixel(0, 216 - 120 - 1), k.colour) << m;
        EXPECT_EQ(detector.painter.Pixel(1, 216 - 120 - 1), k.colour) << m;
    }
    // A band begins at its lower limit: 16 already has the next colour after 15, and 256 the next
    // after 255.
    EXPECT_EQ(ToneAnalyzer::MagnitudeColour(15), (Rgb{0, 0, 128}));
    EXPECT_EQ(ToneAnalyzer::MagnitudeColour(16), (Rgb{0, 0, 255}));
    EXPECT_EQ(ToneAnalyzer::MagnitudeColour(255), (Rgb{255, 128, 0}));
    EXPECT_EQ(ToneAnalyzer::MagnitudeColour(256), (Rgb{255, 0, 0}));
}

TEST(ToneAnalyzer, SpectrogramColumnPairCursorAndWrap) {
    Configuration c = BaseConfiguration();
    c.loops = {Loop("Nord", std::vector<int>{50, 60})};
    const Rgb black{0, 0, 0}, white{255, 255, 255}, blue{0, 0, 255}, yellow{255, 255, 0};
    Detector detector(c, 5, 216);
    // Row 0 is the top of the picture, so a bin's row is counted from the bottom: with 216 rows,
    // bin 50 lands on row 165.
    const int y50 = 216 - 50 - 1, y80 = 216 - 80 - 1;

    // Block 1: the strongest candidate (bin 80, yellow) is plotted, the weaker match at bin 50
    // is plotted blue; the cursor moves to column 2.
    detector.Play({{80, 20}, {50, 10}});
    // The blue of the matched bin does not come from the magnitude scale, on which an amplitude of
    // 8 is already green.
    for (int x : {0, 1}) {
        EXPECT_EQ(detector.painter.Pixel(x, y80), yellow);
        EXPECT_EQ(detector.painter.Pixel(x, y50), blue);
        EXPECT_EQ(detector.painter.Pixel(x, 0), black);
    }
    for (int y = 0; y < 216; ++y) ASSERT_EQ(detector.painter.Pixel(2, y), white);
    EXPECT_EQ(detector.analyzer.Column(), 2);

    // The next pair erases the cursor; a block without candidates plots nothing.
    detector.Play(kSilence);
    for (int y = 0; y < 216; ++y) ASSERT_EQ(detector.painter.Pixel(2, y), black);
    EXPECT_EQ(detector.analyzer.Column(), 4);
    // Width 5 is odd: the last pair starts at 4, its second column lies outside; the cursor
    // wraps to 0 and the next block plots at 0 and 1.
    detector.Play({{80, 20}});
    EXPECT_EQ(detector.painter.Pixel(4, y80), yellow);
    EXPECT_EQ(detector.analyzer.Column(), 0);
    // The cursor paints the whole column white and so overwrites the trace that the first block
    // left in column 0. When the next pair erases the cursor, that column starts from black and
    // the old trace does not return.
    for (int y = 0; y < 216; ++y) ASSERT_EQ(detector.painter.Pixel(0, y), white);
    detector.Play(kSilence);
    EXPECT_EQ(detector.painter.Pixel(0, y80), black);
    EXPECT_EQ(detector.analyzer.Column(), 2);
}

// Covers the two ways in which no candidate is held against a loop: peaks to examine but no loops,
// and a loop but no peaks to examine. A loud sine then leaves both columns of the pair black.
TEST(ToneAnalyzer, NothingIsPlottedWithoutExaminedCandidates) {
    for (bool emptyTable : {true, false}) {
        Configuration c = BaseConfiguration();
        c.settings.peaksExamined = emptyTable ? 8 : 0;
        if (!emptyTable) c.loops = {Loop("Nord", std::vector<int>{50})};
        Detector detector(c, 6, 216);
        detector.Play({{80, 20}});
        for (int y = 0; y < 216; ++y) {
            ASSERT_EQ(detector.painter.Pixel(0, y), (Rgb{0, 0, 0})) << emptyTable;
            ASSERT_EQ(detector.painter.Pixel(1, y), (Rgb{0, 0, 0})) << emptyTable;
        }
    }
}

// The starter runs with the first block analysed and not again, not even after a restart. A
// restart request is a flag that the next block acts on and clears, so one request gives one
// restart.
TEST(ToneAnalyzer, WatchdogsStartOnceAndRestartRequestsAreConsumed) {
    Configuration c = BaseConfiguration();
    Detector detector(c);
    int started = 0;
    detector.analyzer.SetWatchdogStarter([&started] { ++started; });
    detector.Play(kSilence);
    detector.Play(kSilence);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(detector.restarter.restarts, 0);

    detector.restartRequested = true;
    detector.Play(kSilence);
    EXPECT_EQ(detector.restarter.restarts, 1);
    EXPECT_FALSE(detector.restartRequested);
    detector.Play(kSilence);
    EXPECT_EQ(detector.restarter.restarts, 1);
    EXPECT_EQ(started, 1);
}

// A request raised before construction is dropped rather than carried out in the first block. A
// table one entry too long is cut to the limit, and 0 hits per tone are raised to 1, the lower end
// of the clamp.
TEST(ToneAnalyzer, ConstructionClearsTheRestartRequestAndLimitsTheTable) {
    Configuration c = BaseConfiguration();
    c.settings.hitsPerTone = 0;
    // The entries share one name and one tone and still count separately, so the limit applies to
    // entries and not to distinct loops.
    for (int i = 0; i < kMaxLoops + 1; ++i) c.loops.push_back(Loop("L", std::vector<int>{50}));
    harness::ManualClock clock;
    RasterPainter painter(261, 216);
    harness::RecordingSink sink;
    std::atomic<bool> restart{true};
    ToneAnalyzer analyzer(c, clock, painter, sink, restart);
    EXPECT_FALSE(restart);
    EXPECT_EQ(analyzer.LoopCount(), kMaxLoops);
    EXPECT_EQ(analyzer.Settings().hitsPerTone, 1);
    EXPECT_EQ(analyzer.Column(), 0);
}

}  // namespace
}  // namespace pagora
