// Cost of one captured block with and without an open double-tone wait, at the monitor's
// start-up settings (44100 Hz, 8 bits, 2048 points, a hop of 1472 samples, 10 loops): Feed +
// Compute + AnalyzeBlock of the tone analyzer + the double-tone detector. Printed at the end:
// the tone analyzer with a siren's loop against one without, the ratios of an open wait to a
// closed one, of the closed detector to none at all, and without the analyzer.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchLoops.h"
#include "common/synth/ToneSynthesizer.h"
#include "detector/DoubleToneDetector.h"
#include "detector/RasterPainter.h"
#include "detector/SpectrumTransform.h"
#include "detector/SteadyDetectorClock.h"
#include "detector/ToneAnalyzer.h"

namespace {

using namespace pagora;

using namespace pagora::bench;

// Ten seconds of a double tone's neighbours: one table tone with noise, so a wait stays open
// and every table tone is read in every block (the dearest state).
std::vector<unsigned char> WaitAudio() {
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 4.0);
    std::vector<unsigned char> audio;
    for (double v : ToneSequence(kBlockRate, {675}, 10 * kBlockRate).Samples()) {
        audio.push_back(ToUnsigned8(0.3 * v + noise(random) / 128.0));
    }
    return audio;
}

// detector false: the block as the monitor runs it today, without a double-tone detector.
void RunBlocks(benchmark::State& state, bool wait, bool analyzer, bool detectorToo = true) {
    SteadyDetectorClock clock;
    RasterPainter painter(kSpectrogramWidth, kSpectrogramHeight);
    CountingSink sink;
    std::atomic<bool> restart{false};
    ToneAnalyzer tones(TenLoops(20), clock, painter, sink, restart);
    DoubleToneDetector detector;
    SpectrumTransform transform(kBlockSize, kBlockRate);
    const std::vector<unsigned char> audio = WaitAudio();
    const int blocks = static_cast<int>(audio.size()) / kBlockHop;
    int block = 0;
    long events = 0;
    if (wait) detector.Open(clock.Now());
    for (auto _ : state) {
        SampleCursor cursor{audio.data(), ReadSample8, block * kBlockHop, kBlockHop};
        transform.Feed(cursor);
        transform.Compute();
        if (analyzer) tones.AnalyzeBlock(transform);
        const Timestamp now = clock.Now();
        if (detectorToo && detector.AnalyzeBlock(transform, now) != DoubleToneEvent::Nothing) {
            ++events;
            if (wait) detector.Open(now);  // the wait ran out: open the next one
        }
        if (++block == blocks) block = 0;
    }
    benchmark::DoNotOptimize(events);
    state.counters["found_or_none"] = static_cast<double>(events);
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(kBlockHop) / kBlockRate, benchmark::Counter::kIsIterationInvariantRate);
}

// The whole block: transform, tone analyzer, double-tone detector.
void BM_BlockWithoutDetector(benchmark::State& state) { RunBlocks(state, false, true, false); }
BENCHMARK(BM_BlockWithoutDetector);
void BM_BlockNoWait(benchmark::State& state) { RunBlocks(state, false, true); }
BENCHMARK(BM_BlockNoWait);
void BM_BlockOpenWait(benchmark::State& state) { RunBlocks(state, true, true); }
BENCHMARK(BM_BlockOpenWait);
// Without the tone analyzer: the transform and the detector alone.
void BM_TransformAndDetectorNoWait(benchmark::State& state) { RunBlocks(state, false, false); }
BENCHMARK(BM_TransformAndDetectorNoWait);
void BM_TransformAndDetectorOpenWait(benchmark::State& state) { RunBlocks(state, true, false); }
BENCHMARK(BM_TransformAndDetectorOpenWait);

// The monitor's block as the capture worker runs it: transform and tone analyzer, the analyzer
// with no loop waiting for a double tone (today's installations) or with one siren's loop,
// between calls (its detector made, no wait open): what a siren costs every other block.
void RunAnalyzerBlocks(benchmark::State& state, bool sirenLoop) {
    SteadyDetectorClock clock;
    RasterPainter painter(kSpectrogramWidth, kSpectrogramHeight);
    CountingSink sink;
    std::atomic<bool> restart{false};
    const Configuration loops = TenLoops(20);
    ToneAnalyzer tones(loops, clock, painter, sink, restart);
    if (sirenLoop) {
        DoubleToneSetup setup;
        setup.loops.push_back({loops.loops[0].name, {"Probealarm"}});
        tones.SetDoubleTone(setup);
    }
    SpectrumTransform transform(kBlockSize, kBlockRate);
    const std::vector<unsigned char> audio = WaitAudio();
    const int blocks = static_cast<int>(audio.size()) / kBlockHop;
    int block = 0;
    for (auto _ : state) {
        SampleCursor cursor{audio.data(), ReadSample8, block * kBlockHop, kBlockHop};
        transform.Feed(cursor);
        transform.Compute();
        tones.AnalyzeBlock(transform);
        if (++block == blocks) block = 0;
    }
    benchmark::DoNotOptimize(sink.alarms);
}
void BM_AnalyzerWithoutSirenLoop(benchmark::State& state) { RunAnalyzerBlocks(state, false); }
BENCHMARK(BM_AnalyzerWithoutSirenLoop);
void BM_AnalyzerWithSirenLoop(benchmark::State& state) { RunAnalyzerBlocks(state, true); }
BENCHMARK(BM_AnalyzerWithSirenLoop);

// Keeps each run's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0) {
                nanoseconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() *
                    benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                    benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // With --benchmark_repetitions the medians are compared.
    const auto find = [&reporter](const std::string& name) {
        const auto median = reporter.nanoseconds.find(name + "_median");
        return median != reporter.nanoseconds.end() ? median : reporter.nanoseconds.find(name);
    };
    const auto ratio = [&reporter, &find](const char* with, const char* without) {
        const auto a = find(with);
        const auto b = find(without);
        if (a == reporter.nanoseconds.end() || b == reporter.nanoseconds.end() || b->second <= 0)
            return;
        std::printf("%s / %s: %.3f (%.0f ns / %.0f ns per block)\n", with, without,
                    a->second / b->second, a->second, b->second);
    };
    ratio("BM_AnalyzerWithSirenLoop", "BM_AnalyzerWithoutSirenLoop");
    ratio("BM_BlockNoWait", "BM_BlockWithoutDetector");
    ratio("BM_BlockOpenWait", "BM_BlockNoWait");
    ratio("BM_TransformAndDetectorOpenWait", "BM_TransformAndDetectorNoWait");
    benchmark::Shutdown();
    return 0;
}
