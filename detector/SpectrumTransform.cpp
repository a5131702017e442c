#include "detector/SpectrumTransform.h"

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

namespace {

// The half-size transform has stages - 1 radix-2 stages; where that count is odd, stage 1 runs
// alone and the radix-4 passes start at stage 2.
int FirstRadix4Stage(int stages) { return (stages - 1) % 2 == 1 ? 2 : 1; }

// Butterflies j = 0 .. q-1 of one group of a radix-4 pass over the values a, b, c, d at j,
// q+j, 2q+j, 3q+j: the first of its two stages pairs (a, b) and (c, d) with factor W^2j, the
// second (a, c) with W^j and (b, d) with -i W^j. Multiplied out, b takes W^2j, c W^j and d
// W^3j once each. The runs never overlap, which lets the compiler vectorise over j.
void Radix4Group(double* __restrict aRe, double* __restrict aIm, double* __restrict bRe,
                 double* __restrict bIm, double* __restrict cRe, double* __restrict cIm,
                 double* __restrict dRe, double* __restrict dIm, const double* __restrict w,
                 int q) {
    const double* w1Re = w;
    const double* w1Im = w + q;
    const double* w2Re = w + 2 * q;
    const double* w2Im = w + 3 * q;
    const double* w3Re = w + 4 * q;
    const double* w3Im = w + 5 * q;
    for (int j = 0; j < q; ++j) {
        // The products written out keep library NaN handling out of the loop.
        const double bwRe = w2Re[j] * bRe[j] - w2Im[j] * bIm[j];
        const double bwIm = w2Re[j] * bIm[j] + w2Im[j] * bRe[j];
        const double cwRe = w1Re[j] * cRe[j] - w1Im[j] * cIm[j];
        const double cwIm = w1Re[j] * cIm[j] + w1Im[j] * cRe[j];
        const double dwRe = w3Re[j] * dRe[j] - w3Im[j] * dIm[j];
        const double dwIm = w3Re[j] * dIm[j] + w3Im[j] * dRe[j];
        const double sumAbRe = aRe[j] + bwRe, sumAbIm = aIm[j] + bwIm;
        const double difAbRe = aRe[j] - bwRe, difAbIm = aIm[j] - bwIm;
        const double sumCdRe = cwRe + dwRe, sumCdIm = cwIm + dwIm;
        const double difCdRe = cwRe - dwRe, difCdIm = cwIm - dwIm;
        aRe[j] = sumAbRe + sumCdRe;
        aIm[j] = sumAbIm + sumCdIm;
        cRe[j] = sumAbRe - sumCdRe;
        cIm[j] = sumAbIm - sumCdIm;
        bRe[j] = difAbRe + difCdIm;
        bIm[j] = difAbIm - difCdRe;
        dRe[j] = difAbRe - difCdIm;
        dIm[j] = difAbIm + difCdRe;
    }
}

// The split step from the half-size transform in re/im into the n interleaved bins x; the
// arrays never overlap, so every value is read once into a register.
void SplitInto(const double* __restrict re, const double* __restrict im,
               const std::complex<double>* __restrict w, double* __restrict x, int n) {
    const int half = n / 2;
    // Z[k] is the half-size transform. With E[k] = (Z[k] + conj Z[half-k]) / 2 (the even
    // samples' spectrum) and O[k] = (Z[k] - conj Z[half-k]) / 2i (the odd samples'),
    // X[k] = E[k] + W^k O[k] and X[half-k] = conj(E[k] - W^k O[k]), W = e^(-2 pi i / n); the
    // upper half mirrors the lower one, X[n-k] = conj X[k].
    x[0] = re[0] + im[0];
    x[1] = 0.0;
    x[2 * half] = re[0] - im[0];
    x[2 * half + 1] = 0.0;
    for (int k = 1; 2 * k < half; ++k) {
        const int m = half - k;
        const double evenRe = 0.5 * (re[k] + re[m]);
        const double evenIm = 0.5 * (im[k] - im[m]);
        const double oddRe = 0.5 * (im[k] + im[m]);
        const double oddIm = 0.5 * (re[m] - re[k]);
        const double wRe = w[k].real();
        const double wIm = w[k].imag();
        const double tRe = wRe * oddRe - wIm * oddIm;
        const double tIm = wRe * oddIm + wIm * oddRe;
        x[2 * k] = x[2 * (n - k)] = evenRe + tRe;
        x[2 * k + 1] = evenIm + tIm;
        x[2 * (n - k) + 1] = -(evenIm + tIm);
        x[2 * m] = x[2 * (n - m)] = evenRe - tRe;
        x[2 * m + 1] = tIm - evenIm;
        x[2 * (n - m) + 1] = evenIm - tIm;
    }
    // At k = n/4 the factor is -i and the formula reduces to X = conj Z.
    if (half >= 2) {
        const int k = half / 2;
        x[2 * k] = x[2 * (n - k)] = re[k];
        x[2 * k + 1] = -im[k];
        x[2 * (n - k) + 1] = im[k];
    }
}

}  // namespace

