/*
 * Runs a recording through the live detector block by block, with time taken from the sample count
 * instead of the wall clock. SoundCardBytes turns the input into mono 16-bit samples and their
 * 8-bit counterparts, using MonoResampler unless the input can stay integer. ScanRecording cuts
 * these into hops, feeds transform and analyzer, and passes on what the sink collected. Within a
 * block the order is fixed: samples to the tap, clock, analysis, alarms, then the block tap. The
 * callbacks run on the calling thread, so a slow one holds up the reading.
 */
#include "admin/scan/Scanner.h"

#include <samplerate.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "admin/base/AdminError.h"
#include "common/Cp1252.h"
#include "detector/SpectrumTransform.h"
#include "detector/ToneAnalyzer.h"

namespace pagora {

namespace {

// The detector's time: the end of the block being analysed, on the file's sample clock.
class SampleClock final : public DetectorClock {
public:
    // Must come before the block is analysed, or the detector would see the previous block's time.
    void SetBlock(std::int64_t block) { mBlock = block; }
    Timestamp Now() override {
        return Timestamp::FromTicks(mBlock * kScanHop * kTicksPerSecond / kScanRate);
    }

private:
    std::int64_t mBlock = 0;
};

// Holds the names raised during one AnalyzeBlock call, so the caller's function runs after the
// analyzer has returned.
class CollectingSink final : public AlarmSink {
public:
    void RaiseAlarm(const std::string& loopName) override { raised.push_back(loopName); }
    std::vector<std::string> raised;
};

constexpr std::size_t kReadFrames = 8192;

// Mono 44100 Hz samples, converted with libsamplerate where the input has another rate.
class MonoResampler {
public:
    // With equal rates mState stays null, which Next takes as the sign to pass samples through.
    // The converter gets one channel because averaging comes first.
    explicit MonoResampler(AudioInput& input)
        : mInput(input), mRatio(static_cast<double>(kScanRate) / input.SampleRate()) {
        if (input.SampleRate() != kScanRate) {
            int error = 0;
            mState = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
            if (mState == nullptr) {
                throw AdminError(std::string("Die Abtastrate kann nicht umgerechnet werden: ") +
                                 src_strerror(error) + ".");
            }
        }
    }
    ~MonoResampler() {
        if (mState != nullptr) src_delete(mState);
    }
    // A copy would delete the same converter state twice.
    MonoResampler(const MonoResampler&) = delete;
    MonoResampler& operator=(const MonoResampler&) = delete;

    // Next samples into `out`; empty at the end.
    void Next(std::vector<float>& out) {
        out.clear();
        // An empty result means the end to the caller, so this repeats while the converter takes
        // input without yet giving output.
        while (out.empty()) {
            if (mState == nullptr) {
                if (mEnded) return;
                mOno.clear();
                ReadMono();
                out.swap(mOno);
                continue;
            }
            if (mFinished) return;
            // After the end nothing more is read, but the converter is still called to give out
            // what it holds.
            if (!mEnded) ReadMono();
            // Room for the expected output plus a reserve: 8192 frames from 48000 Hz give 7526 +
            // 64 = 7590. The reserve also leaves space for the tail when no input remains.
            out.resize(static_cast<std::size_t>(static_cast<double>(mOno.size()) * mRatio) + 64);
            SRC_DATA data{};
            data.data_in = mOno.data();
            data.input_frames = static_cast<long>(mOno.size());
            data.data_out = out.data();
            data.output_frames = static_cast<long>(out.size());
            data.end_of_input = mEnded ? 1 : 0;
            data.src_ratio = mRatio;
            if (const int error = src_process(mState, &data); error != 0) {
                throw AdminError(std::string("Die Abtastrate kann nicht umgerechnet werden: ") +
                                 src_strerror(error) + ".");
            }
            // Whatever the converter did not take this round goes in front of the next read.
            mOno.erase(mOno.begin(), mOno.begin() + data.input_frames_used);
            out.resize(static_cast<std::size_t>(data.output_frames_gen));
            // The end of the input is not enough: the tail may take several rounds, and the first
            // one without output finishes it.
            mFinished = mEnded && data.output_frames_gen == 0;
        }
    }

private:
    // Appends the next frames, channels averaged, to mono_.
    void ReadMono() {
        const int channels = mInput.Channels();
        mInterleaved.resize(kReadFrames * channels);
        const std::size_t frames = mInput.Read(mInterleaved.data(), kReadFrames);
        if (frames == 0) mEnded = true;
        // Appended, because samples the converter has not yet taken may still be at the front.
        const std::size_t start = mOno.size();
        mOno.resize(start + frames);
        float* mono = mOno.data() + start;
        if (channels == 1) {
            std::copy_n(mInterleaved.data(), frames, mono);
            return;
        }
        for (std::size_t f = 0; f < frames; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) sum += mInterleaved[f * channels + c];
            mono[f] = sum / static_cast<float>(channels);
        }
    }

