/*
 * Runs a recording through the tone detector as a sound card would have delivered it and reports
 * alarms with their position in the recording. The input becomes mono 16-bit samples at the scan
 * rate, then 8-bit bytes, which are collected into blocks of one hop. Each full block goes through
 * the spectrum transform, then the clock is moved on, then the analyzer runs. Alarms it left in
 * the sink go to the caller before the next block starts.
 */
#include "tools/scan/Scanner.h"

#include <samplerate.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/Cp1252.h"
#include "monitor/core/SpectrumTransform.h"
#include "monitor/core/ToneAnalyzer.h"
#include "tools/base/AdminError.h"

namespace pagora {

namespace {

// The detector's time: the end of the block being analysed, on the file's sample clock.
class SampleClock final : public DetectorClock {
public:
    void SetBlock(std::int64_t block) { block_ = block; }
    // Derived from the block count alone, so the speed of the scan has no influence. The
    // multiplications come first, as dividing earlier would lose the fraction of a second.
    Timestamp Now() override {
        return Timestamp::FromTicks(block_ * kScanHop * kTicksPerSecond / kScanRate);
    }

private:
    std::int64_t block_ = 0;
};

class CollectingSink final : public AlarmSink {
public:
    void RaiseAlarm(const std::string& loopName) override { raised.push_back(loopName); }
    std::vector<std::string> raised;
};

constexpr std::size_t kReadFrames = 8192;

// Mono 44100 Hz samples, converted with libsamplerate where the input has another rate.
class MonoResampler {
public:
    explicit MonoResampler(AudioInput& input)
        : input_(input), ratio_(static_cast<double>(kScanRate) / input.SampleRate()) {
        if (input.SampleRate() != kScanRate) {
            int error = 0;
            state_ = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
            if (state_ == nullptr) {
                throw AdminError(std::string("Die Abtastrate kann nicht umgerechnet werden: ") +
                                 src_strerror(error) + ".");
            }
        }
    }
    ~MonoResampler() {
        if (state_ != nullptr) src_delete(state_);
    }
    // A copy would release the same converter state twice.
    MonoResampler(const MonoResampler&) = delete;
    MonoResampler& operator=(const MonoResampler&) = delete;

    // Next samples into `out`; empty at the end.
    void Next(std::vector<float>& out) {
        out.clear();
        // An empty `out` tells the caller that the recording is over, but the converter can take
        // in a whole read and give nothing back yet. The loop therefore goes on until there are
        // samples or the end is reached.
        while (out.empty()) {
            if (state_ == nullptr) {
                if (ended_) return;
                mono_.clear();
                ReadMono();
                out.swap(mono_);
                continue;
            }
            if (finished_) return;
            if (!ended_) ReadMono();
            // Room for the expected output plus a margin: 8192 samples going from 48000 Hz to
            // 44100 Hz need 7526 + 64 = 7590.
            out.resize(static_cast<std::size_t>(static_cast<double>(mono_.size()) * ratio_) + 64);
            SRC_DATA data{};
            data.data_in = mono_.data();
            data.input_frames = static_cast<long>(mono_.size());
            data.data_out = out.data();
            data.output_frames = static_cast<long>(out.size());
            data.end_of_input = ended_ ? 1 : 0;
            data.src_ratio = ratio_;
            if (const int error = src_process(state_, &data); error != 0) {
                throw AdminError(std::string("Die Abtastrate kann nicht umgerechnet werden: ") +
                                 src_strerror(error) + ".");
            }
            // Whatever the converter did not take this round goes in front of the next read.
            mono_.erase(mono_.begin(), mono_.begin() + data.input_frames_used);
            out.resize(static_cast<std::size_t>(data.output_frames_gen));
            // After the last read the converter still holds samples in its filter, so it is called
            // with end_of_input set until it yields nothing.
            finished_ = ended_ && data.output_frames_gen == 0;
        }
    }

private:
    // Appends the next frames, channels averaged, to mono_.
    void ReadMono() {
        const int channels = input_.Channels();
        interleaved_.resize(kReadFrames * channels);
        const std::size_t frames = input_.Read(interleaved_.data(), kReadFrames);
        // A short read is not the end, since a pipe may deliver a few frames at a time.
        if (frames == 0) ended_ = true;
        const std::size_t start = mono_.size();
        mono_.resize(start + frames);
        float* mono = mono_.data() + start;
        if (channels == 1) {
            std::copy_n(interleaved_.data(), frames, mono);
            return;
        }
        for (std::size_t f = 0; f < frames; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) sum += interleaved_[f * channels + c];
            mono[f] = sum / static_cast<float>(channels);
        }
    }

    AudioInput& input_;
    double ratio_;
    SRC_STATE* state_ = nullptr;
    bool ended_ = false;
    bool finished_ = false;
    std::vector<float> interleaved_;
    std::vector<float> mono_;
};

// The recording as the sound card would deliver it: mono 44100 Hz 16-bit samples, and from
// them the bytes of 8-bit capture. 16-bit integer input at that rate stays integer all the way;
// anything else goes through float and the resampler.
class SoundCardBytes {
public:
    explicit SoundCardBytes(AudioInput& input)
        : input_(input),
          integer_(input.IsPcm16() && input.SampleRate() == kScanRate &&
                   input.Channels() <= kExactMeanChannels) {
        // Also built for input at the scan rate that is wider than 16 bits or has too many
        // channels for the integer mean; it then averages without converting the rate.
        if (!integer_) resampler_ = std::make_unique<MonoResampler>(input);
    }

