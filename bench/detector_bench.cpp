// Cost of one captured block at the monitor's start-up settings: Feed + Compute + AnalyzeBlock
// at 44100 Hz, 8 bits, 2048 points, a hop of 1472 samples, a 216-pixel spectrogram and 10
// loops. "realtime_x" is how many times faster than real time one core keeps up. The "/1" runs
// add the input watch's figures of each block, as the capture worker gathers them.

#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <vector>

#include "bench/BenchLoops.h"
#include "common/synth/ToneSynthesizer.h"
#include "detector/RasterPainter.h"
#include "detector/SpectrumTransform.h"
#include "detector/SteadyDetectorClock.h"
#include "detector/ToneAnalyzer.h"
#include "monitor/engine/InputLevel.h"

namespace {

using namespace pagora;

constexpr int kRate = bench::kBlockRate;
constexpr int kSize = bench::kBlockSize;
constexpr int kHop = bench::kBlockHop;
using bench::CountingSink;
using bench::TenLoops;

// Ten seconds of the loops' sequences (70 ms per tone, 600 ms pauses) at -6 dBFS with a
// little noise, as an alarm receiver delivers it.
std::vector<unsigned char> AlarmAudio(const Configuration& c) {
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<unsigned char> audio;
    for (std::size_t l = 0; audio.size() < 10u * kRate; l = (l + 1) % c.loops.size()) {
        audio.insert(audio.end(), kRate * 600 / 1000, 128);
        std::vector<int> hz;
        for (int t = 0; t < c.loops[l].toneCount; ++t) hz.push_back(c.loops[l].tones[t].frequency);
        for (double v : ToneSequence(kRate, hz, kRate * 70 / 1000).Samples()) {
            audio.push_back(ToUnsigned8(0.5 * v + noise(random) / 128.0));
        }
    }
    return audio;
}

std::vector<unsigned char> FullScaleNoise() {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<unsigned char> audio(10u * kRate);
    for (auto& b : audio) b = static_cast<unsigned char>(byte(random));
    return audio;
}

void RunBlocks(benchmark::State& state, const Configuration& c,
               const std::vector<unsigned char>& audio) {
    SteadyDetectorClock clock;
    RasterPainter painter(kSpectrogramWidth, kSpectrogramHeight);
    CountingSink sink;
    std::atomic<bool> restart{false};
    ToneAnalyzer analyzer(c, clock, painter, sink, restart);
    SpectrumTransform transform(kSize, kRate);
    const bool measure = state.range(0) != 0;
    LevelTotals level;
    LoudestRecentBlock loudest;
    const int blocks = static_cast<int>(audio.size()) / kHop;
    int block = 0;
    for (auto _ : state) {
        SampleCursor cursor{audio.data(), ReadSample8, block * kHop, kHop};
        transform.Feed(cursor);
        transform.Compute();
        analyzer.AnalyzeBlock(transform);
        if (measure) {
            const LevelTotals figures =
                MeasureBlock(transform.Window() + (kSize - kHop), kHop, SampleRangeOfBits(8));
            level.Add(figures);
            loudest.Add(figures, kRate);
        }
        if (++block == blocks) block = 0;
    }
    benchmark::DoNotOptimize(sink.alarms);
    benchmark::DoNotOptimize(level.sumSquares);
    state.counters["alarms"] = static_cast<double>(sink.alarms);
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(kHop) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// Typical input: alarm sequences, a few candidates per block.
void BM_BlockAlarmAudio(benchmark::State& state) {
    const Configuration c = TenLoops(20);
    RunBlocks(state, c, AlarmAudio(c));
}
BENCHMARK(BM_BlockAlarmAudio)->Arg(0)->Arg(1);

// Worst case for the candidate sort: full-scale noise and no threshold, so every bin of the
// analysed band is a candidate.
void BM_BlockEveryBinACandidate(benchmark::State& state) {
    RunBlocks(state, TenLoops(-1), FullScaleNoise());
}
BENCHMARK(BM_BlockEveryBinACandidate)->Arg(0)->Arg(1);

// The transform alone, for comparison.
void BM_FeedAndCompute(benchmark::State& state) {
    const std::vector<unsigned char> audio = FullScaleNoise();
    SpectrumTransform transform(kSize, kRate);
    for (auto _ : state) {
        SampleCursor cursor{audio.data(), ReadSample8, 0, kHop};
        transform.Feed(cursor);
        transform.Compute();
        benchmark::DoNotOptimize(transform.Spectrum());
    }
}
BENCHMARK(BM_FeedAndCompute);

// The input watch's figures of one block alone.
void BM_MeasureBlock(benchmark::State& state) {
    const std::vector<unsigned char> audio = FullScaleNoise();
    std::vector<double> values(kHop);
    for (int i = 0; i < kHop; ++i)
        values[static_cast<std::size_t>(i)] = ReadSample8(audio.data(), i);
    for (auto _ : state) {
        LevelTotals figures = MeasureBlock(values.data(), kHop, SampleRangeOfBits(8));
        benchmark::DoNotOptimize(figures);
    }
}
BENCHMARK(BM_MeasureBlock);

}  // namespace

BENCHMARK_MAIN();