// The window is real, so half a complex transform suffices: sample pairs (x[2m], x[2m+1]) go
// in as one complex value each, an n/2-point FFT runs over them, and the split step separates
// the spectra of the even and the odd samples again and joins them into the n bins.

SpectrumTransform::SpectrumTransform(int n, int rate)
    : mSize(n),
      mSampleRate(rate),
      mStages(0),
      mScale(std::sqrt(static_cast<double>(n))),
      mBitReverse(n),
      mSpectrum(n),
      mRe(n / 2),
      mIm(n / 2),
      mSplitTwiddles(n / 4),
      mWindow(n, 0.0) {
    for (int rest = n - 1; rest > 0; rest >>= 1) ++mStages;

    for (int s = FirstRadix4Stage(mStages); s < mStages; s += 2) {
        const int quarter = 1 << (s - 1);
        for (int power = 1; power <= 3; ++power) {
            for (int part = 0; part < 2; ++part) {
                for (int j = 0; j < quarter; ++j) {
                    const double angle = 2.0 * std::numbers::pi * power * j / (4 * quarter);
                    mTwiddles.push_back(part == 0 ? std::cos(angle) : -std::sin(angle));
                }
            }
        }
    }
    for (int k = 0; k < n / 4; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / n;
        mSplitTwiddles[k] = {std::cos(angle), -std::sin(angle)};
    }

    // Incremental bit reversal: counts r upwards in mirrored binary.
    int r = 0;
    for (int i = 0; i + 1 < n; ++i) {
        mBitReverse[i] = r;
        int step = n / 2;
        while (step <= r) {
            r -= step;
            step /= 2;
        }
        r += step;
    }
    if (n > 0) mBitReverse[n - 1] = n - 1;
}

void SpectrumTransform::Feed(SampleCursor& block) {
    const int n = mSize;
    const int k = block.count;
    if (k > n || k < 0 || (k > 0 && (block.data == nullptr || block.read == nullptr))) return;

    std::copy(mWindow.begin() + k, mWindow.end(), mWindow.begin());
    double* fresh = mWindow.data() + (n - k);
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
    if (mSize < 2) {
        if (mSize == 1) mSpectrum[0] = {mWindow[0], 0.0};
        return;
    }
    // Pair m lands at the (n/2)-point bit reversal of m, which is the n-point one of 2m.
    const double* samples = mWindow.data();
    for (int m = 0; m < mSize / 2; ++m) {
        mRe[mBitReverse[2 * m]] = samples[2 * m];
        mIm[mBitReverse[2 * m]] = samples[2 * m + 1];
    }
    TransformHalf();
    SplitHalves();
}

void SpectrumTransform::TransformHalf() {
    const int n = mSize / 2;
    double* re = mRe.data();
    double* im = mIm.data();
    const int first = FirstRadix4Stage(mStages);
    if (first == 2) {
        for (int p = 0; p < n; p += 2) {
            const double tRe = re[p + 1];
            const double tIm = im[p + 1];
            re[p + 1] = re[p] - tRe;
            im[p + 1] = im[p] - tIm;
            re[p] += tRe;
            im[p] += tIm;
        }
    }
    const double* w = mTwiddles.data();
    for (int s = first; s < mStages; s += 2) {
        const int q = 1 << (s - 1);
        for (int p = 0; p < n; p += 4 * q) {
            Radix4Group(re + p, im + p, re + p + q, im + p + q, re + p + 2 * q, im + p + 2 * q,
                        re + p + 3 * q, im + p + 3 * q, w, q);
        }
        w += 6 * q;
    }
}

void SpectrumTransform::SplitHalves() {
    SplitInto(mRe.data(), mIm.data(), mSplitTwiddles.data(),
              reinterpret_cast<double*>(mSpectrum.data()), mSize);
}

}  // namespace pagora
