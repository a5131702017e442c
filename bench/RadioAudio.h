#pragma once
// Radio-like test audio for the offline comparisons and the soak: ZVEI1 tone sequences over
// noise, hum, voice-like sound and steady carriers, rendered as 44100 Hz mono 16-bit samples in
// pieces of any length, so a day of audio can be streamed without holding it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "common/synth/ToneSynthesizer.h"

namespace pagora::bench {

inline constexpr int kRate = 44100;
inline constexpr int kToneSamples = kRate * 70 / 1000;
inline constexpr int kRepeatHz = 2600;
// Digits '0' .. '9'.
inline constexpr int kZvei1Hz[10] = {2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200};

inline double FromDbfs(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

// A digit equal to the one before it is sent as the repeat tone.
inline std::vector<int> SentFrequencies(const std::string& code) {
    std::vector<int> sent;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const bool repeated = i > 0 && code[i] == code[i - 1];
        sent.push_back(repeated ? kRepeatHz : kZvei1Hz[code[i] - '0']);
    }
    return sent;
}

// The tones of a loop as pagora-admin's TOML writes them: a repeated digit carries the repeat
// tone as its alternative frequency.
inline std::string TomlTones(const std::string& code) {
    std::string text = "[";
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (i > 0) text += ", ";
        const std::string hz = std::to_string(kZvei1Hz[code[i] - '0']);
        const bool repeated = i > 0 && code[i] == code[i - 1];
        text += repeated ? "[" + hz + ", " + std::to_string(kRepeatHz) + "]" : hz;
    }
    return text + "]";
}

// Something audible from `start` (sample index) on.
struct Sound {
    enum class Kind { Sequence, Carrier, Voice } kind = Kind::Sequence;
    std::int64_t start = 0;
    double peak = 0.0;        // full scale = 1
    std::vector<int> hz;      // Sequence: one per 70 ms tone; Carrier: one; Voice: fundamental
    std::int64_t length = 0;  // samples; Sequence: hz.size() * kToneSamples
    // Sequence and Carrier: the tone generator (the renderer makes a carrier's).
    std::optional<ToneSequence> tones;

    std::int64_t End() const { return start + length; }
};

inline Sound Sequence(std::int64_t start, const std::string& code, double dbfs) {
    Sound sound{Sound::Kind::Sequence, start, FromDbfs(dbfs), SentFrequencies(code), 0, {}};
    sound.tones.emplace(kRate, sound.hz, kToneSamples);
    sound.length = sound.tones->Length();
    return sound;
}

// Background from `start` on until the next segment: white noise of the given RMS, mains hum
// (50 Hz and two harmonics) of the given peak, and noise band-limited to 300-3400 Hz of the given
// RMS, as a receiver with its squelch open gives; each is off at -200 dBFS or below.
struct Background {
    std::int64_t start = 0;
    double noiseRmsDbfs = -200.0;
    double humDbfs = -200.0;
    double bandNoiseRmsDbfs = -200.0;
};

// Fast, reproducible, roughly Gaussian noise: the sum of four 16-bit uniforms of one draw.
class NoiseSource {
public:
    explicit NoiseSource(std::uint64_t seed) : mState(seed | 1) {}
    double Next() {
        mState ^= mState << 13;
        mState ^= mState >> 7;
        mState ^= mState << 17;
        const std::uint64_t x = mState;
        const double sum = static_cast<double>((x & 0xFFFF) + ((x >> 16) & 0xFFFF) +
                                               ((x >> 32) & 0xFFFF) + (x >> 48));
        // Mean 2 * 65535, variance 4 * 65536^2 / 12: scaled to unit variance.
        return (sum - 2.0 * 65535.0) * (std::sqrt(3.0) / 65536.0);
    }

private:
    std::uint64_t mState;
};

