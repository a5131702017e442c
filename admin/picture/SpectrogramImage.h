#pragma once
// The picture an operator reads to judge a receiver: the spectrogram of a recording in dBFS
// with a colour bar, time and frequency axes, the ZVEI tone frequencies marked with their digit,
// each heard code and each alarm written at its time, and a level strip in dBFS beneath.
//
// Short recordings give one picture of 10 ms columns, each drawn 1 to 4 pixels wide so that
// the plot is at least 600 pixels wide where it can be. Anything longer than
// kSingleImageSeconds is cut into stretches of kStretchSeconds at 50 columns per second, one
// numbered picture each (probe.png becomes probe-001.png, probe-002.png, ...); each stretch is
// written as soon as the codes and alarms near its end are known, so memory stays bounded
// however long the recording runs.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "admin/scan/CodeDecoder.h"
#include "admin/scan/Scanner.h"
#include "detector/SpectrumTransform.h"

class QImage;

namespace pagora {

// Where things are, for the picture and for whoever checks it.
namespace spectrogram_layout {
inline constexpr int kTopHz = 4000;
inline constexpr int kHzPerRow = 10;
inline constexpr int kPlotHeight = kTopHz / kHzPerRow;
inline constexpr int kPlotLeft = 50;
inline constexpr int kTitleTop = 6;
inline constexpr int kEventsTop = 30;
inline constexpr int kLanes = 4;
inline constexpr int kLaneHeight = 12;
inline constexpr int kPlotTop = kEventsTop + kLanes * kLaneHeight + 6;
inline constexpr int kPlotBottom = kPlotTop + kPlotHeight;  // first row below the plot
inline constexpr int kLevelTop = kPlotBottom + 26;
inline constexpr int kLevelHeight = 60;  // 1 pixel per dB, 0 .. -60 dBFS
inline constexpr int kImageHeight = kLevelTop + kLevelHeight + 14;
// Right of the plot: the ZVEI digits, then the colour bar and its scale.
inline constexpr int kDigitsOffset = 6;
inline constexpr int kBarOffset = 26;
inline constexpr int kBarWidth = 12;
inline constexpr int kRightMargin = 80;
// The colour scale.
inline constexpr double kBottomDb = -100.0;
inline constexpr double kTopDb = 0.0;
// Below this level the strip marks the sound as too weak for the detector.
inline constexpr int kWeakDbfs = -26;

inline constexpr int kColumnSamples = kScanRate / 100;  // 10 ms
inline constexpr int kFineColumnsPerSecond = 100;
inline constexpr int kCoarseColumnsPerSecond = 50;
inline constexpr int kSingleImageSeconds = 15;
inline constexpr int kStretchSeconds = 30;

// Row of the plot (image y) where frequency hz lies.
inline int RowOfHz(double hz) { return kPlotTop + static_cast<int>((kTopHz - hz) / kHzPerRow); }
}  // namespace spectrogram_layout

// One line of text at its time: a heard code or an alarm.
struct PictureEvent {
    std::int64_t milliseconds = 0;
    std::string text;  // UTF-8
    bool alarm = false;
};

// One 10 ms column of the recording: the level of each bin up to the top of the plot (see
// BinDb), and the column's own level.
struct SpectrumColumn {
    static constexpr int kBins = spectrogram_layout::kTopHz * kScanPoints / kScanRate + 3;
    std::uint8_t bins[kBins];
    float rmsDbfs = -200.0f;
    bool clipped = false;
};

// Everything one picture shows.
struct PictureStretch {
    const SpectrumColumn* columns = nullptr;  // 10 ms each
    int columnCount = 0;
    std::int64_t firstColumn = 0;  // of the recording
    int merge = 1;                 // 10 ms columns per pixel
    bool longRecording = false;    // times as m:ss
    int part = 0;                  // 1.. for numbered pictures, 0 for a single one
    std::string title;             // UTF-8
    std::vector<PictureEvent> events;
};

// Renders one stretch.
QImage RenderSpectrogram(const PictureStretch& stretch);

// Level in dB of a stored bin value.
double BinDb(std::uint8_t value);

class SpectrogramPicture {
public:
    // `title` (UTF-8) heads every picture: usually the recording's file name.
    SpectrogramPicture(std::string path, std::string title);

    // Mono 16-bit samples at kScanRate, in order.
    void Feed(const std::int16_t* samples, std::size_t count);
    void AddCode(const HeardCode& code);
    void AddAlarm(const ScanAlarm& alarm);
    // Writes what is not written yet. Returns every file written, in order. Throws AdminError.
    std::vector<std::string> Finish();

private:
    void ComputeColumn(std::int64_t column);
    void WriteReadyStretches(bool finished);
    void WriteStretch(std::int64_t firstColumn, std::int64_t endColumn, int part);
    std::string PartPath(int part) const;

    std::string mPath;
    std::string mTitle;
    SpectrumTransform mTransform;
    std::vector<double> mHann;
    std::vector<unsigned char> mFrame;
    // Samples from sampleStart_ on; earlier ones are no longer needed.
    std::vector<std::int16_t> mSamples;
    std::int64_t mSampleStart = 0;
    std::int64_t mSamplesFed = 0;
    // Columns not yet in a written picture, from the first of the next stretch on.
    std::deque<SpectrumColumn> mColumns;
    std::int64_t mColumnsDone = 0;
    std::vector<PictureEvent> mEvents;
    bool mLong = false;
    int mPartsWritten = 0;
    std::vector<std::string> mWritten;
};

}  // namespace pagora
