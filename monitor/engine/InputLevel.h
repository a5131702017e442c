#pragma once
// Cheap figures of the captured sound: one pass over each block the worker has just fed to the
// transform, no allocation. Values are fractions of full scale, so that blocks of 8 and 16 bits
// add up alike.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace pagora {

// The sample values of a capture width as the transform holds them: 8 bits arrive as
// (byte - 128) * 64, so full scale is 8192 there.
struct SampleRange {
    double fullScale = 32768.0;
    double highest = 32767.0;  // the largest value; the smallest is -fullScale
};

constexpr SampleRange SampleRangeOfBits(int bits) {
    return bits == 8 ? SampleRange{8192.0, 8128.0} : SampleRange{32768.0, 32767.0};
}

struct LevelTotals {
    double sumSquares = 0.0;  // of the values / full scale
    std::int64_t samples = 0;
    std::int64_t clipped = 0;  // at either end of the range
    std::int64_t zeros = 0;    // exactly 0
    double peak = 0.0;         // largest magnitude / full scale
    double low = 0.0;          // smallest and largest value / full scale; equal: one stuck value
    double high = 0.0;

    void Add(const LevelTotals& other) {
        if (other.samples == 0) return;
        low = samples == 0 ? other.low : std::min(low, other.low);
        high = samples == 0 ? other.high : std::max(high, other.high);
        sumSquares += other.sumSquares;
        samples += other.samples;
        clipped += other.clipped;
        zeros += other.zeros;
        peak = std::max(peak, other.peak);
    }
    double MeanSquare() const { return samples == 0 ? 0.0 : sumSquares / samples; }
    bool Flat() const { return samples > 0 && low == high; }
    double ClippedShare() const {
        return samples == 0 ? 0.0 : static_cast<double>(clipped) / static_cast<double>(samples);
    }
};

// The figures of `count` samples as the transform's window holds them.
inline LevelTotals MeasureBlock(const double* values, int count, SampleRange range) {
    LevelTotals block;
    if (count <= 0) return block;
    double sum = 0.0;
    double low = values[0];
    double high = values[0];
    std::int64_t clipped = 0;
    std::int64_t zeros = 0;
    for (int i = 0; i < count; ++i) {
        const double v = values[i];
        sum += v * v;
        low = v < low ? v : low;
        high = v > high ? v : high;
        clipped += (v <= -range.fullScale) | (v >= range.highest);
        zeros += v == 0.0;
    }
    const double scale = 1.0 / range.fullScale;
    block.sumSquares = sum * scale * scale;
    block.samples = count;
    block.clipped = clipped;
    block.zeros = zeros;
    block.low = low * scale;
    block.high = high * scale;
    block.peak = std::max(-block.low, block.high);
    return block;
}

// The loudest block of the last one to two seconds: what a tone sequence that has just been
// recognised sounded like.
class LoudestRecentBlock {
public:
    void Add(const LevelTotals& block, int sampleRate) {
        mNow = std::max(mNow, block.MeanSquare());
        mSamples += block.samples;
        if (mSamples >= sampleRate) {
            mBefore = mNow;
            mNow = 0.0;
            mSamples = 0;
        }
    }
    double MeanSquare() const { return std::max(mNow, mBefore); }

private:
    double mNow = 0.0;
    double mBefore = 0.0;
    std::int64_t mSamples = 0;
};

// dB relative to full scale of a mean square (a full-scale sine is -3 dBFS); nothing for
// silence.
inline std::optional<double> DbfsOfMeanSquare(double meanSquare) {
    if (meanSquare <= 0.0) return std::nullopt;
    return 10.0 * std::log10(meanSquare);
}

}  // namespace pagora
