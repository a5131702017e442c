#pragma once
// Whether a kept recording sounds like what was played: a speech-like test signal, the file
// read back through libsndfile, and the loudness of both in 20 ms windows compared by
// correlation (independent of what the encoder did to the waveform's phase).

#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

namespace pagora::test {

// Something like a voice: a gliding pitch with its harmonics, in syllables of 180-280 ms with
// short gaps and a longer pause after every fifth, all far shorter than a hang time.
inline double Speech(double t) {
    double at = 0.0;
    for (int s = 0; at < t; ++s) {
        const double length = 0.18 + 0.025 * ((s * 7) % 5);
        if (t < at + length) {
            const double x = (t - at) / length;
            const double envelope = std::sin(M_PI * x) * std::sin(M_PI * x);
            const double phase =
                2.0 * M_PI *
                (120.0 * t - 20.0 / (2.0 * M_PI * 0.7) * std::cos(2.0 * M_PI * 0.7 * t));
            double v = 0.0;
            for (int k = 1; k <= 10; ++k) v += std::sin(k * phase) / k;
            return 0.08 * envelope * v;
        }
        at += length + (s % 5 == 4 ? 0.35 : 0.06 + 0.02 * ((s * 3) % 4));
    }
    return 0.0;
}

// A sound file's first channel; empty when it cannot be read.
inline std::vector<float> ReadSound(const std::string& path, int& rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    rate = info.samplerate;
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * info.channels);
    const sf_count_t frames = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    std::vector<float> first(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = samples[i * info.channels];
    return first;
}

// Root-mean-square per 20 ms.
inline std::vector<double> Envelope(const std::vector<float>& samples, int rate) {
    const std::size_t window = static_cast<std::size_t>(rate / 50);
    std::vector<double> envelope;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        double sum = 0.0;
        for (std::size_t i = at; i < at + window; ++i) sum += samples[i] * samples[i];
        envelope.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    return envelope;
}

// Pearson correlation of a against b shifted by `lag` windows, over what both have.
inline double Correlation(const std::vector<double>& a, const std::vector<double>& b, int lag) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    for (int i = 0; i < static_cast<int>(a.size()); ++i) {
        const int j = i + lag;
        if (j < 0 || j >= static_cast<int>(b.size())) continue;
        sa += a[i], sb += b[j], saa += a[i] * a[i], sbb += b[j] * b[j], sab += a[i] * b[j];
        ++n;
    }
    if (n == 0) return 0.0;
    const double cov = sab - sa * sb / n;
    const double var = (saa - sa * sa / n) * (sbb - sb * sb / n);
    return var > 0.0 ? cov / std::sqrt(var) : 0.0;
}

}  // namespace pagora::test
