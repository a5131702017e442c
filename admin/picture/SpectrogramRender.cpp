// Drawing one stretch of the operator's spectrogram picture: the spectrogram's own pixels are
// set one by one, lines stay crisp, and the labels are real anti-aliased text.

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

#include "admin/picture/SpectrogramImage.h"
#include "common/Zvei.h"
#include "detector/DetectorPorts.h"

namespace pagora {

using namespace spectrogram_layout;

namespace {
// Turns one PictureStretch into a finished QImage. RenderSpectrogram filters Qt's messages, makes
// sure a QGuiApplication exists and then runs a single Renderer over the stretch. The renderer
// works in two phases: heat map and tone dots are written straight into the image memory, then a
// QPainter lays axes, marks, level strip, event labels and title on top. All drawing steps share
// the image, the plot width and the two scale factors mWiden and mS.merge, which tie 10 ms columns
// to pixels. The painter pointer is set only during the second phase, so the order of the phases
// matters.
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
    static constexpr std::array<Stop, 8> kStops = {{{0.00, {0, 0, 4}},
                                                    {0.20, {40, 11, 84}},
                                                    {0.40, {101, 21, 110}},
                                                    {0.55, {159, 42, 99}},
                                                    {0.70, {212, 72, 66}},
                                                    {0.82, {245, 125, 21}},
                                                    {0.92, {250, 193, 39}},
                                                    {1.00, {252, 255, 164}}}};
    const double t = std::clamp((db - kBottomDb) / (kTopDb - kBottomDb), 0.0, 1.0);
    // Starting at 1 and stopping at the last stop keeps both i - 1 and i valid, even for t = 0 or
    // t = 1.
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

// The decimal separator follows the C locale, and output longer than 47 characters is cut.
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

// Text needs a QGuiApplication. pagora-admin runs without one and often without a display: the
// picture is drawn off screen whatever platform the environment names. Qt sets the C locale from
// the environment; the rest of the tool prints and parses numbers in the C locale, so it is put
// back.
void NeedGuiApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    // Static because QGuiApplication keeps referring to argc and argv for as long as it lives, and
    // it may remove the options it has consumed from them.
    static int argc = 3;
    static char name[] = "pagora-admin", option[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    // Copied into a string, since the next setlocale call may overwrite the buffer that the
    // returned pointer refers to.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    // Never destroyed: at exit it would outlive Qt's own statics that its destructor uses.
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    static_cast<void>(application);
    std::setlocale(LC_ALL, locale.c_str());
}

QColor ColorOf(Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

// Sizes are in pixels, not points, so that labels fit the fixed pixel layout at any screen
// resolution. The style hint picks another sans serif face where the named family is not
// installed.
QFont LabelFont(int pixelSize, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// How text stands at its anchor.
enum class Anchor { kLeft, kRight, kCentre };

// Draws one stretch, once. It keeps a reference to the stretch, which must therefore outlive it,
// and Draw moves the image out at the end.
class Renderer {
public:
    // Short stretches are widened up to four pixels per column: 200 columns give 600 / 200 = 3, so
    // 600 pixels, while 100 columns stop at 4 and give 400. Merged stretches are never widened;
    // 1001 columns merged by 4 need (1001 + 3) / 4 = 251 pixels, the last one covering a single
    // column. Each initialiser uses members set before it, so the declaration order of mWiden,
    // mPlotWidth and mImage must stay.
    explicit Renderer(const PictureStretch& stretch)
        : mS(stretch),
          mWiden(stretch.merge == 1
                     ? std::clamp(kMinimumPlotWidth / std::max(stretch.columnCount, 1), 1, 4)
                     : 1),
          mPlotWidth((stretch.columnCount + stretch.merge - 1) / stretch.merge * mWiden),
          mImage(std::max(kPlotLeft + mPlotWidth + kRightMargin, kMinimumImageWidth), kImageHeight,
                 QImage::Format_RGB32),
          mSmall(LabelFont(11)),
          mLane(LabelFont(10)) {
        // A new QImage holds uninitialised pixels, so the margins need this fill.
        mImage.fill(ColorOf(kBackground));
    }

    QImage Draw() {
        // The spectrogram and the dotted tone rows first, pixel by pixel, then everything else.
        DrawPlot();
        DrawZveiDots();
        {
            // The enclosing block ends the painter before the image is moved out, as a QPainter
            // must not outlive its active use of the device.
            QPainter painter(&mImage);
            mPainter = &painter;
            DrawFrame(kPlotTop - 1, kPlotBottom);
            DrawFrequencyAxis();
            DrawZveiMarks();
            DrawColourBar();
            DrawTimeAxis();
            DrawLevelStrip();
            DrawEvents();
            DrawTitle();
            mPainter = nullptr;
        }
        return std::move(mImage);
    }

private:
    static constexpr int kMinimumPlotWidth = 600;
    // Room for the title beside a very short recording.
    static constexpr int kMinimumImageWidth = 460;

    // Whole pixels per second of recording. DrawTimeAxis divides by it, so the merge factor must
    // stay small enough for the result not to reach 0.
    int PixelsPerSecond() const { return kFineColumnsPerSecond * mWiden / mS.merge; }
    int Right() const { return kPlotLeft + mPlotWidth; }
    // Rounds down, so a time just before the stretch lands left of the plot and not on its first
    // pixel. With firstColumn 1000 and merge 2, 12500 ms is column 250 of the stretch and pixel
    // 125 of the plot.
    int XOfMs(std::int64_t ms) const {
        const double columns = ms / 10.0 - static_cast<double>(mS.firstColumn);
        return kPlotLeft + static_cast<int>(std::floor(columns * mWiden / mS.merge));
    }
    // The 10 ms columns under plot pixel x.
    std::pair<int, int> ColumnsAt(int x) const {
        // The division comes first on purpose, so that all pixels of a widened column give the
        // same index: with mWiden 3, pixels 6 to 8 all give column 2. With merge 4, pixel 7 covers
        // columns 28 to 31; the end is exclusive and is cut at columnCount for a last, partly
        // filled pixel.
        const int first = x / mWiden * mS.merge;
        return {first, std::min(first + mS.merge, mS.columnCount)};
    }

    // Pixels outside the image are ignored. The cast relies on Format_RGB32, which stores one
    // 32-bit QRgb per pixel.
    void Set(int x, int y, Rgb colour) {
        if (x < 0 || y < 0 || x >= mImage.width() || y >= mImage.height()) return;
        reinterpret_cast<QRgb*>(mImage.scanLine(y))[x] = qRgb(colour.r, colour.g, colour.b);
    }
    // Unlike Set this has no bounds check, so the caller must pass a position inside the image.
    Rgb Get(int x, int y) const {
        const QRgb pixel = reinterpret_cast<const QRgb*>(mImage.constScanLine(y))[x];
        return {static_cast<std::uint8_t>(qRed(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
                static_cast<std::uint8_t>(qBlue(pixel))};
    }
    // Whole pixels, both ends included: rules and ticks stay sharp.
    void Fill(int x, int y, int width, int height, Rgb colour) {
        mPainter->fillRect(QRect(x, y, width, height), ColorOf(colour));
    }
    void HorizontalLine(int x0, int x1, int y, Rgb colour) {
        Fill(std::min(x0, x1), y, std::abs(x1 - x0) + 1, 1, colour);
    }
    void VerticalLine(int x, int y0, int y1, Rgb colour) {
        Fill(x, std::min(y0, y1), 1, std::abs(y1 - y0) + 1, colour);
    }
    // The lines run just outside the data: the left one on the pixel before the plot, the right
    // one on Right(), the first pixel after it.
    void DrawFrame(int top, int bottom) {
        HorizontalLine(kPlotLeft - 1, Right(), top, kFrame);
        HorizontalLine(kPlotLeft - 1, Right(), bottom, kFrame);
        VerticalLine(kPlotLeft - 1, top, bottom, kFrame);
        VerticalLine(Right(), top, bottom, kFrame);
    }

    // Draws UTF-8 text whose digits and capitals are centred on row `middle`. Returns the x
    // after it.
    int Text(int x, int middle, const std::string& utf8, Rgb colour, Anchor anchor = Anchor::kLeft,
             const QFont* font = nullptr) {
        // Without a font of its own, a label uses the small one.
        const QFont& used = font != nullptr ? *font : mSmall;
        const QFontMetrics metrics(used);
        const QString text = QString::fromStdString(utf8);
        const int width = metrics.horizontalAdvance(text);
        const int left = anchor == Anchor::kLeft    ? x
                         : anchor == Anchor::kRight ? x - width
                                                    : x - width / 2;
        mPainter->setFont(used);
        mPainter->setPen(ColorOf(colour));
        // drawText takes the baseline, so the middle is shifted down by half the capital height.
        // Capitals 9 pixels high give 0.5 + 4.5 = 5, which leaves four rows on either side of the
        // middle one.
        mPainter->drawText(
            QPoint(left, middle + static_cast<int>(std::lround(0.5 + metrics.capHeight() / 2.0))),
            text);
        return left + width;
    }
    // Measures with the font it is given, which must be the one later passed to Text or the label
    // will not fit its box.
    int TextWidth(const std::string& utf8, const QFont& font) const {
        return QFontMetrics(font).horizontalAdvance(QString::fromStdString(utf8));
    }

    // Fills the plot one pixel column at a time: first the peak of each bin over the columns under
    // that pixel, then one interpolated level per row.
    void DrawPlot() {
        std::vector<double> db(SpectrumColumn::kBins);
        for (int x = 0; x < mPlotWidth; ++x) {
            const auto [first, end] = ColumnsAt(x);
            // Far below kBottomDb, so any real level replaces it and a bin without data would get
            // the darkest colour.
            std::fill(db.begin(), db.end(), -1000.0);
            for (int c = first; c < end; ++c) {
                for (int k = 0; k < SpectrumColumn::kBins; ++k) {
                    // The peak rather than the mean, so that a short tone keeps its full
                    // brightness when several columns share a pixel.
                    db[k] = std::max(db[k], BinDb(mS.columns[c].bins[k]));
                }
            }
            for (int row = 0; row < kPlotHeight; ++row) {
                // The half row takes the frequency at the row's centre; row 0 is the highest.
                const double hz = kTopHz - (row + 0.5) * kHzPerRow;
                const double bin = hz * kScanPoints / kScanRate;
                // The fraction left over weighs the two neighbouring bins: position 12.25 takes 75
                // % of bin 12 and 25 % of bin 13. As k + 1 is read too, kBins must reach at least
                // one bin past the one below kTopHz.
                const int k = static_cast<int>(bin);
                const double f = bin - k;
                const double level = db[k] * (1.0 - f) + db[k + 1] * f;
                Set(kPlotLeft + x, kPlotTop + row, ColourOf(level));
            }
        }
    }

    void DrawFrequencyAxis() {
        for (int hz = 0; hz <= kTopHz; hz += 100) {
            // Keeps the 0 Hz tick from falling below the row of the plot's bottom line.
            const int y = std::min(RowOfHz(hz), kPlotBottom);
            // Every 500 Hz gets a longer tick and a number; the other multiples of 100 get a short
            // tick only.
            const bool major = hz % 500 == 0;
            HorizontalLine(kPlotLeft - (major ? 5 : 3), kPlotLeft - 2, y, kFrame);
            if (major) Text(kPlotLeft - 7, y, std::to_string(hz), kText, Anchor::kRight);
        }
        Text(kPlotLeft - 7, kPlotTop - 11, "Hz", kDimText, Anchor::kRight);
    }

    // Each ZVEI tone as a dotted line that only lightens what is darker than it.
    void DrawZveiDots() {
        // Reads back the pixels DrawPlot has set, so it must run after it. The maximum is taken
        // per channel: a pixel of 30, 120, 35 under dots of 40, 95, 40 becomes 40, 120, 40.
        auto dots = [&](int hz) {
            const int y = RowOfHz(hz);
            // The dots begin and end a few pixels inside the plot, clear of the ticks that
            // DrawZveiMarks puts at both edges.
            for (int x = kPlotLeft + 6; x < Right() - 4; x += 4) {
                const Rgb under = Get(x, y);
                Set(x, y,
                    {std::max(under.r, kZveiDots.r), std::max(under.g, kZveiDots.g),
                     std::max(under.b, kZveiDots.b)});
            }
        };
        for (int digit = 0; digit < 10; ++digit) dots(kZveiDigitHz[digit]);
        dots(kZveiRepeatHz);
    }

    // Ticks at both edges of the plot and the tone's digit on the right.
    void DrawZveiMarks() {
        auto mark = [&](int hz, const std::string& label) {
            const int y = RowOfHz(hz);
            HorizontalLine(kPlotLeft, kPlotLeft + 3, y, kZveiColour);
            HorizontalLine(Right() - 3, Right() + 3, y, kZveiColour);
            Text(Right() + kDigitsOffset, y, label, kZveiColour);
        };
        // The index into kZveiDigitHz is the digit itself, so the table's order decides the
        // labels; the repeat tone is kept apart from it.
        for (int digit = 0; digit < 10; ++digit) mark(kZveiDigitHz[digit], std::to_string(digit));
        mark(kZveiRepeatHz, std::string(1, kZveiRepeatSymbol));
    }

    // Uses the same ColourOf as the plot, so the legend follows any change to the colour stops or
    // the dB range.
    void DrawColourBar() {
        const int x = Right() + kBarOffset;
        for (int row = 0; row < kPlotHeight; ++row) {
            const double db = kTopDb - (row + 0.5) * (kTopDb - kBottomDb) / kPlotHeight;
            HorizontalLine(x, x + kBarWidth - 1, kPlotTop + row, ColourOf(db));
        }
        for (int db = static_cast<int>(kTopDb); db >= kBottomDb; db -= 20) {
            // Scaled by kPlotHeight - 1 so that kTopDb meets the first row and kBottomDb the last
            // instead of the row after it.
            const int y = kPlotTop + static_cast<int>((kTopDb - db) * (kPlotHeight - 1) /
                                                      (kTopDb - kBottomDb));
            HorizontalLine(x + kBarWidth, x + kBarWidth + 2, y, kFrame);
            Text(x + kBarWidth + 5, y, std::to_string(db), kText);
        }
        Text(x - 2, kPlotTop - 11, "dBFS", kDimText);
    }

    // Takes the smallest step whose labels stand at least 70 pixels apart. At 100 pixels per
    // second 500 ms gives only 50, so the step is 1000 ms; at 25 it is 5000 ms with 125 pixels. If
    // none is wide enough, the largest step stays.
    void DrawTimeAxis() {
        const int pps = PixelsPerSecond();
        static constexpr std::array<int, 10> kSteps = {100,  200,   500,   1000,  2000,
                                                       5000, 10000, 15000, 30000, 60000};
        int step = kSteps.back();
        for (int candidate : kSteps) {
            if (candidate * pps / 1000 >= 70) {
                step = candidate;
                break;
            }
        }
        // Four parts for 2000 and 200 give ticks of 500 and 50 ms, where five would give 400 and
        // 40. Each step divides evenly, so every labelled time is also a tick.
        const int minor = step / (step == 2000 || step == 200 ? 4 : 5);
        const std::int64_t fromMs = mS.firstColumn * 10;
        const std::int64_t toMs = fromMs + static_cast<std::int64_t>(mPlotWidth) * 1000 / pps;
        // Starts at the first multiple of the tick distance inside the stretch: from 12340 ms with
        // ticks of 200 it is 12539 / 200 * 200 = 12400. Ticks thus stand at round times of the
        // recording, not of the stretch.
        for (std::int64_t ms = (fromMs + minor - 1) / minor * minor; ms <= toMs; ms += minor) {
            const int x = XOfMs(ms);
            const bool major = ms % step == 0;
            VerticalLine(x, kPlotBottom + 1, kPlotBottom + (major ? 5 : 3), kFrame);
            if (!major) continue;
            Text(x, kPlotBottom + 10, TimeLabel(ms, mS.longRecording, step < 1000), kText,
                 Anchor::kCentre);
        }
        // Below the last time label, which may reach past the plot.
        Text(Right() + kDigitsOffset, kPlotBottom + 20, mS.longRecording ? "Zeit m:s" : "Zeit s",
             kDimText);
    }

    // One row of the strip is one dB, with 0 dBFS at the top. If several columns share a pixel,
    // the loudest sets the bar, and one clipped column is enough for the red mark.
    void DrawLevelStrip() {
        const int bottom = kLevelTop + kLevelHeight - 1;
        constexpr Rgb kStripBackground{12, 12, 14};
        Fill(kPlotLeft, kLevelTop, mPlotWidth, kLevelHeight, kStripBackground);
        for (int x = 0; x < mPlotWidth; ++x) {
            const auto [first, end] = ColumnsAt(x);
            // Low enough to give a bar of height 0 for a pixel without columns.
            float level = -200.0f;
            bool clipped = false;
            for (int c = first; c < end; ++c) {
                level = std::max(level, mS.columns[c].rmsDbfs);
                clipped = clipped || mS.columns[c].clipped;
            }
            const int height =
                std::clamp(static_cast<int>(std::lround(level)) + kLevelHeight, 0, kLevelHeight);
            if (height > 0) VerticalLine(kPlotLeft + x, bottom - height + 1, bottom, kLevelColour);
            if (clipped) VerticalLine(kPlotLeft + x, kLevelTop, kLevelTop + 4, kClipColour);
        }
        for (int db = 0; db >= -kLevelHeight; db -= 20) {
            // The line for -kLevelHeight would fall one row below the strip, so it is pulled up to
            // the last row.
            const int y = std::min(kLevelTop - db, bottom);
            for (int x = kPlotLeft; x < Right(); x += 4) Fill(x, y, 1, 1, kGrid);
            Text(kPlotLeft - 7, y, std::to_string(db), kText, Anchor::kRight);
        }
        // The level below which the detector may miss tones.
        const int weak = kLevelTop - kWeakDbfs;
        // Dashes of three pixels with gaps of three, the last one cut at the plot's edge.
        for (int x = kPlotLeft; x < Right(); x += 6) {
            HorizontalLine(x, std::min(x + 2, Right() - 1), weak, kWeakColour);
        }
        Text(Right() + kDigitsOffset, weak, std::to_string(kWeakDbfs), kWeakColour);
        Text(Right() + kDigitsOffset, kLevelTop + 41, "Pegel", kDimText);
        Text(Right() + kDigitsOffset, kLevelTop + 53, "dBFS", kDimText);
        DrawFrame(kLevelTop - 1, bottom + 1);
    }

    // Codes and alarms at their time, each on the first lane where it overlaps nothing; the
    // labels go over every marker line, so that no line runs through a word.
    void DrawEvents() {
        struct Placed {
            int x, y, width;
        };
        std::vector<Placed> placed;
        std::array<int, kLanes> laneEnd;
        // Left of any possible x, so that every lane starts out free.
        laneEnd.fill(-1000);
        for (const PictureEvent& event : mS.events) {
            // An event outside the stretch is drawn at the nearer edge instead of being dropped.
            const int x = std::clamp(XOfMs(event.milliseconds), kPlotLeft, Right() - 1);
            const int width = TextWidth(event.text, mLane) + 6;
            int lane = 0;
            // If no lane is free, the one that ends first is taken and labels may overlap. With
            // ends at 150, 120 and 130, an event at 125 takes the second lane as free, and one at
            // 100 takes it too, as the least crowded.
            for (int l = 0; l < kLanes; ++l) {
                if (laneEnd[l] < x) {
                    lane = l;
                    break;
                }
                if (laneEnd[l] < laneEnd[lane]) lane = l;
            }
            laneEnd[lane] = x + width + 2;
            const int y = kEventsTop + lane * kLaneHeight;
            // Exactly one entry per event, since the second pass pairs placed[i] with
            // mS.events[i].
            placed.push_back({x, y, width});
            VerticalLine(x, y, kPlotTop - 2, event.alarm ? kAlarmBox : kCodeColour);
        }
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const PictureEvent& event = mS.events[i];
            const Placed& at = placed[i];
            // Starts one pixel right of the marker line so that the line stays visible, and leaves
            // one row free below. Codes get a box in the background colour, which wipes out marker
            // lines of other events behind the word.
            Fill(at.x + 1, at.y, at.width - 1, kLaneHeight - 1,
                 event.alarm ? kAlarmBox : kBackground);
            // The 3 pixels here are half of the 6 added to the measured width, so the text has
            // equal room on both sides.
            Text(at.x + 3, at.y + (kLaneHeight - 1) / 2, event.text,
                 event.alarm ? kAlarmText : kCodeColour, Anchor::kLeft, &mLane);
        }
    }

    void DrawTitle() {
        // Title and detail share one baseline above the event lanes.
        constexpr int kBaseline = kEventsTop - 9;
        const QFont titleFont = LabelFont(18, true);
        const QFont detailFont = LabelFont(11);
        const QString title = QString::fromStdString(mS.title);
        mPainter->setFont(titleFont);
        mPainter->setPen(ColorOf(kText));
        mPainter->drawText(QPoint(kPlotLeft, kBaseline), title);
        // The detail begins where the bold title ends, so the width must come from the title's
        // font.
        const int x = kPlotLeft + QFontMetrics(titleFont).horizontalAdvance(title);
        const std::int64_t fromMs = mS.firstColumn * 10;
        const std::int64_t toMs = fromMs + static_cast<std::int64_t>(mS.columnCount) * 10;
        std::string detail;
        // Part 0 stands for an undivided recording and shows its duration; other parts show their
        // span within the recording.
        if (mS.part != 0) {
            detail = "Teil " + std::to_string(mS.part) + ": " + TimeLabel(fromMs, true, false) +
                     " bis " + TimeLabel(toMs, true, false);
        } else {
            detail = "Dauer " + Format("%.1f s", static_cast<double>(toMs) / 1000.0);
            // Only the number contains a full stop, so replacing them all yields "Dauer 12,3 s"
            // for 12340 ms.
            for (char& c : detail) c = c == '.' ? ',' : c;
        }
        mPainter->setFont(detailFont);
        mPainter->setPen(ColorOf(kDimText));
        mPainter->drawText(QPoint(x + 12, kBaseline), QString::fromStdString(detail));
    }

    const PictureStretch& mS;
    int mWiden;
    int mPlotWidth;
    QImage mImage;
    QFont mSmall;
    QFont mLane;
    // Null except inside the painter block of Draw; Fill and Text use it without a check.
    QPainter* mPainter = nullptr;
};

}  // namespace

QImage RenderSpectrogram(const PictureStretch& stretch) {
    // Qt's note that XDG_RUNTIME_DIR is unset, as it is for a tool run over ssh or from cron,
    // means nothing to an operator and must not mix with the scan's output; every other message
    // (a platform plugin that fails to load, say) still goes out.
    static QtMessageHandler passOn = nullptr;
    // Swaps the handler for the length of one call; the destructor puts the old one back even if
    // drawing throws. The handler must be a plain function pointer, so the lambda cannot capture,
    // and passOn is static for that reason. Handler and passOn are shared by the whole process, so
    // calls must not overlap.
    struct Quiet {
        Quiet() {
            passOn = qInstallMessageHandler(
                [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                    if (message.startsWith(QStringLiteral("QStandardPaths: "))) return;
                    if (passOn != nullptr) {
                        passOn(type, context, message);
                    } else {
                        std::fprintf(stderr, "%s\n", qPrintable(message));
                    }
                });
        }
        ~Quiet() { qInstallMessageHandler(passOn); }
    } quiet;
    // Must come after the filter is installed, because Qt can print the unwanted note while the
    // application object is being created.
    NeedGuiApplication();
    return Renderer(stretch).Draw();
}

}  // namespace pagora
