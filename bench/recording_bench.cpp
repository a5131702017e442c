// Cost of keeping the announcement. "EncodeMinute": a minute of speech-like capture at 44.1 kHz
// resampled to 16 kHz, encoded as Ogg Opus and written to a file (the writer thread's whole
// work for a minute of recording); "percent_of_core_minute" is its processor time against a
// minute of one core. "PushBlock": what the capture worker adds per block of 1472 samples while
// recording is on (a copy into the ring); "percent_of_core" against the 33 ms of sound a block
// holds. Both in percent of one core, from the process's processor time.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "monitor/recording/AlarmRecorder.h"
#include "monitor/recording/RecordingFile.h"

namespace {

using namespace pagora;

constexpr int kRate = 44100;
constexpr int kHop = 1472;

// Syllables of a gliding voice with its harmonics, pauses between them.
std::vector<float> SpeechLike(double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double syllable = std::fmod(t, 0.3);
        const double envelope = syllable < 0.22 ? std::sin(M_PI * syllable / 0.22) : 0.0;
        const double phase = 2.0 * M_PI * (120.0 * t - 4.5 * std::cos(2.0 * M_PI * 0.7 * t));
        double v = 0.0;
        for (int k = 1; k <= 10; ++k) v += std::sin(k * phase) / k;
        samples[i] = static_cast<float>(0.08 * envelope * envelope * v);
    }
    return samples;
}

// The process's processor time since `start` per iteration, in percent of `seconds` of sound.
double PercentOfCore(std::clock_t start, double iterations, double seconds) {
    const double used = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    return iterations > 0 ? 100.0 * used / iterations / seconds : 0.0;
}

std::string ScratchFolder() {
    const std::string folder =
        std::filesystem::temp_directory_path() / ("pagora-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

void BM_EncodeMinute(benchmark::State& state) {
    const std::vector<float> minute = SpeechLike(60.0);
    const std::string folder = ScratchFolder();
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        RecordingFile file;
        std::string error;
        if (!file.Open(folder + "/minute.opus", kRate, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        for (std::size_t at = 0; at < minute.size(); at += kHop) {
            const std::size_t count = std::min<std::size_t>(kHop, minute.size() - at);
            if (!file.Write(minute.data() + at, count, error)) state.SkipWithError(error.c_str());
        }
        if (!file.Finish(error)) state.SkipWithError(error.c_str());
    }
    state.counters["percent_of_core_minute"] =
        PercentOfCore(start, static_cast<double>(state.iterations()), 60.0);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_EncodeMinute)->Unit(benchmark::kMillisecond);

void BM_PushBlock(benchmark::State& state) {
    const std::string folder = ScratchFolder();
    AlarmRecorderOptions options;
    options.folder = folder;
    options.settings.enabled = true;
    AlarmRecorder recorder(options);
    std::vector<double> block(kHop);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = 3000.0 * std::sin(0.1 * i);
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        recorder.Push(block.data(), kHop, 32768.0, kRate);
        benchmark::ClobberMemory();
    }
    // A block holds 1472 / 44100 s = 33.4 ms of sound.
    state.counters["percent_of_core"] = PercentOfCore(
        start, static_cast<double>(state.iterations()), static_cast<double>(kHop) / kRate);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PushBlock);

}  // namespace

BENCHMARK_MAIN();
