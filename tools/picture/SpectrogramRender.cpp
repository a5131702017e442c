// Drawing one stretch of the operator's spectrogram picture.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "common/Zvei.h"
#include "tools/BitmapFont.h"
#include "tools/SpectrogramImage.h"

namespace pagora {

using namespace spectrogram_layout;

namespace {

constexpr Rgb kBackground{24, 24, 28};
constexpr Rgb kFrame{110, 110, 120};
constexpr Rgb kText{225, 225, 225};
constexpr Rgb kDimText{160, 160, 170};
constexpr Rgb kCodeColour{110, 215, 255};
constexpr Rgb kAlarmBox{200, 30, 30};
constexpr Rgb kAlarmText{255, 255, 255};
constexpr Rgb kZveiColour{120, 235, 120};
constexpr Rgb kZveiDots{40, 95, 40};
constexpr Rgb kLevelColour{70, 170, 90};
constexpr Rgb kClipColour{255, 60, 60};
constexpr Rgb kWeakColour{255, 170, 40};
constexpr Rgb kGrid{70, 70, 80};

// A dark-to-bright scale: quiet is black and violet, a tone is orange to pale yellow.
Rgb ColourOf(double db) {
    struct Stop {
        double at;
        Rgb colour;
    };
    // Positions are fractions of the range from kBottomDb to kTopDb and must ascend, since the
    // search below walks them in order and divides by their distance.
    static constexpr std::array<Stop, 8> kStops = {{{0.00, {0, 0, 4}},
                                                    {0.20, {40, 11, 84}},
                                                    {0.40, {101, 21, 110}},
                                                    {0.55, {159, 42, 99}},
                                                    {0.70, {212, 72, 66}},
                                                    {0.82, {245, 125, 21}},
                                                    {0.92, {250, 193, 39}},
                                                    {1.00, {252, 255, 164}}}};
    const double t = std::clamp((db - kBottomDb) / (kTopDb - kBottomDb), 0.0, 1.0);
    // Stops at the last entry at the latest, so i - 1 and i are valid. t = 0.60 ends at i = 4 with
    // f = 1/3, which mixes {159, 42, 99} and {212, 72, 66} to {177, 52, 88}.
    std::size_t i = 1;
    while (i + 1 < kStops.size() && t > kStops[i].at) ++i;
    const Stop& a = kStops[i - 1];
    const Stop& b = kStops[i];
    const double f = (t - a.at) / (b.at - a.at);
    auto mix = [f](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + (y - x) * std::clamp(f, 0.0, 1.0)));
    };
    return {mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g), mix(a.colour.b, b.colour.b)};
}

std::string Format(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A time for the axis and the titles: m:ss on long recordings, else seconds with a decimal
// comma where the step needs one.
std::string TimeLabel(std::int64_t ms, bool longRecording, bool tenths) {
    char text[32];
    if (longRecording) {
        // Cut off, not rounded: 83999 ms gives 1:23.
        const std::int64_t seconds = ms / 1000;
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    } else if (tenths) {
        std::snprintf(text, sizeof text, "%lld,%lld", static_cast<long long>(ms / 1000),
                      static_cast<long long>(ms % 1000 / 100));
    } else {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(ms / 1000));
    }
    return text;
}

// Draws text right-aligned so that it ends at x.
void DrawRight(RgbImage& image, int x, int y, const std::string& text, Rgb colour) {
    DrawText(image, x - TextWidth(text), y, text, colour);
}

// Draws one stretch into one image. Positions along the time axis follow from widen_ and the
// stretch's merge: short recordings may use several pixels for a column, long ones several columns
// for a pixel. It keeps only a reference to the stretch, which must outlive it, and Draw moves the
// image out, so an object is good for one drawing.
class Renderer {
public:
    // Aims at a plot of about 600 pixels but widens at most fourfold: 200 columns get 3 pixels
    // each, 120 get 4 and so only 480 in all. Merged columns round up, so 25 columns at 10 per
    // pixel take 3 pixels. An empty stretch counts as one column in the division.
    explicit Renderer(const PictureStretch& stretch)
        : s_(stretch),
          widen_(stretch.merge == 1
                     ? std::clamp(kMinimumPlotWidth / std::max(stretch.columnCount, 1), 1, 4)
                     : 1),
          plotWidth_((stretch.columnCount + stretch.merge - 1) / stretch.merge * widen_),
          image_(std::max(kPlotLeft + plotWidth_ + kRightMargin, kMinimumImageWidth), kImageHeight,
                 kBackground) {}

