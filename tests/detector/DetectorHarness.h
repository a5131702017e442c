#pragma once
// A tone analyzer wired to an injected clock, an in-memory canvas and recording ports, fed
// with synthesised 8-bit audio through the real transform.

#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "detector/RasterPainter.h"
#include "detector/SpectrumTransform.h"
#include "detector/ToneAnalyzer.h"

namespace pagora::harness {

class ManualClock : public DetectorClock {
public:
    Timestamp now = Timestamp::FromTicks(1'000 * kTicksPerSecond);
    Timestamp Now() override { return now; }
    void AdvanceMs(std::int64_t ms) { now.ticks += ms * kTicksPerMillisecond; }
};

class RecordingSink : public AlarmSink {
public:
    std::vector<std::string> alarms;
    void RaiseAlarm(const std::string& loopName) override { alarms.push_back(loopName); }
};

class CountingRestarter : public CaptureRestarter {
public:
    int restarts = 0;
    void RestartCapture() override { ++restarts; }
};

// A sine lying exactly on a transform bin; amplitude in 8-bit steps (magnitude about 5.66 per
// step at 2048 points).
struct Sine {
    int bin;
    int amplitude = 20;
};
using Block = std::vector<Sine>;

// Frequency the detector assigns to a bin at 44100 Hz and 2048 points.
inline int BinFrequency(int bin, int n = 2048, int rate = 44100) {
    return static_cast<int>(static_cast<long long>(bin) * rate / n);
}

inline Configuration BaseConfiguration() {
    Configuration c;
    c.version = 100;
    c.settings = DetectorSettings{30, 300, 2, 5000, 8, 20, 60000, 90, 30, 3600000};
    return c;
}

// A loop whose tones lie on the given bins; alt < 0 means no alternative frequency.
inline LoopEntry Loop(const std::string& name, const std::vector<std::pair<int, int>>& bins) {
    LoopEntry loop;
    loop.name = name;
    loop.toneCount = static_cast<int>(bins.size());
    for (std::size_t t = 0; t < bins.size(); ++t) {
        loop.tones[t].frequency = BinFrequency(bins[t].first);
        loop.tones[t].hasAlt = bins[t].second >= 0;
        loop.tones[t].altFrequency = bins[t].second >= 0 ? BinFrequency(bins[t].second) : 0;
    }
    return loop;
}

inline LoopEntry Loop(const std::string& name, const std::vector<int>& bins) {
    std::vector<std::pair<int, int>> plain;
    for (int b : bins) plain.emplace_back(b, -1);
    return Loop(name, plain);
}

class Detector {
public:
    explicit Detector(const Configuration& configuration, int width = 261, int height = 216,
                      int n = 2048)
        : painter(width, height),
          transform(n, 44100),
          analyzer(configuration, clock, painter, sink, restartRequested) {
        analyzer.SetController(&restarter);
    }

    // One block filling the whole window, so its spectrum holds exactly the given sines. The
    // clock advances by stepMs before the block is analysed.
    void Play(const Block& sines, int stepMs = 50) {
        const int n = transform.Size();
        std::vector<unsigned char> bytes(n);
        for (int m = 0; m < n; ++m) {
            double value = 0;
            for (const Sine& s : sines) {
                value += s.amplitude * std::sin(2 * std::numbers::pi * s.bin * m / n);
            }
            bytes[m] = static_cast<unsigned char>(std::clamp(128 + std::lround(value), 0L, 255L));
        }
        SampleCursor cursor{bytes.data(), ReadSample8, 0, n};
        transform.Feed(cursor);
        transform.Compute();
        clock.AdvanceMs(stepMs);
        analyzer.AnalyzeBlock(transform);
    }

    // Indexes of the blocks that raised an alarm.
    std::vector<int> AlarmBlocks(const std::vector<Block>& blocks, int stepMs = 50) {
        std::vector<int> raised;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const std::size_t before = sink.alarms.size();
            Play(blocks[i], stepMs);
            for (std::size_t a = before; a < sink.alarms.size(); ++a)
                raised.push_back(static_cast<int>(i));
        }
        return raised;
    }

    ManualClock clock;
    RasterPainter painter;
    RecordingSink sink;
    CountingRestarter restarter;
    std::atomic<bool> restartRequested{false};
    SpectrumTransform transform;
    ToneAnalyzer analyzer;
};

}  // namespace pagora::harness
