/*
 * Checks the sliding window and its Fourier transform, with FFTW as the independent reference.
 * Feed moves new samples in at the end of the window and advances the caller's cursor; Compute
 * then turns the current window into the spectrum, so a test calls them in that order. The sample
 * readers are checked first, because the expected windows build on their scaling. The later tests
 * use signals whose spectrum can be worked out by hand.
 */
#include "detector/SpectrumTransform.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace pagora {
namespace {

std::vector<std::complex<double>> Reference(const double* window, int n) {
    std::vector<std::complex<double>> in(window, window + n), out(n);
    // std::complex<double> has the memory layout of fftw_complex, which permits the casts.
    // FFTW_ESTIMATE matters because the input is already filled: planning with measurement would
    // overwrite it.
    fftw_plan plan =
        fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(in.data()),
                         reinterpret_cast<fftw_complex*>(out.data()), FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return out;
}

void Feed8(SpectrumTransform& transform, const std::vector<unsigned char>& bytes) {
    SampleCursor block{bytes.data(), ReadSample8, 0, static_cast<int>(bytes.size())};
    transform.Feed(block);
}

std::vector<unsigned char> Le16(const std::vector<int>& samples) {
    std::vector<unsigned char> bytes;
    for (int s : samples) {
        bytes.push_back(static_cast<unsigned char>(s & 0xFF));
        // The shift keeps the sign, so negative samples come out in two's complement: -2 becomes
        // FE FF.
        bytes.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
    }
    return bytes;
}

TEST(SampleReaders, ScaleAndSign) {
    const unsigned char bytes8[] = {128, 0, 255, 129};
    EXPECT_EQ(ReadSample8(bytes8, 0), 0);
    // An 8-bit sample is centred on 128 and scaled by 64: (0 - 128) * 64 = -8192 and (255 - 128) *
    // 64 = 8128.
    EXPECT_EQ(ReadSample8(bytes8, 1), -8192);
    EXPECT_EQ(ReadSample8(bytes8, 2), 8128);
    EXPECT_EQ(ReadSample8(bytes8, 3), 64);
    const unsigned char bytes16[] = {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x34, 0x12};
    EXPECT_EQ(ReadSample16(bytes16, 0), -32768);
    EXPECT_EQ(ReadSample16(bytes16, 1), 32767);
    EXPECT_EQ(ReadSample16(bytes16, 2), -1);
    // The index counts samples, not bytes: sample 3 is made of bytes 6 and 7, low byte first.
    EXPECT_EQ(ReadSample16(bytes16, 3), 0x1234);
}

TEST(SpectrumTransform, TablesOfConstruction) {
    SpectrumTransform eight(8, 44100);
    const int expected[] = {0, 4, 2, 6, 1, 5, 3, 7};
    // Each index has its three bits reversed: 3 is 011 and becomes 110, which is 6.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(eight.BitReverse()[i], expected[i]);
    SpectrumTransform t(1024, 22050);
    EXPECT_EQ(t.Size(), 1024);
    EXPECT_EQ(t.SampleRate(), 22050);
    EXPECT_EQ(t.Stages(), 10);
    EXPECT_DOUBLE_EQ(t.Scale(), 32.0);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(t.Window()[i], 0.0);
}

// Random 8-bit blocks slid through the window at the monitor's hop lengths; after each block
// the transform must agree with FFTW on the current window.
TEST(SpectrumTransform, AgreesWithFftwForEverySize) {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int n : {256, 512, 1024, 2048}) {
        SpectrumTransform transform(n, 44100);
        std::vector<double> history(n, 0.0);
        // All hops run through one transform, so each result also depends on what the earlier
        // blocks left in the window. For n = 2048, n * 23 / 32 is the monitor's 1472.
        for (int hop : {n, n - 64, n * 23 / 32, n / 3, 1}) {
            std::vector<unsigned char> block(hop);
            for (auto& b : block) b = static_cast<unsigned char>(byte(random));
            Feed8(transform, block);
            transform.Compute();
            history.erase(history.begin(), history.begin() + hop);
            // The same scaling as ReadSample8. These are whole numbers that a double holds
            // exactly, so the windows can be compared for equality.
            for (unsigned char b : block) history.push_back((b - 128) * 64.0);

            for (int i = 0; i < n; ++i) ASSERT_EQ(transform.Window()[i], history[i]) << n;
            const auto expected = Reference(history.data(), n);
            double largest = 0;
            for (const auto& v : expected) largest = std::max(largest, std::abs(v));
            for (int k = 0; k < n; ++k) {
                // The allowance is relative to the largest bin, since rounding errors grow with
                // the size of the whole spectrum and not with that of a single bin.
                ASSERT_NEAR(std::abs(transform.Spectrum()[k] - expected[k]), 0.0, largest * 1e-12)
                    << "n=" << n << " hop=" << hop << " bin " << k;
            }
        }
    }
}

