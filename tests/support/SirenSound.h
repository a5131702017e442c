#pragma once
// Test sound around a siren's call: the five-tone call, the double tone after it, and sound
// that is no double tone (a voice's gliding formants). Unit peak at 44100 Hz; the tests pass it
// through a RadioChannel.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "common/synth/ToneSynthesizer.h"

namespace pagora::test {

inline constexpr int kSirenRate = 44100;

inline std::int64_t SirenSamples(double seconds) { return std::llround(seconds * kSirenRate); }

// A piece of test sound at unit peak.
struct SirenPiece {
    std::vector<double> samples;
    void Silence(double seconds) { samples.insert(samples.end(), SirenSamples(seconds), 0.0); }
    void Add(const std::vector<double>& more) {
        samples.insert(samples.end(), more.begin(), more.end());
    }
    double Seconds() const { return static_cast<double>(samples.size()) / kSirenRate; }
};

inline const std::vector<int> kSirenCallHz = {1060, 1160, 1270, 1400, 1530};

// Half a second of quiet, a five-tone call of 70 ms tones; returns when it ends.
inline double SirenCall(SirenPiece& piece, const std::vector<int>& hz = kSirenCallHz) {
    piece.Silence(0.5);
    piece.Add(ToneSequence(kSirenRate, hz, SirenSamples(0.07)).Samples());
    return piece.Seconds();
}

inline std::vector<double> SirenPair(double firstHz, double secondHz, double seconds) {
    return SimultaneousTones(kSirenRate, {firstHz, secondHz}, SirenSamples(seconds));
}

// Something like a voice: three formant-like tones gliding through the band in syllables.
inline std::vector<double> Formants(double seconds) {
    std::vector<double> out(static_cast<std::size_t>(SirenSamples(seconds)));
    double phase[3] = {0, 0, 0};
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double t = static_cast<double>(k) / kSirenRate;
        const double glide = std::sin(2 * std::numbers::pi * 1.7 * t);
        const double hz[3] = {700 + 200 * glide, 1250 - 300 * glide, 1850 + 250 * glide};
        const double syllable = std::pow(std::sin(std::numbers::pi * std::fmod(t * 4.0, 1.0)), 2);
        double v = 0;
        for (int f = 0; f < 3; ++f) {
            phase[f] += 2 * std::numbers::pi * hz[f] / kSirenRate;
            v += std::sin(phase[f]) / (f + 1.5);
        }
        out[k] = 0.6 * syllable * v;
    }
    return out;
}

}  // namespace pagora::test