    // The plot comes first because later steps paint over it and DrawZveiMarks reads its pixels
    // back.
    RgbImage Draw() {
        DrawPlot();
        DrawFrequencyAxis();
        DrawZveiMarks();
        DrawColourBar();
        DrawTimeAxis();
        DrawLevelStrip();
        DrawEvents();
        DrawTitle();
        return std::move(image_);
    }

private:
    static constexpr int kMinimumPlotWidth = 600;
    // Room for the title beside a very short recording.
    static constexpr int kMinimumImageWidth = 460;

    int PixelsPerSecond() const { return kFineColumnsPerSecond * widen_ / s_.merge; }
    int XOfMs(std::int64_t ms) const {
        // Fractions of a column are kept: in a stretch from 0, 1005 ms at widen_ = 4 lands on
        // pixel 402 of the plot, not 400. Times before the stretch give an x left of the plot;
        // floor keeps them from rounding towards it.
        const double columns = ms / 10.0 - static_cast<double>(s_.firstColumn);
        return kPlotLeft + static_cast<int>(std::floor(columns * widen_ / s_.merge));
    }
    // The 10 ms columns under plot pixel x.
    std::pair<int, int> ColumnsAt(int x) const {
        // Divides before it multiplies, so the pixels of one widened column share it: at widen_ =
        // 3 pixels 6 to 8 all show column 2. The last pixel of a merged stretch may cover fewer
        // columns, hence the cap.
        const int first = x / widen_ * s_.merge;
        return {first, std::min(first + s_.merge, s_.columnCount)};
    }

    void DrawPlot() {
        std::vector<double> db(SpectrumColumn::kBins);
        for (int x = 0; x < plotWidth_; ++x) {
            const auto [first, end] = ColumnsAt(x);
            std::fill(db.begin(), db.end(), -1000.0);
            for (int c = first; c < end; ++c) {
                for (int k = 0; k < SpectrumColumn::kBins; ++k) {
                    // The loudest of the merged columns counts, not their mean: a tone shorter
                    // than a pixel keeps its full level.
                    db[k] = std::max(db[k], BinDb(s_.columns[c].bins[k]));
                }
            }
            for (int row = 0; row < kPlotHeight; ++row) {
                // Samples the middle of the row and interpolates between the two bins around it.
                // kBins must reach one bin past the topmost row, as db[k + 1] is read there.
                const double hz = kTopHz - (row + 0.5) * kHzPerRow;
                const double bin = hz * kScanPoints / kScanRate;
                const int k = static_cast<int>(bin);
                const double f = bin - k;
                const double level = db[k] * (1.0 - f) + db[k + 1] * f;
                image_.Set(kPlotLeft + x, kPlotTop + row, ColourOf(level));
            }
        }
        const int right = kPlotLeft + plotWidth_;
        image_.HorizontalLine(kPlotLeft - 1, right, kPlotTop - 1, kFrame);
        image_.HorizontalLine(kPlotLeft - 1, right, kPlotBottom, kFrame);
        image_.VerticalLine(kPlotLeft - 1, kPlotTop - 1, kPlotBottom, kFrame);
        image_.VerticalLine(right, kPlotTop - 1, kPlotBottom, kFrame);
    }

    void DrawFrequencyAxis() {
        for (int hz = 0; hz <= kTopHz; hz += 100) {
            const int y = std::min(RowOfHz(hz), kPlotBottom);
            const bool major = hz % 500 == 0;
            image_.HorizontalLine(kPlotLeft - (major ? 5 : 3), kPlotLeft - 2, y, kFrame);
            if (major) DrawRight(image_, kPlotLeft - 7, y - 3, std::to_string(hz), kText);
        }
        DrawRight(image_, kPlotLeft - 7, kPlotTop - 14, "Hz", kDimText);
    }

    // Each ZVEI tone as a dotted line that only lightens what is darker than it, ticks at both
    // edges of the plot and its digit on the right.
    void DrawZveiMarks() {
        const int right = kPlotLeft + plotWidth_;
        auto mark = [&](int hz, const std::string& label) {
            const int y = RowOfHz(hz);
            for (int x = kPlotLeft + 6; x < right - 4; x += 4) {
                // Takes the brighter value per channel: over {212, 72, 66} the dot becomes {212,
                // 95, 66}, so a tone in the recording stays visible through its line.
                const Rgb under = image_.Get(x, y);
                image_.Set(x, y,
                           {std::max(under.r, kZveiDots.r), std::max(under.g, kZveiDots.g),
                            std::max(under.b, kZveiDots.b)});
            }
            image_.HorizontalLine(kPlotLeft, kPlotLeft + 3, y, kZveiColour);
            image_.HorizontalLine(right - 3, right + 3, y, kZveiColour);
            DrawText(image_, right + kDigitsOffset, y - 3, label, kZveiColour);
        };
        for (int digit = 0; digit < 10; ++digit) mark(kZveiDigitHz[digit], std::to_string(digit));
        mark(kZveiRepeatHz, std::string(1, kZveiRepeatSymbol));
    }

