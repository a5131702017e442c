#pragma once
// Five-tone ZVEI 1 codes in 16-bit mono sound at 44100 Hz, whether a loop is configured for them
// or not: which codes does the radio network send, and how loud do they arrive? Uses the
// monitor's own transform, fed with 16-bit samples.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "detector/Configuration.h"
#include "detector/SpectrumTransform.h"

namespace pagora {

struct HeardCode {
    std::int64_t startMs = 0;  // start of the first tone on the sound's clock
    std::string digits;        // five digits, repeat tones resolved
    double levelDbfs = 0.0;    // RMS over the code's tones
};

// The frequencies a code is sent on (common/Zvei.h); empty for anything but digits.
std::vector<std::int32_t> CodeFrequencies(const std::string& digits);

// The first configured loop (Windows-1252 name) whose five tones the code matches within the
// detector's tolerance, main or alternative frequency; empty when none.
std::string MatchingLoop(const std::string& digits, const Configuration& configuration);

class CodeDecoder {
public:
    explicit CodeDecoder(std::function<void(const HeardCode&)> onCode);
    // Any number of samples, in order.
    void Feed(const std::int16_t* samples, std::size_t count);
    // The end of the sound: a code still open is reported.
    void Finish();

private:
    struct Run {
        int symbol = -1;  // 0..9, 10 for the repeat tone
        std::int64_t firstHop = 0, lastHop = 0;
        double energy = 0.0;  // summed squares of the run's hops
        std::int64_t samples = 0;
    };
    void AnalyseHop(const std::int16_t* hop);
    int Classify();
    void CloseSequence();

    std::function<void(const HeardCode&)> mOnCode;
    SpectrumTransform mTransform;
    std::vector<std::int16_t> mPending;
    std::int64_t mHop = 0;
    Run mCurrent;
    std::vector<Run> mSequence;
};

}  // namespace pagora
