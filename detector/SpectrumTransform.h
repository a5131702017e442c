#pragma once
// Sliding window over the last n captured samples and its FFT. Not thread-safe; the capture
// worker holds its lock around Feed, Compute and every read.

#include <complex>
#include <vector>

namespace pagora {

// Reads sample `position` of a block's raw data as an integer.
using SampleReader = int (*)(const unsigned char* data, int position);

// Unsigned 8-bit sample, (byte - 128) * 64: -8192 .. 8128.
int ReadSample8(const unsigned char* data, int position);
// Signed 16-bit little-endian sample: -32768 .. 32767.
int ReadSample16(const unsigned char* data, int position);

// A block of captured samples: `count` new samples read from `data` starting at `position`.
struct SampleCursor {
    const unsigned char* data = nullptr;
    SampleReader read = nullptr;
    int position = 0;
    int count = 0;
};

class SpectrumTransform {
public:
    // n: a power of two (256 .. 2048 in the monitor); rate in Hz.
    SpectrumTransform(int n, int rate);

    // Appends block.count samples to the window (advancing block.position). A block longer
    // than n is ignored entirely.
    void Feed(SampleCursor& block);
    // The spectrum of the window (unnormalised, rectangular window), all n bins.
    void Compute();

    int Size() const { return mSize; }
    int SampleRate() const { return mSampleRate; }
    // log2(n).
    int Stages() const { return mStages; }
    // sqrt(n), used to normalise magnitudes.
    double Scale() const { return mScale; }
    const std::complex<double>* Spectrum() const { return mSpectrum.data(); }
    // The last n samples, oldest first.
    const double* Window() const { return mWindow.data(); }
    // Index i with its log2(n) bits mirrored.
    const int* BitReverse() const { return mBitReverse.data(); }

private:
    // The in-place FFT of the n/2 values in re_/im_ (bit-reversed order in, natural order
    // out): radix-4 passes, each doing two radix-2 stages, after one radix-2 stage where their
    // count is odd.
    void TransformHalf();
    // Turns the half-size transform of the packed pairs into the n bins of the real window.
    void SplitHalves();

    int mSize;
    int mSampleRate;
    int mStages;
    double mScale;
    std::vector<int> mBitReverse;
    std::vector<std::complex<double>> mSpectrum;
    // The half-size transform works on real and imaginary parts held apart, so that the
    // butterflies of neighbouring values run side by side in vector registers.
    std::vector<double> mRe;
    std::vector<double> mIm;
    // Factors of the radix-4 passes, pass after pass: a pass over groups of 4q values holds
    // W^j, W^2j, W^3j (j = 0 .. q-1, W = e^(-2 pi i / 4q)) as six runs of q values: real parts
    // of W^j, imaginary parts of W^j, then those of W^2j and W^3j. At most n values in all.
    std::vector<double> mTwiddles;
    // e^(-2 pi i k / n) for k = 0 .. n/4 - 1, for the split step.
    std::vector<std::complex<double>> mSplitTwiddles;
    std::vector<double> mWindow;
};

}  // namespace pagora
