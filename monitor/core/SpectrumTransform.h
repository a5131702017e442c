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

    int Size() const { return size_; }
    int SampleRate() const { return sampleRate_; }
    // log2(n).
    int Stages() const { return stages_; }
    // sqrt(n), used to normalise magnitudes.
    double Scale() const { return scale_; }
    const std::complex<double>* Spectrum() const { return spectrum_.data(); }
    // The last n samples, oldest first.
    const double* Window() const { return window_.data(); }
    // Index i with its log2(n) bits mirrored.
    const int* BitReverse() const { return bitReverse_.data(); }

private:
    // The in-place radix-2 FFT of the first n/2 entries of spectrum_.
    void TransformHalf();
    // Turns the half-size transform of the packed pairs into the n bins of the real window.
    void SplitHalves();

    int size_;
    int sampleRate_;
    int stages_;
    double scale_;
    std::vector<int> bitReverse_;
    std::vector<std::complex<double>> spectrum_;
    // Factors of the half-size transform, only the entries its butterflies use: stage s
    // (1-based) holds 2^(s-1) factors starting at twiddles_[2^(s-1) - 1], so all stages fit in
    // n/2 - 1 values and stay in cache.
    std::vector<std::complex<double>> twiddles_;
    // e^(-2 pi i k / n) for k = 0 .. n/4 - 1, for the split step.
    std::vector<std::complex<double>> splitTwiddles_;
    std::vector<double> window_;
};

}  // namespace pagora
