// The detector's candidate magnitudes in a recording, for the tuning figures: the recording goes
// through the same 8-bit capture bytes, 2048-point transforms and 1472-sample hops as the scan,
// and each bin's magnitude is computed as the detector computes it.
//
//   tone_magnitudes FILE QUIET_MS TOLERANCE HZ...
//
// Prints "tone <weakest> <strongest> noise <mean> <max>": for each tone frequency the largest
// magnitude of a bin within TOLERANCE Hz (the window in which the detector matches it), the
// weakest and strongest of those over the tones; and the mean and largest magnitude above
// 300 Hz in the blocks that end within the first QUIET_MS of the recording, before any tone.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "admin/scan/AudioInput.h"
#include "admin/scan/Scanner.h"
#include "detector/SpectrumTransform.h"

int main(int argc, char** argv) {
    using namespace pagora;
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s FILE QUIET_MS TOLERANCE HZ...\n", argv[0]);
        return 2;
    }
    try {
        const auto input = OpenAudioFile(argv[1]);
        if (input->SampleRate() != kScanRate || input->Channels() != 1) {
            std::fprintf(stderr, "%s: need 44100 Hz mono\n", argv[1]);
            return 2;
        }
        const double quietMs = std::atof(argv[2]);
        const int tolerance = std::atoi(argv[3]);
        std::vector<int> tones;
        for (int i = 4; i < argc; ++i) tones.push_back(std::atoi(argv[i]));
        std::vector<int> toneMax(tones.size(), 0);
        double noiseSum = 0;
        long noiseCount = 0;
        int noiseMax = 0;

        SpectrumTransform transform(kScanPoints, kScanRate);
        std::vector<float> samples(kScanHop);
        std::vector<unsigned char> block(kScanHop);
        for (long blocks = 1; input->Read(samples.data(), kScanHop) == kScanHop; ++blocks) {
            for (int i = 0; i < kScanHop; ++i) block[i] = SoundCardByte(samples[i]);
            SampleCursor cursor{block.data(), ReadSample8, 0, kScanHop};
            transform.Feed(cursor);
            transform.Compute();
            const bool quiet = BlockEndMilliseconds(blocks) <= quietMs;
            for (int bin = 0; bin < kScanPoints / 2 && bin < kSpectrogramHeight; ++bin) {
                const int m = static_cast<int>(std::abs(transform.Spectrum()[bin]) /
                                               transform.Scale() / 256.0);
                const int f = bin * kScanRate / kScanPoints;
                if (quiet && f > 300) {
                    noiseSum += m;
                    ++noiseCount;
                    noiseMax = std::max(noiseMax, m);
                }
                for (std::size_t t = 0; t < tones.size(); ++t) {
                    if (f > tones[t] - tolerance && f < tones[t] + tolerance) {
                        toneMax[t] = std::max(toneMax[t], m);
                    }
                }
            }
        }
        std::printf("tone %d %d noise %.1f %d\n", *std::min_element(toneMax.begin(), toneMax.end()),
                    *std::max_element(toneMax.begin(), toneMax.end()),
                    noiseCount > 0 ? noiseSum / noiseCount : 0.0, noiseMax);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    return 0;
}