TEST(SpectrumTransform, ShortBlockFillsTheEndOfAFreshWindow) {
    SpectrumTransform transform(256, 11025);
    const std::vector<unsigned char> block = {129, 130, 131};
    SampleCursor cursor{block.data(), ReadSample8, 0, 3};
    transform.Feed(cursor);
    // Feed moves the caller's cursor on by the samples it took.
    EXPECT_EQ(cursor.position, 3);
    for (int i = 0; i < 253; ++i) ASSERT_EQ(transform.Window()[i], 0.0);
    EXPECT_EQ(transform.Window()[253], 64.0);
    EXPECT_EQ(transform.Window()[254], 128.0);
    EXPECT_EQ(transform.Window()[255], 192.0);
}

TEST(SpectrumTransform, BlockLongerThanTheWindowChangesNothing) {
    SpectrumTransform transform(256, 11025);
    Feed8(transform, std::vector<unsigned char>(256, 140));
    transform.Compute();
    const std::vector<std::complex<double>> spectrum(transform.Spectrum(),
                                                     transform.Spectrum() + 256);
    const std::vector<unsigned char> tooLong(257, 100);
    // Starting at 5 shows that a refused block leaves the position alone, neither advanced nor set
    // back to 0.
    SampleCursor cursor{tooLong.data(), ReadSample8, 5, 257};
    transform.Feed(cursor);
    EXPECT_EQ(cursor.position, 5);
    for (int i = 0; i < 256; ++i) {
        // (140 - 128) * 64 = 768, the value from the accepted block.
        ASSERT_EQ(transform.Window()[i], 12 * 64.0);
        ASSERT_EQ(transform.Spectrum()[i], spectrum[i]);
    }
}

TEST(SpectrumTransform, ConstantGivesOnlyTheZeroBin) {
    SpectrumTransform transform(512, 44100);
    Feed8(transform, std::vector<unsigned char>(512, 138));
    transform.Compute();
    // Each sample is (138 - 128) * 64 = 640, and bin 0 is their plain sum: the transform does not
    // divide by its size.
    EXPECT_NEAR(transform.Spectrum()[0].real(), 512 * 640.0, 1e-6);
    EXPECT_NEAR(transform.Spectrum()[0].imag(), 0.0, 1e-6);
    for (int k = 1; k < 512; ++k) ASSERT_NEAR(std::abs(transform.Spectrum()[k]), 0.0, 1e-6) << k;
}

TEST(SpectrumTransform, SineOnABinHasHalfTheSizeTimesItsAmplitude) {
    const int n = 1024;
    std::vector<int> samples(n);
    for (int m = 0; m < n; ++m) {
        samples[m] =
            static_cast<int>(std::lround(1000 * std::sin(2 * std::numbers::pi * 100 * m / n)));
    }
    const auto bytes = Le16(samples);
    SpectrumTransform transform(n, 44100);
    // The count is in samples: 1024 of them from 2048 bytes.
    SampleCursor cursor{bytes.data(), ReadSample16, 0, n};
    transform.Feed(cursor);
    transform.Compute();
    // Rounding the sine to integers moves the peak by far less than one part in 10^4.
    EXPECT_NEAR(std::abs(transform.Spectrum()[100]), 512000.0, 50.0);
    // 512000 / 32 / 256 = 62.5, which the cast cuts to 62; the 50 allowed above shift this by less
    // than 0.01.
    EXPECT_EQ(static_cast<int>(std::abs(transform.Spectrum()[100]) / transform.Scale() / 256), 62);
}

}  // namespace
}  // namespace pagora
