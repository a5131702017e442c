/*
 * Turns a recording that arrives in pieces into spectrogram PNGs while holding only part of it in
 * memory. Feed appends samples, computes each 10 ms column whose window is complete and writes the
 * stretches that are due; AddCode and AddAlarm queue labels meanwhile, and Finish computes the
 * rest and returns the paths written. The store of columns begins at the first unwritten one, so
 * stretches must be written in order and without gaps. A label has to be added before its stretch
 * is written, which the five-second lag allows for.
 */
#include "tools/SpectrogramImage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "common/Cp1252.h"

namespace pagora {

using namespace spectrogram_layout;

namespace {

// Bin levels are kept in half-dB steps from kQuantumFloorDb: 255 is 0 dBFS.
constexpr double kQuantumFloorDb = -127.5;
// Codes and alarms are reported a little after their time: a stretch is drawn only once the
// recording has run this far past its end.
constexpr std::int64_t kLagColumns = 5 * kFineColumnsPerSecond;
// Up to this length the whole recording becomes one picture; one column more switches to numbered
// parts of kStretchColumns each.
constexpr std::int64_t kSingleColumns = kSingleImageSeconds * kFineColumnsPerSecond;
constexpr std::int64_t kStretchColumns = kStretchSeconds * kFineColumnsPerSecond;

// Rounds to the nearest half dB and clamps to the byte's range: -20.3 dB gives 214.4 steps, kept
// as 214, which BinDb reads back as -20.5. Anything from -127.5 dB down becomes 0.
std::uint8_t Quantise(double db) {
    const double steps = std::round((db - kQuantumFloorDb) * 2.0);
    return static_cast<std::uint8_t>(std::clamp(steps, 0.0, 255.0));
}

}  // namespace

double BinDb(std::uint8_t value) { return kQuantumFloorDb + value / 2.0; }

SpectrogramPicture::SpectrogramPicture(std::string path, std::string title)
    : path_(std::move(path)),
      title_(std::move(title)),
      transform_(kScanPoints, kScanRate),
      hann_(kScanPoints),
      frame_(2 * kScanPoints) {
    CheckPictureWritable(path_);
    // A Hann window: the noise floor beside a tone stays visible instead of drowning in the
    // rectangular window's leakage.
    for (int i = 0; i < kScanPoints; ++i) {
        hann_[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kScanPoints);
    }
}

void SpectrogramPicture::Feed(const std::int16_t* samples, std::size_t count) {
    samples_.insert(samples_.end(), samples, samples + count);
    samplesFed_ += static_cast<std::int64_t>(count);
    // Column c is centred on the middle of its 10 ms and needs the half window after it.
    while ((columnsDone_ * kColumnSamples + kColumnSamples / 2) + kScanPoints / 2 <= samplesFed_) {
        ComputeColumn(columnsDone_);
    }
    WriteReadyStretches(false);
}

void SpectrogramPicture::ComputeColumn(std::int64_t column) {
    const std::int64_t centre = column * kColumnSamples + kColumnSamples / 2;
    const std::int64_t first = centre - kScanPoints / 2;
    auto sampleAt = [this](std::int64_t at) -> double {
        // Before the first sample and after the last one there is silence, so the windows of the
        // edge columns can reach outside the recording.
        if (at < sampleStart_ || at >= samplesFed_) return 0.0;
        return samples_[static_cast<std::size_t>(at - sampleStart_)];
    };
    for (int i = 0; i < kScanPoints; ++i) {
        const double windowed = std::round(sampleAt(first + i) * hann_[i]);
        // The weights lie between 0 and 1, so the rounded product still fits 16 bits. It is stored
        // low byte first, because the cursor works on bytes.
        const auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(windowed));
        frame_[2 * i] = static_cast<unsigned char>(value & 0xFF);
        frame_[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    SampleCursor cursor{frame_.data(), ReadSample16, 0, kScanPoints};
    transform_.Feed(cursor);
    transform_.Compute();

    SpectrumColumn& out = columns_.emplace_back();
    // A full-scale sine of amplitude 32768 gives |X| = 32768 * n / 4 under the Hann window.
    const double fullScale = 32768.0 * kScanPoints / 4.0;
    const std::complex<double>* spectrum = transform_.Spectrum();
    for (int k = 0; k < SpectrumColumn::kBins; ++k) {
        const double magnitude = std::abs(spectrum[k]) / fullScale;
        out.bins[k] = Quantise(magnitude > 0.0 ? 20.0 * std::log10(magnitude) : -300.0);
    }
    double energy = 0.0;
    const std::int64_t slot = column * kColumnSamples;
    for (std::int64_t at = slot; at < slot + kColumnSamples; ++at) {
        const double sample = sampleAt(at);
        energy += sample * sample;
        out.clipped = out.clipped || sample >= 32767.0 || sample <= -32768.0;
    }
    const double rms = std::sqrt(energy / kColumnSamples) / 32768.0;
    // Measured over the column's own 10 ms without the window. A full-scale sine reads about -3
    // dBFS here although its bin can reach 0, since its RMS is the amplitude divided by sqrt(2).
    out.rmsDbfs = rms > 0.0 ? static_cast<float>(20.0 * std::log10(rms)) : -200.0f;
    ++columnsDone_;

    // Keep only what the next column's window reaches back to.
    const std::int64_t keepFrom =
        columnsDone_ * kColumnSamples + kColumnSamples / 2 - kScanPoints / 2;
    // Trimmed only once more than 65536 samples are spare, because each erase moves all that
    // remain.
    if (keepFrom - sampleStart_ > 1 << 16) {
        samples_.erase(samples_.begin(), samples_.begin() + (keepFrom - sampleStart_));
        sampleStart_ = keepFrom;
    }
}

void SpectrogramPicture::AddCode(const HeardCode& code) {
    char level[32];
    std::snprintf(level, sizeof level, "  %.0f dBFS", code.levelDbfs);
    events_.push_back({code.startMs, code.digits + level, false});
}

void SpectrogramPicture::AddAlarm(const ScanAlarm& alarm) {
    events_.push_back({alarm.milliseconds, "ALARM " + Cp1252ToUtf8(alarm.name), true});
}

void SpectrogramPicture::WriteReadyStretches(bool finished) {
    // This switch goes one way. Nothing has been written before it, so the parts begin at column 0
    // even though the length became known late.
    if (!long_ && columnsDone_ > kSingleColumns) long_ = true;
    if (!long_) {
        if (finished) WriteStretch(0, columnsDone_, 0);
        return;
    }
    while (true) {
        const std::int64_t start = static_cast<std::int64_t>(partsWritten_) * kStretchColumns;
        const std::int64_t end = std::min(start + kStretchColumns, columnsDone_);
        // Ends the loop after the last part, and leaves no empty part when the length is an exact
        // multiple of a stretch.
        if (end <= start) return;
        if (!finished && columnsDone_ < start + kStretchColumns + kLagColumns) return;
        WriteStretch(start, end, partsWritten_ + 1);
    }
}

void SpectrogramPicture::WriteStretch(std::int64_t firstColumn, std::int64_t endColumn, int part) {
    // The columns of this stretch lie at the front of the store.
    std::vector<SpectrumColumn> columns(
        columns_.begin(), columns_.begin() + static_cast<std::ptrdiff_t>(endColumn - firstColumn));
    PictureStretch stretch;
    stretch.columns = columns.data();
    stretch.columnCount = static_cast<int>(columns.size());
    stretch.firstColumn = firstColumn;
    stretch.merge = long_ ? kFineColumnsPerSecond / kCoarseColumnsPerSecond : 1;
    stretch.longRecording = long_;
    stretch.part = part;
    const std::int64_t fromMs = firstColumn * 1000 / kFineColumnsPerSecond;
    const std::int64_t toMs = samplesFed_ * 1000 / kScanRate;
    const std::int64_t endMs = std::min(endColumn * 1000 / kFineColumnsPerSecond, toMs);
    stretch.title = title_;
    std::vector<PictureEvent> later;
    for (PictureEvent& event : events_) {
        // Events after this stretch wait for the next one. The single picture and the last part
        // have no successor, so they also take events past their end. An event before the
        // stretch's start is dropped, its picture being written already.
        if (event.milliseconds >= endMs && part != 0 && endColumn < columnsDone_) {
            later.push_back(std::move(event));
        } else if (event.milliseconds >= fromMs) {
            stretch.events.push_back(std::move(event));
        }
    }
    events_.swap(later);
    // DrawEvents fills its lanes from left to right and needs ascending times, while codes and
    // alarms may be added in mixed order.
    std::stable_sort(stretch.events.begin(), stretch.events.end(),
                     [](const PictureEvent& a, const PictureEvent& b) {
                         return a.milliseconds < b.milliseconds;
                     });
    const std::string path = part == 0 ? path_ : PartPath(part);
    RenderSpectrogram(stretch).WritePng(path);
    written_.push_back(path);
    columns_.erase(columns_.begin(),
                   columns_.begin() + static_cast<std::ptrdiff_t>(columns.size()));
    if (part != 0) partsWritten_ = part;
}

std::string SpectrogramPicture::PartPath(int part) const {
    std::string stem = path_;
    if (stem.size() > 4) {
        std::string ending = stem.substr(stem.size() - 4);
        std::transform(ending.begin(), ending.end(), ending.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // week.PNG and part 3 give week-003.png; a path with another ending keeps it, so week.bin
        // gives week.bin-003.png.
        if (ending == ".png") stem.resize(stem.size() - 4);
    }
    char number[16];
    std::snprintf(number, sizeof number, "-%03d.png", part);
    return stem + number;
}

std::vector<std::string> SpectrogramPicture::Finish() {
    // The sound ends in silence: the last columns' windows reach past it.
    while (columnsDone_ * kColumnSamples < samplesFed_) ComputeColumn(columnsDone_);
    // An empty recording still gets one silent column, so that a picture is written.
    if (columnsDone_ == 0) ComputeColumn(0);
    WriteReadyStretches(true);
    return written_;
}

}  // namespace pagora