    AudioInput& mInput;
    double mRatio;
    SRC_STATE* mState = nullptr;
    bool mEnded = false;
    bool mFinished = false;
    std::vector<float> mInterleaved;
    std::vector<float> mOno;
};

// The recording as the sound card would deliver it: mono 44100 Hz 16-bit samples, and from
// them the bytes of 8-bit capture. 16-bit integer input at that rate stays integer all the way;
// anything else goes through float and the resampler.
class SoundCardBytes {
public:
    // The integer path needs all three conditions: samples of at most 16 bits, the scan's own
    // rate, and no more channels than kExactMeanChannels.
    explicit SoundCardBytes(AudioInput& input)
        : mInput(input),
          mInteger(input.IsPcm16() && input.SampleRate() == kScanRate &&
                   input.Channels() <= kExactMeanChannels) {
        if (!mInteger) mResampler = std::make_unique<MonoResampler>(input);
    }

    // Next bytes into `out`, their samples into `samples`; empty at the end.
    void Next(std::vector<unsigned char>& out, std::vector<std::int16_t>& samples) {
        if (!mInteger) {
            mResampler->Next(mFloats);
            samples.resize(mFloats.size());
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = SoundCardSample(mFloats[i]);
            }
        } else {
            const int channels = mInput.Channels();
            mPcm.resize(kReadFrames * channels);
            const std::size_t frames = mInput.ReadPcm16(mPcm.data(), kReadFrames);
            // Zero frames at the end leave both vectors empty, which stops the scan.
            samples.resize(frames);
            if (channels == 1) {
                std::copy_n(mPcm.data(), frames, samples.data());
            } else {
                for (std::size_t f = 0; f < frames; ++f) {
                    samples[f] = SoundCardSample(mPcm.data() + f * channels, channels);
                }
            }
        }
        out.resize(samples.size());
        // Plain pointers: a byte store through the vector could alias its own bookkeeping.
        const std::int16_t* mono = samples.data();
        unsigned char* bytes = out.data();
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Keeps the high byte and moves it to unsigned: -32768 gives 0, -1 gives 127, 0 gives
            // 128 and 32767 gives 255.
            bytes[i] = static_cast<unsigned char>((mono[i] >> 8) + 128);
        }
    }

private:
    AudioInput& mInput;
    bool mInteger;
    std::unique_ptr<MonoResampler> mResampler;
    std::vector<float> mFloats;
    std::vector<std::int16_t> mPcm;
};

}  // namespace

std::int64_t BlockEndMilliseconds(std::int64_t block) {
    // Rounds to the nearest millisecond by adding half the divisor: an end at 66.7 ms gives 67,
    // where plain division would give 66.
    return (block * kScanHop * 1000 * 2 + kScanRate) / (2 * kScanRate);
}

std::string FormatScanAlarm(const ScanAlarm& alarm) {
    char time[32];
    // The padding keeps the fraction right: 5007 ms is written as 5.007.
    std::snprintf(time, sizeof time, "%lld.%03lld",
                  static_cast<long long>(alarm.milliseconds / 1000),
                  static_cast<long long>(alarm.milliseconds % 1000));
    return std::string(time) + " ALARMIERUNG: " + Cp1252ToUtf8(alarm.name);
}

std::int64_t ScanRecording(AudioInput& input, const Configuration& configuration,
                           SpectrogramPainter& painter,
                           const std::function<void(const ScanAlarm&)>& onAlarm,
                           const ScanSampleTap& onSamples, const ScanBlockTap& onBlock) {
    // Checked before the source is built, since the resampler divides by the sample rate.
    if (input.Channels() < 1 || input.SampleRate() < 1) {
        throw AdminError("Die Aufnahme hat keine Kanäle oder keine Abtastrate.");
    }
    // Clock, sink and flag are declared before the analyzer and therefore outlive it.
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
            // A chunk rarely ends on a hop boundary, so block and filled carry the rest over to
            // the next chunk.
            const std::size_t take = std::min(bytes.size() - used, kHop - filled);
            // The tap gets the samples before their block is analysed, so a recorder already has
            // the sound when the alarm arrives. The same offset fits both vectors because Next
            // gives them equal length.
            if (onSamples) onSamples(samples.data() + used, take);
            std::copy_n(bytes.data() + used, take, block.data() + filled);
            used += take;
            filled += take;
            // A last block that stays incomplete is not analysed, though its samples have reached
            // the tap.
            if (filled < kHop) continue;
            filled = 0;
            // Counted first, so that clock and alarm times mean the end of this block.
            ++blocks;
            SampleCursor cursor{block.data(), ReadSample8, 0, kScanHop};
            transform.Feed(cursor);
            transform.Compute();
            clock.SetBlock(blocks);
            analyzer.AnalyzeBlock(transform);
            for (const std::string& name : sink.raised) {
                onAlarm({BlockEndMilliseconds(blocks), name});
            }
            // Without this the same alarms would be reported again after the next block.
            sink.raised.clear();
            // Called after the block's alarms, while the transform still holds this block's
            // spectrum.
            if (onBlock) onBlock(transform, BlockEndMilliseconds(blocks));
        }
    }
    return blocks;
}

}  // namespace pagora