// A second-order section (direct form I), high- or low-pass with Q = 1/sqrt(2).
class Biquad {
public:
    Biquad(double cornerHz, bool highPass) {
        const double w = 2.0 * std::numbers::pi * cornerHz / kRate;
        const double alpha = std::sin(w) / std::sqrt(2.0);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double b1 = highPass ? -(1.0 + c) : 1.0 - c;
        mB0 = highPass ? (1.0 + c) / 2.0 / a0 : (1.0 - c) / 2.0 / a0;
        mB1 = b1 / a0;
        mB2 = mB0;
        mA1 = -2.0 * c / a0;
        mA2 = (1.0 - alpha) / a0;
    }
    double Next(double x) {
        const double y = mB0 * x + mB1 * mX1 + mB2 * mX2 - mA1 * mY1 - mA2 * mY2;
        mX2 = mX1;
        mX1 = x;
        mY2 = mY1;
        mY1 = y;
        return y;
    }

private:
    double mB0, mB1, mB2, mA1, mA2;
    double mX1 = 0, mX2 = 0, mY1 = 0, mY2 = 0;
};

// Unit-RMS white noise through 300-3400 Hz, rescaled to unit RMS.
class BandNoise {
public:
    explicit BandNoise(std::uint64_t seed) : mNoise(seed) {
        // The filters' noise gain, measured once on a second of noise.
        double sum = 0.0;
        for (int i = 0; i < kRate; ++i) {
            const double v = Filter(mNoise.Next());
            sum += v * v;
        }
        mScale = 1.0 / std::sqrt(sum / kRate);
    }
    double Next() { return mScale * Filter(mNoise.Next()); }

private:
    double Filter(double x) { return mLow.Next(mHigh.Next(x)); }

    NoiseSource mNoise;
    Biquad mHigh{300.0, true};
    Biquad mLow{3400.0, false};
    double mScale = 1.0;
};

// Renders a scene piece by piece; pieces must be asked for in order.
class SceneRenderer {
public:
    SceneRenderer(std::vector<Sound> sounds, std::vector<Background> background, std::uint64_t seed)
        : mSounds(std::move(sounds)),
          mBackground(std::move(background)),
          mNoise(seed),
          mBandNoise(seed + 1) {
        std::sort(mSounds.begin(), mSounds.end(),
                  [](const Sound& a, const Sound& b) { return a.start < b.start; });
        for (Sound& sound : mSounds) {
            if (sound.kind == Sound::Kind::Carrier && !sound.tones) {
                sound.tones.emplace(kRate, std::vector<int>{sound.hz[0]}, sound.length);
            }
        }
        std::sort(mBackground.begin(), mBackground.end(),
                  [](const Background& a, const Background& b) { return a.start < b.start; });
    }

    // Samples first .. first + count - 1 into `out`, clipped to 16 bits.
    void Render(std::int64_t first, std::int16_t* out, std::size_t count) {
        mIx.assign(count, 0.0);
        RenderBackground(first, count);
        while (mNextSound < mSounds.size() && mSounds[mNextSound].End() <= first) ++mNextSound;
        for (std::size_t s = mNextSound; s < mSounds.size(); ++s) {
            const Sound& sound = mSounds[s];
            if (sound.start >= first + static_cast<std::int64_t>(count)) break;
            AddSound(sound, first, count);
        }
        for (std::size_t i = 0; i < count; ++i) out[i] = ToPcm16(mIx[i]);
    }

private:
    void RenderBackground(std::int64_t first, std::size_t count) {
        std::size_t i = 0;
        while (i < count) {
            const std::int64_t at = first + static_cast<std::int64_t>(i);
            while (mSegment + 1 < mBackground.size() && mBackground[mSegment + 1].start <= at) {
                ++mSegment;
            }
            std::size_t until = count;
            if (mSegment + 1 < mBackground.size()) {
                until = static_cast<std::size_t>(std::min<std::int64_t>(
                    static_cast<std::int64_t>(count), mBackground[mSegment + 1].start - first));
            }
            const Background none;
            const Background& b = mBackground.empty() || mBackground[mSegment].start > at
                                      ? none
                                      : mBackground[mSegment];
            const double noise = b.noiseRmsDbfs > -200.0 ? FromDbfs(b.noiseRmsDbfs) : 0.0;
            const double hum = b.humDbfs > -200.0 ? FromDbfs(b.humDbfs) : 0.0;
            const double band = b.bandNoiseRmsDbfs > -200.0 ? FromDbfs(b.bandNoiseRmsDbfs) : 0.0;
            for (; i < until; ++i) {
                double v = noise != 0.0 ? noise * mNoise.Next() : 0.0;
                if (hum != 0.0) {
                    const double t =
                        static_cast<double>(first + static_cast<std::int64_t>(i)) / kRate;
                    const double w = 2.0 * std::numbers::pi * 50.0 * t;
                    v += hum * (0.6 * std::sin(w) + 0.3 * std::sin(2 * w) + 0.1 * std::sin(3 * w));
                }
                if (band != 0.0) v += band * mBandNoise.Next();
                mIx[i] += v;
            }
        }
    }

