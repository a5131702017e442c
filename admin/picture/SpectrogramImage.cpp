/*
 * Turns a stream of samples into spectrum columns and hands them, with the codes and alarms heard,
 * to RenderSpectrogram in one or more pictures. Feed computes a column once enough samples have
 * arrived and then writes any stretch that is ready; Finish computes the remaining columns and
 * writes the rest. Samples, columns and events are dropped once no later column or picture needs
 * them. Columns must be computed in order, because the column store and the sample buffer both
 * advance with the count of columns done.
 */
#include "admin/picture/SpectrogramImage.h"

#include <QImage>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "admin/picture/PictureFile.h"
#include "common/Cp1252.h"

namespace pagora {

using namespace spectrogram_layout;

namespace {

// Bin levels are kept in half-dB steps from kQuantumFloorDb: 255 is 0 dBFS.
constexpr double kQuantumFloorDb = -127.5;
// Codes and alarms are reported a little after their time: a stretch is drawn only once the
// recording has run this far past its end.
constexpr std::int64_t kLagColumns = 5 * kFineColumnsPerSecond;
// 15 s at 100 columns per second are 1500 columns; a stretch of 30 s has 3000 and the lag of 5 s
// has 500.
constexpr std::int64_t kSingleColumns = kSingleImageSeconds * kFineColumnsPerSecond;
constexpr std::int64_t kStretchColumns = kStretchSeconds * kFineColumnsPerSecond;

// Maps a level to half-dB steps and clamps it: -100 dB gives (-100 + 127.5) * 2 = 55, 0 dB gives
// 255, and anything at or below -127.5 dB gives 0.
std::uint8_t Quantise(double db) {
    const double steps = std::round((db - kQuantumFloorDb) * 2.0);
    return static_cast<std::uint8_t>(std::clamp(steps, 0.0, 255.0));
}

}  // namespace

// The inverse of Quantise within its range: 55 gives -127.5 + 27.5 = -100 dB.
double BinDb(std::uint8_t value) { return kQuantumFloorDb + value / 2.0; }

SpectrogramPicture::SpectrogramPicture(std::string path, std::string title)
    : mPath(std::move(path)),
      mTitle(std::move(title)),
      mTransform(kScanPoints, kScanRate),
      mHann(kScanPoints),
      mFrame(2 * kScanPoints) {
    // Throws here, before any sample is processed, when the target directory cannot take a file.
    CheckPictureWritable(mPath);
    // A Hann window: the noise floor beside a tone stays visible instead of drowning in the
    // rectangular window's leakage.
    for (int i = 0; i < kScanPoints; ++i) {
        mHann[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kScanPoints);
    }
}

void SpectrogramPicture::Feed(const std::int16_t* samples, std::size_t count) {
    mSamples.insert(mSamples.end(), samples, samples + count);
    mSamplesFed += static_cast<std::int64_t>(count);
    // Column c is centred on the middle of its 10 ms and needs the half window after it.
    while ((mColumnsDone * kColumnSamples + kColumnSamples / 2) + kScanPoints / 2 <= mSamplesFed) {
        ComputeColumn(mColumnsDone);
    }
    WriteReadyStretches(false);
}

// Appends exactly one column to mColumns and raises mColumnsDone, which is what ends the loops in
// Feed and Finish.
void SpectrogramPicture::ComputeColumn(std::int64_t column) {
    const std::int64_t centre = column * kColumnSamples + kColumnSamples / 2;
    const std::int64_t first = centre - kScanPoints / 2;
    auto sampleAt = [this](std::int64_t at) -> double {
        // The first windows begin before sample 0 and the last ones may reach past the end; both
        // read as silence.
        if (at < mSampleStart || at >= mSamplesFed) return 0.0;
        return mSamples[static_cast<std::size_t>(at - mSampleStart)];
    };
    for (int i = 0; i < kScanPoints; ++i) {
        const double windowed = std::round(sampleAt(first + i) * mHann[i]);
        // Split into low and high byte, the little-endian layout of 16-bit samples. The window
        // factor is at most 1, so the rounded value still fits into 16 bits.
        const auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(windowed));
        mFrame[2 * i] = static_cast<unsigned char>(value & 0xFF);
        mFrame[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    SampleCursor cursor{mFrame.data(), ReadSample16, 0, kScanPoints};
    mTransform.Feed(cursor);
    mTransform.Compute();

    SpectrumColumn& out = mColumns.emplace_back();
    // A full-scale sine of amplitude 32768 gives |X| = 32768 * n / 4 under the Hann window.
    const double fullScale = 32768.0 * kScanPoints / 4.0;
    const std::complex<double>* spectrum = mTransform.Spectrum();
    for (int k = 0; k < SpectrumColumn::kBins; ++k) {
        const double magnitude = std::abs(spectrum[k]) / fullScale;
        // The logarithm of 0 is not finite; -300 dB stands in for it and is clamped to step 0.
        out.bins[k] = Quantise(magnitude > 0.0 ? 20.0 * std::log10(magnitude) : -300.0);
    }
    // The level and the clipping mark use the unwindowed samples of the column's own 10 ms, not
    // the wider window of the transform.
    double energy = 0.0;
    const std::int64_t slot = column * kColumnSamples;
    for (std::int64_t at = slot; at < slot + kColumnSamples; ++at) {
        const double sample = sampleAt(at);
        energy += sample * sample;
        out.clipped = out.clipped || sample >= 32767.0 || sample <= -32768.0;
    }
    const double rms = std::sqrt(energy / kColumnSamples) / 32768.0;
    out.rmsDbfs = rms > 0.0 ? static_cast<float>(20.0 * std::log10(rms)) : -200.0f;
    ++mColumnsDone;

    // Keep only what the next column's window reaches back to.
    const std::int64_t keepFrom =
        mColumnsDone * kColumnSamples + kColumnSamples / 2 - kScanPoints / 2;
    // Trims only once more than 65536 samples are obsolete, because erasing at the front moves all
    // the rest and would be costly for each column.
    if (keepFrom - mSampleStart > 1 << 16) {
        mSamples.erase(mSamples.begin(), mSamples.begin() + (keepFrom - mSampleStart));
        mSampleStart = keepFrom;
    }
}

void SpectrogramPicture::AddCode(const HeardCode& code) {
    char level[32];
    // A level of -12.3 is appended to the digits as "  -12 dBFS".
    std::snprintf(level, sizeof level, "  %.0f dBFS", code.levelDbfs);
    mEvents.push_back({code.startMs, code.digits + level, false});
}

void SpectrogramPicture::AddAlarm(const ScanAlarm& alarm) {
    mEvents.push_back({alarm.milliseconds, "ALARM " + Cp1252ToUtf8(alarm.name), true});
}

// Up to 1500 columns the recording stays a single picture, written only at the end as part 0.
// Column 1501 switches to numbered stretches for good.
void SpectrogramPicture::WriteReadyStretches(bool finished) {
    if (!mLong && mColumnsDone > kSingleColumns) mLong = true;
    if (!mLong) {
        if (finished) WriteStretch(0, mColumnsDone, 0);
        return;
    }
    while (true) {
        const std::int64_t start = static_cast<std::int64_t>(mPartsWritten) * kStretchColumns;
        const std::int64_t end = std::min(start + kStretchColumns, mColumnsDone);
        // Nothing is left, so a recording that ends exactly on a stretch boundary gets no empty
        // last picture.
        if (end <= start) return;
        // The first stretch is written at 3500 columns, the second at 6500. When finished, the lag
        // is not awaited and the last stretch may be shorter.
        if (!finished && mColumnsDone < start + kStretchColumns + kLagColumns) return;
        WriteStretch(start, end, mPartsWritten + 1);
    }
}

void SpectrogramPicture::WriteStretch(std::int64_t firstColumn, std::int64_t endColumn, int part) {
    // The columns of this stretch lie at the front of the store.
    std::vector<SpectrumColumn> columns(
        mColumns.begin(), mColumns.begin() + static_cast<std::ptrdiff_t>(endColumn - firstColumn));
    PictureStretch stretch;
    stretch.columns = columns.data();
    stretch.columnCount = static_cast<int>(columns.size());
    stretch.firstColumn = firstColumn;
    // 100 / 50 = 2 columns per pixel in a long recording.
    stretch.merge = mLong ? kFineColumnsPerSecond / kCoarseColumnsPerSecond : 1;
    stretch.longRecording = mLong;
    stretch.part = part;
    const std::int64_t fromMs = firstColumn * 1000 / kFineColumnsPerSecond;
    const std::int64_t toMs = mSamplesFed * 1000 / kScanRate;
    const std::int64_t endMs = std::min(endColumn * 1000 / kFineColumnsPerSecond, toMs);
    stretch.title = mTitle;
    std::vector<PictureEvent> later;
    for (PictureEvent& event : mEvents) {
        // Events from the end of this stretch on wait for the next one: with an end at 30000 ms,
        // one at 30500 ms goes to part 2. The last stretch keeps them all, as no picture follows.
        // Events before the stretch's start are dropped, their picture being written already.
        if (event.milliseconds >= endMs && part != 0 && endColumn < mColumnsDone) {
            later.push_back(std::move(event));
        } else if (event.milliseconds >= fromMs) {
            stretch.events.push_back(std::move(event));
        }
    }
    mEvents.swap(later);
    // A stable sort keeps events of the same millisecond in the order they were added.
    std::stable_sort(stretch.events.begin(), stretch.events.end(),
                     [](const PictureEvent& a, const PictureEvent& b) {
                         return a.milliseconds < b.milliseconds;
                     });
    const std::string path = part == 0 ? mPath : PartPath(part);
    WritePng(RenderSpectrogram(stretch), path);
    mWritten.push_back(path);
    // Removing the drawn columns puts the next stretch at the front of the store, as the copy
    // above expects.
    mColumns.erase(mColumns.begin(),
                   mColumns.begin() + static_cast<std::ptrdiff_t>(columns.size()));
    if (part != 0) mPartsWritten = part;
}

// Strips a .png ending in any letter case before numbering: probe.PNG gives probe-002.png for part
// 2, and a path without that ending just gets the number and .png appended.
std::string SpectrogramPicture::PartPath(int part) const {
    std::string stem = mPath;
    if (stem.size() > 4) {
        std::string ending = stem.substr(stem.size() - 4);
        std::transform(ending.begin(), ending.end(), ending.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ending == ".png") stem.resize(stem.size() - 4);
    }
    char number[16];
    std::snprintf(number, sizeof number, "-%03d.png", part);
    return stem + number;
}

// To be called once, after the last Feed, AddCode and AddAlarm, since writing uses up the stored
// columns and events.
std::vector<std::string> SpectrogramPicture::Finish() {
    // The sound ends in silence: the last columns' windows reach past it.
    while (mColumnsDone * kColumnSamples < mSamplesFed) ComputeColumn(mColumnsDone);
    // An empty recording still gets one silent column, so that a picture is written.
    if (mColumnsDone == 0) ComputeColumn(0);
    WriteReadyStretches(true);
    return mWritten;
}

}  // namespace pagora
