#pragma once
// What a radio path does to test sound before the monitor hears it, roughly as an FM
// receiver's output: a level, a tilt (the first-order slope left where pre- and de-emphasis
// do not match), band-limited noise at a signal-to-noise ratio, and the 8-bit capture.

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "common/synth/ToneSynthesizer.h"

namespace pagora::test {

struct RadioChannel {
    int rate = 44100;
    // Peak of the sound as it enters, dBFS (the sound is at unit peak).
    double levelDbfs = -10.0;
    // Corner of a first-order low-pass whose slope falls over the band; 0 for none. The gain
    // is 0 dB at 1 kHz, so the level holds there.
    double tiltCornerHz = 0.0;
    // Signal power over noise power (noise of 300-3400 Hz), dB; above 200 for none.
    double snrDb = 20.0;
    std::uint64_t seed = 7;

    // Gain of the tilt at hz, dB: what the channel does to a tone there.
    double GainDb(double hz) const {
        if (tiltCornerHz <= 0.0) return 0.0;
        return 20.0 * std::log10(LowPass(hz) / LowPass(1000.0));
    }

    // The sound through the channel as unsigned 8-bit samples.
    std::vector<unsigned char> Pass(const std::vector<double>& sound) const {
        const double level = std::pow(10.0, levelDbfs / 20.0);
        const double norm = tiltCornerHz > 0.0 ? 1.0 / LowPass(1000.0) : 1.0;
        const double a = Coefficient();
        std::vector<double> out(sound.size());
        double state = 0.0, power = 0.0;
        for (std::size_t i = 0; i < sound.size(); ++i) {
            double v = level * sound[i];
            if (tiltCornerHz > 0.0) {
                state += a * (v - state);
                v = norm * state;
            }
            out[i] = v;
            power += v * v;
        }
        if (snrDb <= 200.0 && !sound.empty()) {
            // Only the sound's audible part counts: silence in a test piece would lower it.
            std::size_t audible = 0;
            for (double v : sound) audible += v != 0.0 ? 1 : 0;
            const double signalPower = power / static_cast<double>(audible > 0 ? audible : 1);
            const double noiseRms = std::sqrt(signalPower / std::pow(10.0, snrDb / 10.0));
            Noise noise(seed);
            std::vector<double> band(sound.size());
            double noisePower = 0.0;
            for (double& v : band) {
                v = noise.Band();
                noisePower += v * v;
            }
            const double scale =
                noiseRms / std::sqrt(noisePower / static_cast<double>(band.size()));
            for (std::size_t i = 0; i < out.size(); ++i) out[i] += scale * band[i];
        }
        std::vector<unsigned char> bytes(out.size());
        for (std::size_t i = 0; i < out.size(); ++i) bytes[i] = ToUnsigned8(out[i]);
        return bytes;
    }

private:
    double Coefficient() const {
        return 1.0 - std::exp(-2.0 * std::numbers::pi * tiltCornerHz / rate);
    }
    // |a / (1 - (1 - a) e^-jw)|, the one-pole low-pass's response.
    double LowPass(double hz) const {
        const double a = Coefficient();
        const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
        return a / std::abs(1.0 - (1.0 - a) * z);
    }

    // Reproducible white noise (xorshift, sum of four uniforms), through a first-order high-
    // pass at 300 Hz and low-pass at 3400 Hz.
    class Noise {
    public:
        explicit Noise(std::uint64_t seed) : mState(seed | 1) {}
        double Band() {
            const double x = White();
            mHigh = kHigh * (mHigh + x - mLast);
            mLast = x;
            mLow += kLow * (mHigh - mLow);
            return mLow;
        }

    private:
        double White() {
            mState ^= mState << 13;
            mState ^= mState >> 7;
            mState ^= mState << 17;
            const std::uint64_t x = mState;
            const double sum = static_cast<double>((x & 0xFFFF) + ((x >> 16) & 0xFFFF) +
                                                   ((x >> 32) & 0xFFFF) + (x >> 48));
            return sum / 65536.0 - 2.0;
        }
        static constexpr double kHigh = 0.958;  // e^(-2 pi 300 / 44100)
        static constexpr double kLow = 0.384;   // 1 - e^(-2 pi 3400 / 44100)
        std::uint64_t mState;
        double mHigh = 0.0, mLast = 0.0, mLow = 0.0;
    };
};

}  // namespace pagora::test