    void AddSound(const Sound& sound, std::int64_t first, std::size_t count) {
        const std::int64_t from = std::max(first, sound.start);
        const std::int64_t to = std::min(first + static_cast<std::int64_t>(count), sound.End());
        for (std::int64_t at = from; at < to; ++at) {
            const std::int64_t k = at - sound.start;
            const double t = static_cast<double>(k) / kRate;
            double v = 0.0;
            switch (sound.kind) {
                case Sound::Kind::Sequence:
                case Sound::Kind::Carrier:
                    v = sound.tones->At(k);
                    break;
                case Sound::Kind::Voice: {
                    // Ten harmonics of a wandering pitch, syllables at about 4 Hz.
                    const double phase =
                        2.0 * std::numbers::pi *
                        (sound.hz[0] * t - 0.15 * sound.hz[0] *
                                               std::cos(2.0 * std::numbers::pi * 0.7 * t) /
                                               (2.0 * std::numbers::pi * 0.7));
                    for (int h = 1; h <= 10; ++h) v += std::sin(h * phase) / h;
                    v *= 0.5 * (1.0 + std::sin(2.0 * std::numbers::pi * 4.0 * t)) / 2.0;
                    break;
                }
            }
            mIx[static_cast<std::size_t>(at - first)] += sound.peak * v;
        }
    }

    std::vector<Sound> mSounds;
    std::vector<Background> mBackground;
    NoiseSource mNoise;
    BandNoise mBandNoise;
    std::size_t mNextSound = 0;
    std::size_t mSegment = 0;
    std::vector<double> mIx;
};

// A 16-bit mono WAV header. dataBytes 0xFFFFFFFF marks a stream of unknown length.
inline void WriteWavHeader(std::FILE* file, std::uint32_t dataBytes) {
    const std::string header = WavHeader16(dataBytes, kRate);
    std::fwrite(header.data(), 1, header.size(), file);
}

// Renders `samples` samples of the scene into `file` as little-endian 16-bit PCM.
inline bool StreamScene(SceneRenderer& scene, std::int64_t samples, std::FILE* file) {
    constexpr std::size_t kPiece = 1 << 16;
    std::vector<std::int16_t> piece(kPiece);
    std::vector<unsigned char> bytes(2 * kPiece);
    for (std::int64_t at = 0; at < samples; at += kPiece) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(kPiece, samples - at));
        scene.Render(at, piece.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto u = static_cast<std::uint16_t>(piece[i]);
            bytes[2 * i] = static_cast<unsigned char>(u);
            bytes[2 * i + 1] = static_cast<unsigned char>(u >> 8);
        }
        if (std::fwrite(bytes.data(), 1, 2 * n, file) != 2 * n) return false;
    }
    return std::fflush(file) == 0;
}

}  // namespace pagora::bench
