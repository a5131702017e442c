#include "monitor/core/SpectrumTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace pagora {

int ReadSample8(const unsigned char* data, int position) { return (data[position] - 128) * 64; }

int ReadSample16(const unsigned char* data, int position) {
    const unsigned value = data[2 * position] | (data[2 * position + 1] << 8);
    return static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
}

SpectrumTransform::SpectrumTransform(int n, int rate)
    : size_(n),
      sampleRate_(rate),
      stages_(0),
      scale_(std::sqrt(static_cast<double>(n))),
      bitReverse_(n),
      spectrum_(n),
      twiddles_(n > 1 ? n - 1 : 0),
      window_(n, 0.0) {
    for (int rest = n - 1; rest > 0; rest >>= 1) ++stages_;

    for (int s = 1; s <= stages_; ++s) {
        const int half = 1 << (s - 1);
        const double span = static_cast<double>(1 << s);
        for (int j = 0; j < half; ++j) {
            const double angle = 2.0 * std::numbers::pi * j / span;
            twiddles_[half - 1 + j] = {std::cos(angle), -std::sin(angle)};
        }
    }

    // Incremental bit reversal: counts r upwards in mirrored binary.
    int r = 0;
    for (int i = 0; i + 1 < n; ++i) {
        bitReverse_[i] = r;
        int step = n / 2;
        while (step <= r) {
            r -= step;
            step /= 2;
        }
        r += step;
    }
    if (n > 0) bitReverse_[n - 1] = n - 1;
}

void SpectrumTransform::Feed(SampleCursor& block) {
    const int n = size_;
    const int k = block.count;
    if (k > n || k < 0 || (k > 0 && (block.data == nullptr || block.read == nullptr))) return;

    std::copy(window_.begin() + k, window_.end(), window_.begin());
    double* fresh = window_.data() + (n - k);
    if (block.read == ReadSample8) {
        // The capture format of the monitor: the same values without a call per sample.
        const unsigned char* bytes = block.data + block.position;
        for (int m = 0; m < k; ++m) fresh[m] = static_cast<double>((bytes[m] - 128) * 64);
        block.position += k;
    } else {
        for (int m = 0; m < k; ++m) {
            fresh[m] = static_cast<double>(block.read(block.data, block.position++));
        }
    }

    for (int i = 0; i < n; ++i) spectrum_[bitReverse_[i]] = {window_[i], 0.0};
}

void SpectrumTransform::Compute() {
    const int n = size_;
    // Work on the raw (re, im) pairs: the product is written out so that no library
    // NaN handling enters the inner loop.
    double* x = reinterpret_cast<double*>(spectrum_.data());
    for (int s = 1; s <= stages_; ++s) {
        const int half = 1 << (s - 1);
        const std::complex<double>* w = twiddles_.data() + (half - 1);
        // Factor j = 0 is exactly (1, -0): its product is the value itself, bit for bit, so
        // its butterflies skip the multiplications.
        for (int p = 0; p < n; p += 2 * half) {
            double* left = x + 2 * p;
            double* right = x + 2 * (p + half);
            const double tRe = right[0];
            const double tIm = right[1];
            right[0] = left[0] - tRe;
            right[1] = left[1] - tIm;
            left[0] += tRe;
            left[1] += tIm;
        }
        for (int j = 1; j < half; ++j) {
            const double a = w[j].real();
            const double b = w[j].imag();
            for (int p = j; p < n; p += 2 * half) {
                double* left = x + 2 * p;
                double* right = x + 2 * (p + half);
                const double c = right[0];
                const double d = right[1];
                const double tRe = a * c - b * d;
                const double tIm = b * c + a * d;
                right[0] = left[0] - tRe;
                right[1] = left[1] - tIm;
                left[0] += tRe;
                left[1] += tIm;
            }
        }
    }
}

}  // namespace pagora