    // Next bytes into `out`, their samples into `samples`; empty at the end.
    void Next(std::vector<unsigned char>& out, std::vector<std::int16_t>& samples) {
        if (!integer_) {
            resampler_->Next(floats_);
            samples.resize(floats_.size());
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = SoundCardSample(floats_[i]);
            }
        } else {
            const int channels = input_.Channels();
            pcm_.resize(kReadFrames * channels);
            const std::size_t frames = input_.ReadPcm16(pcm_.data(), kReadFrames);
            samples.resize(frames);
            if (channels == 1) {
                std::copy_n(pcm_.data(), frames, samples.data());
            } else {
                for (std::size_t f = 0; f < frames; ++f) {
                    samples[f] = SoundCardSample(pcm_.data() + f * channels, channels);
                }
            }
        }
        out.resize(samples.size());
        // Plain pointers: a byte store through the vector could alias its own bookkeeping.
        const std::int16_t* mono = samples.data();
        unsigned char* bytes = out.data();
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Takes the upper byte and shifts it to unsigned: -32768 gives 0, -1 gives 127, 0
            // gives 128 and 32767 gives 255.
            bytes[i] = static_cast<unsigned char>((mono[i] >> 8) + 128);
        }
    }

private:
    AudioInput& input_;
    bool integer_;
    std::unique_ptr<MonoResampler> resampler_;
    std::vector<float> floats_;
    std::vector<std::int16_t> pcm_;
};

}  // namespace

std::int64_t BlockEndMilliseconds(std::int64_t block) {
    // Adds half the divisor to round to the nearest millisecond: at 44100 Hz an end at sample 22
    // gives 88100 / 88200 = 0, and one at sample 23 gives 90100 / 88200 = 1.
    return (block * kScanHop * 1000 * 2 + kScanRate) / (2 * kScanRate);
}

std::string FormatScanAlarm(const ScanAlarm& alarm) {
    char time[32];
    // The padding keeps the fraction readable: 61005 ms prints as 61.005, not 61.5.
    std::snprintf(time, sizeof time, "%lld.%03lld",
                  static_cast<long long>(alarm.milliseconds / 1000),
                  static_cast<long long>(alarm.milliseconds % 1000));
    return std::string(time) + " ALARMIERUNG: " + Cp1252ToUtf8(alarm.name);
}

// Returns the number of full blocks analysed. `onSamples` may be empty, but `onAlarm` has to be
// callable as soon as an alarm is raised.
std::int64_t ScanRecording(AudioInput& input, const Configuration& configuration,
                           SpectrogramPainter& painter,
                           const std::function<void(const ScanAlarm&)>& onAlarm,
                           const ScanSampleTap& onSamples) {
    // Has to come before the source is built, because the resampler divides by the sample rate.
    if (input.Channels() < 1 || input.SampleRate() < 1) {
        throw AdminError("Die Aufnahme hat keine Kanäle oder keine Abtastrate.");
    }
    SampleClock clock;
    CollectingSink sink;
    std::atomic<bool> restartRequested{false};
    ToneAnalyzer analyzer(configuration, clock, painter, sink, restartRequested);
    SpectrumTransform transform(kScanPoints, kScanRate);
    SoundCardBytes source(input);

    constexpr std::size_t kHop = kScanHop;
    std::vector<unsigned char> block(kHop);
    std::size_t filled = 0;
    std::vector<unsigned char> bytes;
    std::vector<std::int16_t> samples;
    std::int64_t blocks = 0;
    for (source.Next(bytes, samples); !bytes.empty(); source.Next(bytes, samples)) {
        for (std::size_t used = 0; used < bytes.size();) {
            // Reads and blocks need not line up: one block may be assembled from several reads,
            // and one read may fill several blocks.
            const std::size_t take = std::min(bytes.size() - used, kHop - filled);
            // The tap gets samples before their block is analysed, and also the tail of the
            // recording that no longer fills a block.
            if (onSamples) onSamples(samples.data() + used, take);
            std::copy_n(bytes.data() + used, take, block.data() + filled);
            used += take;
            filled += take;
            if (filled < kHop) continue;
            filled = 0;
            ++blocks;
            SampleCursor cursor{block.data(), ReadSample8, 0, kScanHop};
            transform.Feed(cursor);
            transform.Compute();
            // `blocks` already includes this block, so the clock shows its end while the analyzer
            // runs.
            clock.SetBlock(blocks);
            analyzer.AnalyzeBlock(transform);
            for (const std::string& name : sink.raised) {
                onAlarm({BlockEndMilliseconds(blocks), name});
            }
            // Without this the next block would report the same alarms again with a later time.
            sink.raised.clear();
        }
    }
    return blocks;
}

}  // namespace pagora
