/*
 * Judges the captured sound from the level totals handed in and says when the input needs
 * attention. Each Add files the totals under the current minute, sets the state and times how long
 * a flat or clipping signal has lasted. A condition that outlasts its limit gives one fault
 * sentence, and the return to a good level gives one all-clear. Recent sums the minute buckets for
 * display. No lock is taken here, so callers must not run Add and Recent at the same time.
 */
#include "monitor/engine/InputWatch.h"

#include <cstdio>

namespace pagora {

namespace {

std::string MinutesText(std::chrono::minutes minutes) {
    // Follows "seit" in the fault sentences, hence the dative.
    return minutes.count() == 1 ? "einer Minute" : std::to_string(minutes.count()) + " Minuten";
}

// German figures: a decimal comma.
std::string Decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string out = text;
    for (char& c : out) {
        if (c == '.') c = ',';
    }
    return out;
}

std::string LevelText(const LevelTotals& totals) {
    // A mean square of 0.01 reads "-20 dBFS"; for zero there is no logarithm, so the text is a
    // word.
    const std::optional<double> dbfs = DbfsOfMeanSquare(totals.MeanSquare());
    if (!dbfs) return "Stille";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f dBFS", *dbfs);
    return text;
}

}  // namespace

InputWatch::Report InputWatch::Add(const LevelTotals& totals, Clock::time_point now) {
    Report report;
    // The figures cover the time since the previous call; the first call counts from now.
    const Clock::time_point start = mLast.value_or(now);
    mLast = now;

    const long long minute =
        std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();
    // Empties the buckets of the minutes begun since the last call, as they still hold figures
    // from a round ago. With five buckets, going from minute 100 to 103 clears slots 1, 2 and 3;
    // after a long gap one full round is enough.
    for (long long m = mBucketMinute + 1; m <= minute && m <= mBucketMinute + kRecentMinutes; ++m) {
        mBuckets[static_cast<std::size_t>(m % kRecentMinutes)] = LevelTotals{};
    }
    if (minute > mBucketMinute) mBucketMinute = minute;
    mBuckets[static_cast<std::size_t>(mBucketMinute % kRecentMinutes)].Add(totals);

    // A gap restarts both timers but leaves mReported alone, so a fault already reported is
    // neither cleared nor repeated because of it.
    if (totals.samples == 0) {
        mState = State::NoSound;
        mFlatSince.reset();
        mClippingSince.reset();
        return report;
    }
    const bool flat = totals.Flat();
    // A value stuck at the end of the range is a stuck value, not a level set too high.
    const bool clipping = !flat && totals.ClippedShare() > kClippingShare;
    mState = flat       ? (totals.high == 0.0 ? State::Silent : State::Stuck)
             : clipping ? State::Clipping
                        : State::Ok;
    if (!flat) mFlatSince.reset();
    // Counts from the start of the period the totals cover: with calls at 60 and 70 seconds, a
    // first flat block at 70 counts as flat since 60.
    if (flat && !mFlatSince) mFlatSince = start;
    if (!clipping) mClippingSince.reset();
    if (clipping && !mClippingSince) mClippingSince = start;

    Condition condition = Condition::None;
    // A silence limit of zero switches this report off. Flat and clipping exclude each other, so
    // at most one of the timers is running.
    if (mFlatSince && mSilenceLimit.count() > 0 && now - *mFlatSince >= mSilenceLimit) {
        condition = Condition::Flat;
    } else if (mClippingSince && now - *mClippingSince >= kClippingLimit) {
        condition = Condition::Clipping;
    }
    // Each condition is reported once while it lasts; a change from flat to clipping gives a new
    // report. Only the state Ok clears it, so a brief clipping after silence is no all-clear.
    if (condition != Condition::None && condition != mReported) {
        mReported = condition;
        report.fault = FaultSentence(condition, totals);
    } else if (mState == State::Ok && mReported != Condition::None) {
        mReported = Condition::None;
        report.journal.push_back("Eingang vom Gerät '" + mDevice + "' wieder in Ordnung, Pegel " +
                                 LevelText(totals));
        report.cleared = report.journal.back();
    }
    return report;
}

InputWatch::Figures InputWatch::Recent() const {
    LevelTotals sum;
    for (const LevelTotals& bucket : mBuckets) sum.Add(bucket);
    Figures figures;
    // The state is that of the last Add, while the figures cover all the buckets.
    figures.state = mState;
    figures.levelDbfs = DbfsOfMeanSquare(sum.MeanSquare());
    // The peak is an amplitude, hence 20 and not 10 times the logarithm: 0.5 gives about -6 dBFS.
    // In pure silence it is not set.
    if (sum.peak > 0.0) figures.peakDbfs = 20.0 * std::log10(sum.peak);
    figures.clippedPercent = 100.0 * sum.ClippedShare();
    return figures;
}

const char* InputWatch::StateName(State state) {
    switch (state) {
        case State::NoSound:
            return "none";
        case State::Ok:
            return "ok";
        case State::Silent:
            return "silent";
        case State::Stuck:
            return "stuck";
        case State::Clipping:
            return "clipping";
    }
    return "none";
}

std::string InputWatch::FaultSentence(Condition condition, const LevelTotals& totals) const {
    const std::string input = "Der Eingang vom Gerät '" + mDevice + "'";
    if (condition == Condition::Clipping) {
        return input + " ist seit " + MinutesText(kClippingLimit) + " übersteuert (" +
               Decimal(100.0 * totals.ClippedShare()) +
               " % der Abtastwerte am Anschlag): bitte den Pegel senken, am Lautstärkeregler "
               "des Empfängers oder mit alsamixer (Aufnahme); übersteuerte Tonfolgen werden "
               "leicht verfehlt.";
    }
    const std::string what =
        totals.high == 0.0 ? "nur digitale Stille (lauter Nullen)" : "nur denselben Wert";
    return input + " liefert seit " + MinutesText(mSilenceLimit) + " " + what +
           ": bitte das Kabel vom Funkmeldeempfänger zur Soundkarte und den Aufnahmeregler "
           "prüfen (alsamixer, Aufnahme nicht stumm); so wird kein Alarm erkannt.";
}

}  // namespace pagora
