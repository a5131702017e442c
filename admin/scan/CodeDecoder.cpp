/*
 * Finds five-tone codes by cutting the sound into 10 ms hops and naming the dominant tone of a
 * spectrum after each hop. Equal names in a row form a run; runs of 3 to 20 hops are collected as
 * tones, and a pause or a longer tone turns the collection into codes, which reach the callback
 * from inside Feed or Finish. Hop numbers are the clock, so samples must arrive in order and
 * without gaps. Finish has to follow the last Feed, or a code at the very end can stay unreported.
 */
#include "admin/scan/CodeDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "common/Zvei.h"

namespace pagora {

namespace {

constexpr int kRate = 44100;
// 23 ms windows: a 70 ms tone lies whole in the window for several hops, and the 43 Hz bins
// keep the closest ZVEI tones (100 Hz apart) apart.
constexpr int kPoints = 1024;
constexpr int kHopSamples = 441;  // 10 ms
// At 43.07 Hz per bin this band is bins 6 to 76.
constexpr double kLowHz = 250.0, kHighHz = 3300.0;
// Share of the band's power in the peak's three bins: a tone, not noise or speech.
constexpr double kPurity = 0.6;
// Quieter than this (peak amplitude) is not a tone worth naming.
constexpr double kMinimumAmplitude = 32768.0 * 0.003;  // about -50 dBFS
constexpr double kFrequencyTolerance = 0.03;
constexpr int kMinimumRunHops = 3;   // 30 ms
constexpr int kMaximumRunHops = 20;  // 200 ms: longer is a call tone or a siren, not a code
constexpr int kMergeGapHops = 3;     // a dropout inside one tone
constexpr int kSequenceGapHops = 8;  // a pause this long ends a code
constexpr int kRepeatSymbol = 10;

// Takes the first symbol within 3 % of its nominal frequency, so 1000 Hz would accept 970 to 1030
// Hz; -1 means no symbol fits.
int SymbolOf(double frequency) {
    for (int symbol = 0; symbol <= kRepeatSymbol; ++symbol) {
        const double nominal = symbol == kRepeatSymbol ? kZveiRepeatHz : kZveiDigitHz[symbol];
        if (std::abs(frequency - nominal) <= nominal * kFrequencyTolerance) return symbol;
    }
    return -1;
}

}  // namespace

std::vector<std::int32_t> CodeFrequencies(const std::string& digits) {
    const std::optional<std::vector<int>> frequencies = ZveiFrequencies(digits);
    if (!frequencies) return {};
    return {frequencies->begin(), frequencies->end()};
}

std::string MatchingLoop(const std::string& digits, const Configuration& configuration) {
    const std::vector<std::int32_t> sent = CodeFrequencies(digits);
    const int tolerance = configuration.settings.frequencyTolerance;
    // The limit itself is outside: with a tolerance of 20, a difference of 19 Hz matches and 20 Hz
    // does not.
    auto near = [tolerance](std::int32_t a, std::int32_t b) { return std::abs(a - b) < tolerance; };
    for (const LoopEntry& loop : configuration.loops) {
        // Equal counts also keep the index below within the loop's tones.
        if (loop.toneCount != static_cast<std::int32_t>(sent.size())) continue;
        bool all = true;
        for (std::size_t i = 0; all && i < sent.size(); ++i) {
            const ToneEntry& tone = loop.tones[i];
            all =
                near(sent[i], tone.frequency) || (tone.hasAlt && near(sent[i], tone.altFrequency));
        }
        if (all) return loop.name;
    }
    return {};
}

CodeDecoder::CodeDecoder(std::function<void(const HeardCode&)> onCode)
    : mOnCode(std::move(onCode)), mTransform(kPoints, kRate) {}

void CodeDecoder::Feed(const std::int16_t* samples, std::size_t count) {
    mPending.insert(mPending.end(), samples, samples + count);
    std::size_t used = 0;
    while (mPending.size() - used >= kHopSamples) {
        AnalyseHop(mPending.data() + used);
        used += kHopSamples;
    }
    // Fewer than 441 samples stay behind and start the first hop of the next call.
    mPending.erase(mPending.begin(), mPending.begin() + static_cast<std::ptrdiff_t>(used));
}

// Samples still short of a whole hop in mPending are not analysed.
void CodeDecoder::Finish() {
    // The sound ends like a pause: the tone still sounding closes, then the code.
    for (int i = 0; i <= kSequenceGapHops + 1; ++i) {
        const std::int16_t silence[kHopSamples] = {};
        AnalyseHop(silence);
    }
    // The window can still hold the last tone during the first silent hops, so the ten hops alone
    // may not reach the pause that ends a code.
    CloseSequence();
}

void CodeDecoder::AnalyseHop(const std::int16_t* hop) {
    unsigned char bytes[kHopSamples * 2];
    double energy = 0.0;
    for (int i = 0; i < kHopSamples; ++i) {
        const auto value = static_cast<std::uint16_t>(hop[i]);
        // Low byte first: -2 becomes 0xFFFE and is stored as FE FF.
        bytes[2 * i] = static_cast<unsigned char>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(value >> 8);
        energy += static_cast<double>(hop[i]) * hop[i];
    }
    SampleCursor cursor{bytes, ReadSample16, 0, kHopSamples};
    mTransform.Feed(cursor);
    mTransform.Compute();
    ++mHop;
    const int symbol = Classify();

    if (symbol == mCurrent.symbol && symbol >= 0) {
        mCurrent.lastHop = mHop;
        mCurrent.energy += energy;
        mCurrent.samples += kHopSamples;
    } else {
        // A run is judged when the symbol changes. One shorter than 3 hops is dropped without
        // ending the sequence, so a brief glitch between tones does no harm.
        if (mCurrent.symbol >= 0) {
            const std::int64_t length = mCurrent.lastHop - mCurrent.firstHop + 1;
            if (length > kMaximumRunHops) {
                CloseSequence();  // a long tone is no part of a code
            } else if (length >= kMinimumRunHops) {
                // A run of the same symbol starting at most 3 hops after the last one ended
                // continues that tone: ending at hop 12 and resuming at 15 still gives one digit.
                if (!mSequence.empty() && mSequence.back().symbol == mCurrent.symbol &&
                    mCurrent.firstHop - mSequence.back().lastHop <= kMergeGapHops) {
                    Run& last = mSequence.back();
                    last.lastHop = mCurrent.lastHop;
                    last.energy += mCurrent.energy;
                    last.samples += mCurrent.samples;
                } else {
                    mSequence.push_back(mCurrent);
                }
            }
        }
        // Hops without a tone also land here, each replacing the run with a fresh one of symbol
        // -1.
        mCurrent = Run{symbol, mHop, mHop, energy, kHopSamples};
    }
    // A tone that began within the gap keeps the sequence open while it sounds, since it joins
    // only when its run ends.
    if (!mSequence.empty() && mHop - mSequence.back().lastHop > kSequenceGapHops &&
        (mCurrent.symbol < 0 || mCurrent.firstHop - mSequence.back().lastHop > kSequenceGapHops)) {
        CloseSequence();
    }
}

int CodeDecoder::Classify() {
    const std::complex<double>* spectrum = mTransform.Spectrum();
    const int low = static_cast<int>(std::ceil(kLowHz * kPoints / kRate));
    const int high = static_cast<int>(kHighHz * kPoints / kRate);
    double total = 0.0, best = -1.0;
    int peak = low;
    for (int k = low; k <= high; ++k) {
        const double power = std::norm(spectrum[k]);
        total += power;
        if (power > best) {
            best = power;
            peak = k;
        }
    }
    // A peak on the band's edge may be the slope of a sound outside it, and both neighbours must
    // lie inside the band for the share below.
    if (peak <= low || peak >= high || total <= 0.0) return -1;
    const double below = std::norm(spectrum[peak - 1]), above = std::norm(spectrum[peak + 1]);
    if ((below + best + above) / total < kPurity) return -1;
    if (2.0 * std::sqrt(below + best + above) / kPoints < kMinimumAmplitude) return -1;
    const double a = std::sqrt(below), b = std::sqrt(best), c = std::sqrt(above);
    // A parabola through the three magnitudes places the peak between bins: 2, 10 and 6 around bin
    // 25 give an offset of 0.17, about 1084 Hz.
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return SymbolOf((peak + offset) * kRate / kPoints);
}

void CodeDecoder::CloseSequence() {
    std::vector<Run> tones;
    // Emptied before the callback runs, so the next tone starts a new sequence.
    tones.swap(mSequence);
    // Groups do not overlap: twelve tones give two candidates and the last two are dropped.
    for (std::size_t start = 0; start + 5 <= tones.size(); start += 5) {
        HeardCode code;
        double energy = 0.0;
        std::int64_t samples = 0;
        bool valid = true;
        for (std::size_t i = start; i < start + 5; ++i) {
            const int symbol = tones[i].symbol;
            // Symbols 1, 2, 10, 3, 10 become the digits 12233.
            if (symbol == kRepeatSymbol) {
                // The repeat tone stands for the digit before it, within this code.
                if (code.digits.empty())
                    valid = false;
                else
                    code.digits += code.digits.back();
            } else {
                code.digits += static_cast<char>('0' + symbol);
            }
            energy += tones[i].energy;
            samples += tones[i].samples;
        }
        if (!valid) continue;
        // The start is that of the window in which the tone was first named: hop 12 gives 5292 -
        // 1024 = 4268 samples, or 96 ms. Early hops would go negative and are held at 0.
        const std::int64_t firstSample = tones[start].firstHop * kHopSamples - kPoints;
        code.startMs = std::max<std::int64_t>(0, firstSample) * 1000 / kRate;
        const double rms = std::sqrt(energy / static_cast<double>(samples));
        code.levelDbfs = rms > 0.0 ? 20.0 * std::log10(rms / 32768.0) : -200.0;
        mOnCode(code);
    }
}

}  // namespace pagora
