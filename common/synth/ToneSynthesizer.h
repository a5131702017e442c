#pragma once
// Test tones as a radio network's tone generator sends them: sine tones back to back whose phase
// runs on from tone to tone, so a sequence has no clicks. One generator for pagora-admin's
// `tones`, the tests and the benchmarks; each scales and quantises the unit-peak signal itself.

#include <cstdint>
#include <string>
#include <vector>

namespace pagora {

struct SynthTone {
    double hz = 0.0;
    std::int64_t samples = 0;
};

class ToneSequence {
public:
    ToneSequence(int rate, std::vector<SynthTone> tones);
    // Tones of equal length, one per frequency.
    ToneSequence(int rate, const std::vector<int>& hz, std::int64_t samplesPerTone);

    std::int64_t Length() const { return mLength; }
    // Sample k of the sequence at unit peak, 0 outside it. Any sample can be asked for in any
    // order, so a long recording can be rendered piece by piece.
    double At(std::int64_t k) const;
    // The whole sequence at unit peak.
    std::vector<double> Samples() const;

private:
    int mRate;
    std::vector<SynthTone> mTones;
    std::vector<std::int64_t> mStarts;  // first sample of each tone
    std::vector<double> mPhases;        // phase each tone starts with
    std::int64_t mLength = 0;
};

// Tones sounding together for `samples` samples (a siren's double tone), each at 1/count of
// unit peak so that their sum never exceeds it; phase 0 at the first sample.
std::vector<double> SimultaneousTones(int rate, const std::vector<double>& hz,
                                      std::int64_t samples);

// Samples of `peak` (full scale 1) as 16-bit PCM, rounded to the nearest step and clipped.
std::int16_t ToPcm16(double value);
// The same as unsigned 8-bit PCM (silence 128).
unsigned char ToUnsigned8(double value);

// Header of a 16-bit mono PCM WAV. dataBytes 0xFFFFFFFF marks a stream of unknown length, as
// recorders writing into a pipe give; the RIFF size is then 0xFFFFFFFF as well.
std::string WavHeader16(std::uint32_t dataBytes, int rate);
// A whole 16-bit mono WAV file.
std::string Wav16(const std::vector<std::int16_t>& samples, int rate);

}  // namespace pagora