    void DrawColourBar() {
        const int x = kPlotLeft + plotWidth_ + kBarOffset;
        for (int row = 0; row < kPlotHeight; ++row) {
            // Goes through the same ColourOf and range as the plot, so a colour in one can be read
            // off in the other.
            const double db = kTopDb - (row + 0.5) * (kTopDb - kBottomDb) / kPlotHeight;
            image_.HorizontalLine(x, x + kBarWidth - 1, kPlotTop + row, ColourOf(db));
        }
        for (int db = static_cast<int>(kTopDb); db >= kBottomDb; db -= 20) {
            // The factor kPlotHeight - 1 puts kBottomDb on the last row of the bar and not below
            // it.
            const int y = kPlotTop + static_cast<int>((kTopDb - db) * (kPlotHeight - 1) /
                                                      (kTopDb - kBottomDb));
            image_.HorizontalLine(x + kBarWidth, x + kBarWidth + 2, y, kFrame);
            DrawText(image_, x + kBarWidth + 5, y - 3, std::to_string(db), kText);
        }
        DrawText(image_, x - 2, kPlotTop - 14, "dBFS", kDimText);
    }

    void DrawTimeAxis() {
        const int pps = PixelsPerSecond();
        static constexpr std::array<int, 10> kSteps = {100,  200,   500,   1000,  2000,
                                                       5000, 10000, 15000, 30000, 60000};
        int step = kSteps.back();
        for (int candidate : kSteps) {
            // Takes the finest step whose labels stand at least 70 pixels apart: 300 pixels per
            // second give 30, 60 and then 150, so 500 ms. At 10 per second it is 10 s. If none is
            // wide enough, the minute stays.
            if (candidate * pps / 1000 >= 70) {
                step = candidate;
                break;
            }
        }
        // Four parts for steps that begin with 2, so that small ticks fall on 50 or 500 ms instead
        // of 40 or 400.
        const int minor = step / (step == 2000 || step == 200 ? 4 : 5);
        const std::int64_t fromMs = s_.firstColumn * 10;
        const std::int64_t toMs = fromMs + static_cast<std::int64_t>(plotWidth_) * 1000 / pps;
        // Rounds the start up to a multiple of the small step, 1230 to 1300 at 100 ms. Ticks thus
        // sit at round times of the whole recording, not of this part.
        for (std::int64_t ms = (fromMs + minor - 1) / minor * minor; ms <= toMs; ms += minor) {
            const int x = XOfMs(ms);
            const bool major = ms % step == 0;
            image_.VerticalLine(x, kPlotBottom + 1, kPlotBottom + (major ? 5 : 3), kFrame);
            if (!major) continue;
            const std::string label = TimeLabel(ms, s_.longRecording, step < 1000);
            DrawText(image_, x - TextWidth(label) / 2, kPlotBottom + 8, label, kText);
        }
        DrawText(image_, kPlotLeft + plotWidth_ + kDigitsOffset, kPlotBottom + 16,
                 s_.longRecording ? "Zeit m:s" : "Zeit s", kDimText);
    }

    void DrawLevelStrip() {
        const int bottom = kLevelTop + kLevelHeight - 1;
        image_.FillRect(kPlotLeft, kLevelTop, plotWidth_, kLevelHeight, Rgb{12, 12, 14});
        for (int x = 0; x < plotWidth_; ++x) {
            const auto [first, end] = ColumnsAt(x);
            float level = -200.0f;
            bool clipped = false;
            for (int c = first; c < end; ++c) {
                level = std::max(level, s_.columns[c].rmsDbfs);
                clipped = clipped || s_.columns[c].clipped;
            }
            // One pixel for each dB: -12.4 dBFS fills the strip up to 12 pixels below its top.
            // Levels of -kLevelHeight and less leave it empty.
            const int height =
                std::clamp(static_cast<int>(std::lround(level)) + kLevelHeight, 0, kLevelHeight);
            image_.VerticalLine(kPlotLeft + x, bottom - height + 1, bottom,
                                height > 0 ? kLevelColour : kBackground);
            if (height == 0) image_.Set(kPlotLeft + x, bottom, Rgb{12, 12, 14});
            if (clipped) image_.VerticalLine(kPlotLeft + x, kLevelTop, kLevelTop + 4, kClipColour);
        }
        const int right = kPlotLeft + plotWidth_;
        for (int db = 0; db >= -kLevelHeight; db -= 20) {
            // The cap keeps the lowest grid line inside the strip, as a line at -kLevelHeight
            // would fall one pixel below it.
            const int y = std::min(kLevelTop - db, bottom);
            for (int x = kPlotLeft; x < right; x += 4) image_.Set(x, y, kGrid);
            DrawRight(image_, kPlotLeft - 7, y - 3, std::to_string(db), kText);
        }
        // The level below which the detector may miss tones.
        const int weak = kLevelTop - kWeakDbfs;
        for (int x = kPlotLeft; x < right; x += 6) {
            image_.HorizontalLine(x, std::min(x + 2, right - 1), weak, kWeakColour);
        }
        DrawText(image_, right + kDigitsOffset, weak - 3, std::to_string(kWeakDbfs), kWeakColour);
        DrawText(image_, right + kDigitsOffset, kLevelTop + 38, "Pegel", kDimText);
        DrawText(image_, right + kDigitsOffset, kLevelTop + 48, "dBFS", kDimText);
        image_.HorizontalLine(kPlotLeft - 1, right, kLevelTop - 1, kFrame);
        image_.HorizontalLine(kPlotLeft - 1, right, bottom + 1, kFrame);
        image_.VerticalLine(kPlotLeft - 1, kLevelTop - 1, bottom + 1, kFrame);
        image_.VerticalLine(right, kLevelTop - 1, bottom + 1, kFrame);
    }

