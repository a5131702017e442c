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

// The window is real, so half a complex transform suffices: sample pairs (x[2m], x[2m+1]) go
// in as one complex value each, an n/2-point FFT runs over them, and the split step separates
// the spectra of the even and the odd samples again and joins them into the n bins.

SpectrumTransform::SpectrumTransform(int n, int rate)
    : size_(n),
      sampleRate_(rate),
      stages_(0),
      scale_(std::sqrt(static_cast<double>(n))),
      bitReverse_(n),
      spectrum_(n),
      twiddles_(n > 2 ? n / 2 - 1 : 0),
      splitTwiddles_(n / 4),
      window_(n, 0.0) {
    for (int rest = n - 1; rest > 0; rest >>= 1) ++stages_;

    for (int s = 1; s < stages_; ++s) {
        const int half = 1 << (s - 1);
        const double span = static_cast<double>(1 << s);
        for (int j = 0; j < half; ++j) {
            const double angle = 2.0 * std::numbers::pi * j / span;
            twiddles_[half - 1 + j] = {std::cos(angle), -std::sin(angle)};
        }
    }
    for (int k = 0; k < n / 4; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / n;
        splitTwiddles_[k] = {std::cos(angle), -std::sin(angle)};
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
}

void SpectrumTransform::Compute() {
    if (size_ < 2) {
        if (size_ == 1) spectrum_[0] = {window_[0], 0.0};
        return;
    }
    // Pair m lands at the (n/2)-point bit reversal of m, which is the n-point one of 2m.
    const double* samples = window_.data();
    for (int m = 0; m < size_ / 2; ++m) {
        spectrum_[bitReverse_[2 * m]] = {samples[2 * m], samples[2 * m + 1]};
    }
    TransformHalf();
    SplitHalves();
}

void SpectrumTransform::TransformHalf() {
    const int n = size_ / 2;
    // Work on the raw (re, im) pairs: the product is written out so that no library
    // NaN handling enters the inner loop.
    double* x = reinterpret_cast<double*>(spectrum_.data());
    for (int s = 1; s < stages_; ++s) {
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

void SpectrumTransform::SplitHalves() {
    const int half = size_ / 2;
    double* x = reinterpret_cast<double*>(spectrum_.data());
    // Z[k] is the half-size transform. With E[k] = (Z[k] + conj Z[half-k]) / 2 (the even
    // samples' spectrum) and O[k] = (Z[k] - conj Z[half-k]) / 2i (the odd samples'),
    // X[k] = E[k] + W^k O[k] and X[half-k] = conj(E[k] - W^k O[k]), W = e^(-2 pi i / n):
    // each pair (k, half-k) is rewritten in place.
    const double re0 = x[0];
    const double im0 = x[1];
    x[0] = re0 + im0;
    x[1] = 0.0;
    x[2 * half] = re0 - im0;
    x[2 * half + 1] = 0.0;
    for (int k = 1; 2 * k < half; ++k) {
        double* a = x + 2 * k;
        double* b = x + 2 * (half - k);
        const double evenRe = 0.5 * (a[0] + b[0]);
        const double evenIm = 0.5 * (a[1] - b[1]);
        const double oddRe = 0.5 * (a[1] + b[1]);
        const double oddIm = 0.5 * (b[0] - a[0]);
        const double wRe = splitTwiddles_[k].real();
        const double wIm = splitTwiddles_[k].imag();
        const double tRe = wRe * oddRe - wIm * oddIm;
        const double tIm = wRe * oddIm + wIm * oddRe;
        a[0] = evenRe + tRe;
        a[1] = evenIm + tIm;
        b[0] = evenRe - tRe;
        b[1] = tIm - evenIm;
    }
    // At k = n/4 the factor is -i and the formula reduces to X = conj Z.
    if (half >= 2) x[half + 1] = -x[half + 1];
    for (int k = 1; k < half; ++k) spectrum_[size_ - k] = std::conj(spectrum_[k]);
}

}  // namespace pagora
