// Random bytes as the detection settings file and as its unscrambled text: loading never fails,
// keeps its limits, and the file's scrambling changes nothing about what is read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Scrambler.h"
#include "detector/Configuration.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using namespace pagora;

void CheckLimits(const ConfigurationResult& result) {
    if (result.problem != ConfigurationProblem::None) {
        FUZZ_CHECK(!ProblemMessage(result.problem).empty());
        return;
    }
    const Configuration& configuration = result.configuration;
    FUZZ_CHECK(configuration.loops.size() <= static_cast<std::size_t>(kMaxLoops));
    FUZZ_CHECK(configuration.settings.hitsPerTone >= 1 &&
               configuration.settings.hitsPerTone <= kHitFlags);
    for (const LoopEntry& loop : configuration.loops) {
        FUZZ_CHECK(loop.toneCount >= 0 && loop.toneCount <= kMaxTonesPerLoop);
    }
}

bool SameResult(const ConfigurationResult& a, const ConfigurationResult& b) {
    if (a.problem != b.problem || a.notes != b.notes) return false;
    const Configuration& x = a.configuration;
    const Configuration& y = b.configuration;
    if (x.version != y.version || !(x.settings == y.settings) || x.loops.size() != y.loops.size())
        return false;
    for (std::size_t i = 0; i < x.loops.size(); ++i) {
        const LoopEntry& p = x.loops[i];
        const LoopEntry& q = y.loops[i];
        if (p.name != q.name || p.toneCount != q.toneCount) return false;
        for (std::size_t t = 0; t < p.tones.size(); ++t) {
            if (p.tones[t].frequency != q.tones[t].frequency ||
                p.tones[t].altFrequency != q.tones[t].altFrequency ||
                p.tones[t].hasAlt != q.tones[t].hasAlt) {
                return false;
            }
        }
    }
    return true;
}

// The bytes that the file's text mode reading would alter.
bool TextModeAlters(std::string_view bytes) {
    return bytes.find('\x1a') != std::string_view::npos ||
           bytes.find("\r\n") != std::string_view::npos ||
           bytes.find('\0') != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const ConfigurationResult plain = ParseConfigurationText(bytes);
    CheckLimits(plain);
    CheckLimits(DecodeConfigurationFile(bytes));

    // The same text written as a file reads the same, whenever its scrambled bytes pass the
    // text mode unchanged.
    const std::string file = Scrambled(std::string(bytes));
    if (size <= kScramblerMaxLength && !TextModeAlters(file)) {
        FUZZ_CHECK(SameResult(DecodeConfigurationFile(file), plain));
    }
    return 0;
}
