// Where a recording ends and what the ring keeps, fed with sample layouts the tests lay out
// themselves.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "monitor/recording/RecordingCut.h"
#include "monitor/recording/RecordingRing.h"

namespace pagora {
namespace {

constexpr int kRate = 1000;  // one sample per millisecond keeps the layouts readable

struct Segment {
    int milliseconds;
    double amplitude;  // of a sine; 0: digital silence
};

std::vector<float> Lay(const std::vector<Segment>& segments) {
    std::vector<float> samples;
    for (const Segment& segment : segments) {
        for (int i = 0; i < segment.milliseconds; ++i) {
            samples.push_back(static_cast<float>(
                segment.amplitude * std::sin(2.0 * M_PI * 97.0 * samples.size() / kRate)));
        }
    }
    return samples;
}

struct CutCase {
    const char* name;
    std::vector<Segment> sound;
    std::uint64_t alarmAt;  // samples after the start
    double hangSeconds;
    double maxSeconds;
    std::int64_t endAt;  // a next alarm's start; -1: none
    RecordingCut::End end;
    std::uint64_t samples;  // the recording's length
};

TEST(RecordingCut, EndsWhereTheRulesSay) {
    // 0.1 of full scale is -23 dBFS (a sine), 0.001 is -63: around the level of -45.
    const CutCase cases[] = {
        {"quiet for the hang time after the speech",
         {{1000, 0.0}, {400, 0.3}, {6000, 0.1}, {20000, 0.0}},
         1400,
         2.0,
         60.0,
         -1,
         RecordingCut::End::Quiet,
         1000 + 400 + 6000 + 2000},
        {"the second before the tones never ends it, even with a shorter hang",
         {{1000, 0.0}, {400, 0.3}, {3000, 0.1}, {20000, 0.0}},
         1400,
         0.5,
         60.0,
         -1,
         RecordingCut::End::Quiet,
         1000 + 400 + 3000 + 500},
        {"pauses shorter than the hang time keep it open",
         {{1000, 0.0}, {400, 0.3}, {2000, 0.1}, {1500, 0.0}, {2000, 0.1}, {20000, 0.0}},
         1400,
         2.0,
         60.0,
         -1,
         RecordingCut::End::Quiet,
         1000 + 400 + 2000 + 1500 + 2000 + 2000},
        {"noise above the level is not quiet: the longest length ends it",
         {{1000, 0.0}, {400, 0.3}, {30000, 0.01}},
         1400,
         2.0,
         8.0,
         -1,
         RecordingCut::End::Longest,
         8000},
        {"hum below the level is quiet",
         {{1000, 0.0}, {400, 0.3}, {3000, 0.1}, {20000, 0.001}},
         1400,
         2.0,
         60.0,
         -1,
         RecordingCut::End::Quiet,
         1000 + 400 + 3000 + 2000},
        {"the next alarm ends it where its own recording begins",
         {{1000, 0.0}, {400, 0.3}, {20000, 0.1}},
         1400,
         2.0,
         60.0,
         4321,
         RecordingCut::End::NextAlarm,
         4321},
        {"a next alarm after the longest length changes nothing",
         {{1000, 0.0}, {400, 0.3}, {20000, 0.1}},
         1400,
         2.0,
         5.0,
         9000,
         RecordingCut::End::Longest,
         5000},
    };
    // Odd chunk sizes cross the level's windows at every offset.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{333}, std::size_t{4096}}) {
        for (const CutCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
            const std::uint64_t start = 123456;  // anywhere in the ring's count
            RecordingCut cut({kRate, -45.0, c.hangSeconds, c.maxSeconds}, start, start + c.alarmAt);
            if (c.endAt >= 0) cut.EndAt(start + static_cast<std::uint64_t>(c.endAt));
            const std::vector<float> sound = Lay(c.sound);
            std::size_t fed = 0;
            while (fed < sound.size() && cut.Ended() == RecordingCut::End::Open) {
                const std::size_t n = std::min(chunk, sound.size() - fed);
                const std::size_t taken = cut.Take(sound.data() + fed, n);
                fed += taken;
                if (taken < n) break;
            }
            EXPECT_EQ(cut.Ended(), c.end);
            // The level is judged per 20 ms window: the end may fall at the window's end.
            EXPECT_NEAR(static_cast<double>(cut.Samples()), static_cast<double>(c.samples),
                        RecordingCut::kWindowSeconds * kRate);
            EXPECT_EQ(cut.Next(), start + cut.Samples());
            EXPECT_NEAR(cut.Peak(), 0.3, 0.01);
        }
    }
}

TEST(RecordingRing, KeepsWhatTheReaderHoldsAndDropsWhatWouldOverwriteIt) {
    RecordingRing ring(1000);
    std::vector<float> block(300);
    float next = 0.0f;
    const auto push = [&] {
        for (float& v : block) v = next++;
        ring.Push(block.data(), block.size());
    };
    for (int i = 0; i < 5; ++i) push();  // 1500 pushed, the first 500 overwritten
    EXPECT_EQ(ring.Written(), 1500u);
    EXPECT_EQ(ring.Oldest(), 500u);
    EXPECT_EQ(ring.Dropped(), 0u);

    ring.Hold(800);
    push();  // 1800: still within 800 + 1000
    EXPECT_EQ(ring.Dropped(), 0u);
    push();  // would overwrite 800..1100
    EXPECT_EQ(ring.Dropped(), 1u);
    EXPECT_EQ(ring.Written(), 1800u);

    std::vector<float> out(2000);
    const std::size_t got = ring.Read(800, 1800, out.data(), out.size());
    ASSERT_EQ(got, 1000u);
    for (std::size_t i = 0; i < got; ++i) ASSERT_EQ(out[i], 800.0f + i) << i;

    ring.Advance(1100);  // the reader moved on: room again (values go on without the drop)
    push();
    EXPECT_EQ(ring.Written(), 2100u);
    EXPECT_EQ(ring.Dropped(), 1u);
    ASSERT_EQ(ring.Read(1800, 2100, out.data(), out.size()), 300u);
    EXPECT_EQ(out[0], 2100.0f);  // the dropped block's values never arrived

    // Values of the capture come scaled to full scale.
    ring.Release();
    const double values[] = {16384.0, -32768.0};
    ring.Push(values, 2, 1.0 / 32768.0);
    ASSERT_EQ(ring.Read(2100, 2102, out.data(), out.size()), 2u);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], -1.0f);
}

}  // namespace
}  // namespace pagora
