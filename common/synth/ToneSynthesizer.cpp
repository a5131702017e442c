/*
 * Computes sine tones as doubles and turns them into PCM samples and WAV bytes. The ToneSequence
 * constructor works out once where each tone starts and with which phase, so At can compute a
 * sample without the one before it. ToPcm16 and ToUnsigned8 quantise single values, and Wav16
 * joins the header and the samples. Numbers in the WAV are written byte by byte, so the result
 * does not depend on the host's byte order.
 */
#include "common/synth/ToneSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pagora {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::vector<SynthTone> EvenTones(const std::vector<int>& hz, std::int64_t samplesPerTone) {
    std::vector<SynthTone> tones;
    for (int f : hz) tones.push_back({static_cast<double>(f), samplesPerTone});
    return tones;
}

void AppendLittleEndian(std::string& bytes, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

ToneSequence::ToneSequence(int rate, std::vector<SynthTone> tones)
    : mRate(rate), mTones(std::move(tones)) {
    double phase = 0.0;
    for (const SynthTone& tone : mTones) {
        mStarts.push_back(mLength);
        mPhases.push_back(phase);
        mLength += tone.samples;
        // Carries the phase reached at the tone's end into the next one: 100 samples of 1000 Hz at
        // rate 8000 are 12.5 cycles, so the next tone starts at pi. fmod keeps the value small,
        // which preserves precision in long sequences.
        phase =
            std::fmod(phase + kTwoPi * tone.hz * static_cast<double>(tone.samples) / mRate, kTwoPi);
    }
}

ToneSequence::ToneSequence(int rate, const std::vector<int>& hz, std::int64_t samplesPerTone)
    : ToneSequence(rate, EvenTones(hz, samplesPerTone)) {}

double ToneSequence::At(std::int64_t k) const {
    if (k < 0 || k >= mLength) return 0.0;
    // Finds the last tone starting at or before k: with starts 0, 100 and 200, k = 100 gives index
    // 2 - 1 = 1. The range check above guarantees a first start of 0, so the subtraction cannot
    // wrap.
    const std::size_t tone =
        static_cast<std::size_t>(std::upper_bound(mStarts.begin(), mStarts.end(), k) -
                                 mStarts.begin()) -
        1;
    const double step = kTwoPi * mTones[tone].hz / mRate;
    return std::sin(mPhases[tone] + step * static_cast<double>(k - mStarts[tone]));
}

std::vector<double> ToneSequence::Samples() const {
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(mLength));
    for (std::int64_t k = 0; k < mLength; ++k) samples.push_back(At(k));
    return samples;
}

std::vector<double> SimultaneousTones(int rate, const std::vector<double>& hz,
                                      std::int64_t samples) {
    // A negative count gives an empty result instead of a huge allocation.
    std::vector<double> sum(static_cast<std::size_t>(std::max<std::int64_t>(samples, 0)), 0.0);
    if (hz.empty()) return sum;
    const double share = 1.0 / static_cast<double>(hz.size());
    for (double f : hz) {
        const double step = kTwoPi * f / rate;
        for (std::size_t k = 0; k < sum.size(); ++k) {
            sum[k] += share * std::sin(step * static_cast<double>(k));
        }
    }
    return sum;
}

std::int16_t ToPcm16(double value) {
    // 1.0 gives 32767 and -1.0 gives -32767; -32768 is reached only by values beyond -1.
    return static_cast<std::int16_t>(std::clamp(std::lround(value * 32767.0), -32768L, 32767L));
}

unsigned char ToUnsigned8(double value) {
    // 1.0 would give 256 and is clipped to 255, while -1.0 gives exactly 0.
    return static_cast<unsigned char>(std::clamp(128 + std::lround(value * 128.0), 0L, 255L));
}

std::string WavHeader16(std::uint32_t dataBytes, int rate) {
    std::string header = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's head make 36, so 1000 data bytes give 1036.
    AppendLittleEndian(header, dataBytes == 0xFFFFFFFFu ? 0xFFFFFFFFu : 36 + dataBytes, 4);
    header += "WAVEfmt ";
    AppendLittleEndian(header, 16, 4);  // format chunk size
    AppendLittleEndian(header, 1, 2);   // PCM
    AppendLittleEndian(header, 1, 2);   // mono
    AppendLittleEndian(header, static_cast<std::uint32_t>(rate), 4);
    AppendLittleEndian(header, static_cast<std::uint32_t>(rate) * 2, 4);
    AppendLittleEndian(header, 2, 2);   // bytes per frame
    AppendLittleEndian(header, 16, 2);  // bits per sample
    header += "data";
    AppendLittleEndian(header, dataBytes, 4);
    return header;
}

std::string Wav16(const std::vector<std::int16_t>& samples, int rate) {
    std::string file = WavHeader16(static_cast<std::uint32_t>(samples.size() * 2), rate);
    // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is written as FE FF.
    for (std::int16_t s : samples) AppendLittleEndian(file, static_cast<std::uint16_t>(s), 2);
    return file;
}

}  // namespace pagora