    // Codes and alarms at their time, each on the first lane where it overlaps nothing; the
    // labels go over every marker line, so that no line runs through a word.
    void DrawEvents() {
        struct Placed {
            int x, y, width;
        };
        std::vector<Placed> placed;
        std::array<int, kLanes> laneEnd;
        // Left of every x, so all lanes start free.
        laneEnd.fill(-1000);
        const int right = kPlotLeft + plotWidth_;
        for (const PictureEvent& event : s_.events) {
            // Keeps the marker inside the plot when an event's time falls outside the drawn
            // columns, as one reported past the end of the sound would.
            const int x = std::clamp(XOfMs(event.milliseconds), kPlotLeft, right - 1);
            const int width = TextWidth(event.text) + 6;
            int lane = 0;
            for (int l = 0; l < kLanes; ++l) {
                // The first lane whose label ended before x is taken. If none is free, lane holds
                // the one that ends soonest, which keeps the overlap small: with ends 300, 180 and
                // 220 at x = 150 that is the second. This works only while the events come in
                // ascending time.
                if (laneEnd[l] < x) {
                    lane = l;
                    break;
                }
                if (laneEnd[l] < laneEnd[lane]) lane = l;
            }
            laneEnd[lane] = x + width + 2;
            const int y = kEventsTop + lane * kLaneHeight;
            placed.push_back({x, y, width});
            image_.VerticalLine(x, y, kPlotTop - 2, event.alarm ? kAlarmBox : kCodeColour);
        }
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const PictureEvent& event = s_.events[i];
            const Placed& at = placed[i];
            // Starts one pixel right of the marker, so a label's own line stays. Codes are filled
            // with the background to wipe out the lines of other events beneath them.
            image_.FillRect(at.x + 1, at.y, at.width - 1, kLaneHeight - 1,
                            event.alarm ? kAlarmBox : kBackground);
            DrawText(image_, at.x + 3, at.y + 2, event.text,
                     event.alarm ? kAlarmText : kCodeColour);
        }
    }

    void DrawTitle() {
        const int x = DrawText(image_, kPlotLeft, kTitleTop, s_.title, kText, 2);
        const std::int64_t fromMs = s_.firstColumn * 10;
        const std::int64_t toMs = fromMs + static_cast<std::int64_t>(s_.columnCount) * 10;
        std::string detail;
        if (s_.part != 0) {
            detail = "Teil " + std::to_string(s_.part) + ": " + TimeLabel(fromMs, true, false) +
                     " bis " + TimeLabel(toMs, true, false);
        } else {
            // Only the single picture comes here, and it starts at column 0, so the end is the
            // duration: 1234 columns give 12340 ms and "Dauer 12,3 s".
            detail = "Dauer " + Format("%.1f s", static_cast<double>(toMs) / 1000.0);
            for (char& c : detail) c = c == '.' ? ',' : c;
        }
        DrawText(image_, x + 12, kTitleTop + 7, detail, kDimText);
    }

    // Declared in the order they are computed: plotWidth_ needs widen_, and image_ needs
    // plotWidth_. Members are initialised in this order whatever the constructor lists.
    const PictureStretch& s_;
    int widen_;
    int plotWidth_;
    RgbImage image_;
};

}  // namespace

RgbImage RenderSpectrogram(const PictureStretch& stretch) { return Renderer(stretch).Draw(); }

}  // namespace pagora
