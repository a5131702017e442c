#pragma once
// The siren's double tone after a call: two tones at once whose pair says what the siren does
// (fire, warning, all-clear, test). The caller opens a wait when a call of a double-tone loop
// is complete; for 8 s after it the detector reads the same spectrum the tone analyzer reads,
// block by block, and names the first pair of the table heard together long enough. With no
// wait open a block costs one test.

#include <cstdint>
#include <string>
#include <vector>

#include "detector/Timestamp.h"

namespace pagora {

class SpectrumTransform;

// One signal of the pair table: its name and its two tones in Hz.
struct DoubleToneSignal {
    std::string name;
    int firstHz = 0;
    int secondHz = 0;
};

// The six pairs in use on the siren network.
std::vector<DoubleToneSignal> DefaultDoubleToneSignals();

// Tolerance of one tone: +-6 Hz at 675 and 825 Hz, +-10 Hz at 1240 Hz, +-15 Hz at 1860 Hz (the
// same 0.8 % as at 1240 Hz); other tones 0.8 % of their frequency, at least 6 Hz.
int DefaultDoubleToneToleranceHz(int hz);

// The table with name replaced (same name) or added (new name), in table order.
std::vector<DoubleToneSignal> WithDoubleToneSignal(std::vector<DoubleToneSignal> table,
                                                   const DoubleToneSignal& signal);

struct DoubleToneOptions {
    std::vector<DoubleToneSignal> table = DefaultDoubleToneSignals();
    // 0: each tone's own default tolerance; otherwise this tolerance for every tone.
    int toleranceHz = 0;
    // Full scale of the transform's samples: 8192 for the monitor's 8-bit capture.
    double fullScale = 8192.0;
};

// The default table with the operator's pairs added or replacing those of their names, and one
// tolerance for every tone (0: each tone's own).
DoubleToneOptions MakeDoubleToneOptions(const std::vector<DoubleToneSignal>& changes,
                                        int toleranceHz);

// What the wait ended with. found false: no double tone within the wait.
struct DoubleToneResult {
    bool found = false;
    std::string signal;
    // The pair's tones as measured (the mean over the blocks that heard them), in the table's
    // order of the signal.
    double firstHz = 0.0;
    double secondHz = 0.0;
    // How long both tones were heard together: at Found the time it took to be sure, at
    // Ended the whole double tone.
    std::int64_t lengthMs = 0;
    // Mean level of each tone, dBFS of its peak.
    double firstDbfs = 0.0;
    double secondDbfs = 0.0;
};

// Which loops the tone analyzer holds back for the double tone after their call.
struct DoubleToneSetup {
    DoubleToneOptions options;
    struct Loop {
        std::string name;                        // Windows-1252, as the loop's entry
        std::vector<std::string> silentSignals;  // UTF-8 signal names that alarm nobody
    };
    std::vector<Loop> loops;  // empty: no loop waits, and no detector is made
};

enum class DoubleToneEvent {
    Nothing,    // no wait open, or still waiting or following
    Found,      // Result() names the signal; the detector follows it to its end
    Ended,      // the found double tone ended; Result() has its whole length
    NoneFound,  // the wait ran out without a double tone
};

class DoubleToneDetector {
public:
    // Minimum time both tones must be heard together, and the wait after the call.
    static constexpr std::int64_t kMinimumMs = 1500;
    static constexpr std::int64_t kWaitMs = 8000;
    // A found double tone is followed at most this long (a stuck carrier pair ends it).
    static constexpr std::int64_t kLongestMs = 60000;

    explicit DoubleToneDetector(DoubleToneOptions options = {});

    // A double-tone loop's call was complete at `callEnd` (the detector's clock). A wait already
    // open, or a double tone being followed, starts again.
    void Open(const Timestamp& callEnd);
    // Waiting or following: blocks are analysed.
    bool IsOpen() const { return mOpen; }

    // One block, after transform.Compute(), at `now` on the detector's clock.
    DoubleToneEvent AnalyzeBlock(const SpectrumTransform& transform, const Timestamp& now) {
        if (!mOpen) return DoubleToneEvent::Nothing;
        return AnalyzeOpen(transform, now);
    }

    // The last wait's answer.
    const DoubleToneResult& Result() const { return mResult; }

    // What one block holds near a tone: whether it counts as heard (a clear peak within the
    // tolerance, loud enough and a fair share of the block's power), its measured frequency
    // and level. For the accuracy figures of the tests and the set-up tools.
    struct ToneReading {
        bool present = false;
        double hz = 0.0;
        double dbfs = -200.0;
    };
    ToneReading Read(const SpectrumTransform& transform, int hz) const;
    int ToleranceHz(int hz) const;

private:
    // A tone of the table as this detector watches it.
    struct Watched {
        int hz = 0;
        int toleranceHz = 0;
        ToneReading reading;
    };
    // One pair's run of blocks in which both tones were heard.
    struct Run {
        bool active = false;
        std::int64_t firstTicks = 0;
        std::int64_t lastTicks = 0;
        int missed = 0;
        int blocks = 0;
        double sumFirstHz = 0.0, sumSecondHz = 0.0;
        double sumFirstDbfs = 0.0, sumSecondDbfs = 0.0;
    };
    struct Pair {
        std::size_t first = 0;  // into mWatched
        std::size_t second = 0;
        Run run;
    };

    DoubleToneEvent AnalyzeOpen(const SpectrumTransform& transform, const Timestamp& now);
    ToneReading ReadTone(const SpectrumTransform& transform, int hz, int toleranceHz,
                         double blockPower) const;

    DoubleToneOptions mOptions;
    std::vector<Watched> mWatched;
    std::vector<Pair> mPairs;
    bool mOpen = false;
    bool mFollowing = false;  // found; its pair is mPairs[mFound]
    std::size_t mFound = 0;
    std::int64_t mOpenedTicks = 0;
    DoubleToneResult mResult;
};

}  // namespace pagora
