// The window's building blocks: dialog-unit layout, waveform points and trace, frequency
// ticks, the alarm list's text, the spectrogram canvas and the speed scale.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "monitor/app/DialogLayout.h"
#include "monitor/app/FrequencyScale.h"
#include "monitor/app/LogPane.h"
#include "monitor/app/LogPaneText.h"
#include "monitor/app/SpectrogramCanvas.h"
#include "monitor/app/SpeedScale.h"
#include "monitor/app/WaveformView.h"
#include "tests/monitor/app/WindowTestApp.h"

namespace pagora {
namespace {

// Set up at namespace scope, so it is registered before the tests run; widgets need an application
// object. GoogleTest takes ownership of the environment and deletes it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

TEST(ViewLayout, DialogUnitsRoundHalfUp) {
    struct Case {
        int dlu, x, y;
    };
    // x * 1.5 and y * 1.625: 9 -> 13.5 -> 14; 133 -> 216.125 -> 216; 4 -> 6.5 -> 7.
    for (const Case& c : std::vector<Case>{{0, 0, 0},
                                           {1, 2, 2},
                                           {4, 6, 7},
                                           {9, 14, 15},
                                           {133, 200, 216},
                                           {174, 261, 283},
                                           {342, 513, 556},
                                           {433, 650, 704}}) {
        EXPECT_EQ(DluToPixelsX(c.dlu), c.x) << c.dlu;
        EXPECT_EQ(DluToPixelsY(c.dlu), c.y) << c.dlu;
    }
    // Each of the four values is rounded on its own: 27 * 1.5 = 40.5 gives 41, and 166 * 1.625 =
    // 269.75 gives 270.
    EXPECT_EQ(DluRect(27, 166, 174, 133), QRect(41, 270, 261, 216));
}

TEST(ViewWaveform, PointsFollowSamplesAndClip) {
    // 2 rows of slack above and below the middle of a 9-row view: mid = 4.
    const std::vector<double> samples = {0, 512, -512, 1023.9, -32768, 32767, 2048, -2047.5};
    // One row stands for 512 sample units and positive values go down. The fraction is cut, not
    // rounded: 1023.9 / 512 is just below 2 and moves one row, to 5. The two extremes would move
    // 64 and 63 rows and are held at rows 0 and 8.
    std::vector<QPoint> points(samples.size());
    ASSERT_EQ(WaveformPoints(6, 9, samples.data(), 8, points.data()), 8);
    const std::vector<QPoint> expected = {{0, 4}, {1, 5}, {2, 3}, {3, 5},
                                          {4, 0}, {5, 8}, {5, 4}, {5, 4}};
    EXPECT_EQ(points, expected);  // beyond the right edge: (W - 1, mid)
}

TEST(ViewWaveform, FullScaleMovesSixtyFourRowsAndCountIsCapped) {
    std::vector<double> samples(3000, -32768.0);
    // The buffer holds kWaveformMaxPoints and no more, so the cap keeps 3000 samples from being
    // written past its end. The view is 4000 wide, so the width is not what limits the count.
    std::vector<QPoint> points(kWaveformMaxPoints);
    ASSERT_EQ(WaveformPoints(4000, 200, samples.data(), 3000, points.data()), 2048);
    // The middle of 200 rows is 199 / 2 = 99, and -32768 / 512 = -64 puts the point at row 35.
    EXPECT_EQ(points[10], QPoint(10, 99 - 64));
}

TEST(ViewWaveform, TraceIsGreenOnBlackWithoutItsLastPoint) {
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    const QPoint points[] = {{0, 1}, {3, 1}, {3, 3}};
    DrawPolyline(image, points, 3, qRgb(0, 255, 128));
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 4; ++y) {
            // Four pixels in row 1 and one below the corner are painted. The corner (3, 1) belongs
            // to the trace; only the final point (3, 3) is left out.
            const bool painted = (y == 1 && x <= 3) || (x == 3 && y == 2);
            EXPECT_EQ(image.pixel(x, y) == qRgb(0, 255, 128), painted) << x << "," << y;
        }
    }
}

TEST(ViewWaveform, DrawingFromAnotherThreadReachesTheWidget) {
    WaveformView view(nullptr);
    EXPECT_EQ(view.size(), QSize(261, 112));
    std::vector<double> samples(2048, 0.0);
    // The samples are drawn off the GUI thread, and the join makes sure the drawing call is over
    // before the snapshot is taken.
    std::thread worker([&] { view.DrawSamples(samples.data(), 2048); });
    worker.join();
    const QImage shown = view.Snapshot();
    EXPECT_EQ(shown.pixel(100, 55), qRgb(0, 255, 128));  // the middle line, mid = 111 / 2
    EXPECT_EQ(shown.pixel(100, 10), qRgb(0, 0, 0));
}

TEST(ViewFrequencyScale, TicksPerTransformSize) {
    struct Case {
        int size, rate, count, firstRow, spacing, longEvery;
    };
    // 216 rows. 2048 @ 44100: 46 bins/kHz, a tick every 4 rows, long every 10th; the ticks stop
    // at the top. 1024: 23 rows per kHz tick; 512: 11; 256: 5 (128 bins -> 26 ticks).
    for (const Case& c : std::vector<Case>{{2048, 44100, 54, 215, 4, 10},
                                           {1024, 44100, 10, 215, 23, 1},
                                           {512, 44100, 20, 215, 11, 1},
                                           {256, 44100, 26, 215, 5, 1}}) {
        const std::vector<ScaleTick> ticks = FrequencyTicks(216, c.size, c.rate);
        ASSERT_EQ(static_cast<int>(ticks.size()), c.count) << c.size;
        // Ticks count upwards from the bottom row. For 1024 points the tenth and last lies at 215
        // - 9 * 23 = 8; another 23 rows would leave the picture.
        for (int k = 0; k < c.count; ++k) {
            EXPECT_EQ(ticks[k].row, c.firstRow - k * c.spacing) << c.size << " tick " << k;
            EXPECT_EQ(ticks[k].length, k % c.longEvery == 0 ? 6 : 3) << c.size << " tick " << k;
        }
    }
    // Half the bins end the scale before the top: 256 points at 11025 Hz, 23 rows per kHz.
    EXPECT_EQ(FrequencyTicks(216, 256, 11025).size(), 6u);
    // A rate of zero gives no ticks at all.
    EXPECT_TRUE(FrequencyTicks(216, 2048, 0).empty());
}

TEST(ViewFrequencyScale, PictureShowsTicksAtTheRightEdge) {
    FrequencyScale scale(nullptr);
    ASSERT_EQ(scale.size(), QSize(9, 216));
    scale.Redraw(1024, 44100);
    const QImage& picture = scale.Picture();
    EXPECT_EQ(picture.pixel(8, 100), qRgb(0, 0, 0));  // axis
    // The six pixels include the axis column: 3 to 8.
    EXPECT_EQ(picture.pixel(3, 215), qRgb(0, 0, 0));  // 1000 Hz tick, 6 long
    EXPECT_EQ(picture.pixel(2, 215), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(3, 214), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(3, 192), qRgb(0, 0, 0));  // next one 23 rows up
}

TEST(ViewLogPane, NewestOnTopBetweenBlanks) {
    LogPaneText text;
    text.Append("ALARMIERUNG: Nord");
    text.Append("24.12.2008 18:30:05: ");
    // Each entry is framed by a line break, a blank before and a blank after, which adds 4
    // characters to its length.
    EXPECT_EQ(text.Text(), "\r\n 24.12.2008 18:30:05:  \r\n ALARMIERUNG: Nord ");
}

TEST(ViewLogPane, FullPaneStartsOver) {
    struct Case {
        std::size_t held, entry;
        bool emptied;
    };
    // The frame decides: 4990 + 10 + 4 = 5004 no longer fits and empties the pane first, while
    // 4985 + 10 + 4 = 4999 and 0 + 4995 + 4 = 4999 fit.
    for (const Case& c : std::vector<Case>{{4990, 10, true}, {4985, 10, false}, {0, 4995, false}}) {
        LogPaneText text;
        // The frame's 4 characters are taken off so that the pane holds exactly c.held.
        if (c.held > 0) text.Append(std::string(c.held - 4, 'a'));
        ASSERT_EQ(text.Text().size(), c.held);
        const std::string entry(c.entry, 'b');
        text.Append(entry);
        const std::size_t expected = c.emptied ? c.entry + 4 : c.held + c.entry + 4;
        EXPECT_EQ(text.Text().size(), expected) << c.held;
        EXPECT_EQ(text.Text().substr(0, c.entry + 4), "\r\n " + entry + " ");
        EXPECT_LE(text.Text().size(), LogPaneText::kCapacity);
    }
    LogPaneText oversized;
    // An entry longer than the pane is cut to fill it exactly.
    oversized.Append(std::string(6000, 'c'));
    EXPECT_EQ(oversized.Text().size(), LogPaneText::kCapacity);
}

TEST(ViewLogPane, AppendFromWorkerShowsWindows1252Text) {
    LogPane pane(nullptr);
    // The byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so it
    // tells the two decodings apart.
    std::thread worker([&] { pane.Append("ALARMIERUNG: Gro\xdf-M\xfchle \x80"); });
    worker.join();
    // Append may return before the text is in the widget, so the test waits for it even after the
    // join.
    ASSERT_TRUE(test::SpinUntil([&] { return !pane.toPlainText().isEmpty(); }));
    EXPECT_EQ(pane.toPlainText(),
              QString::fromUtf8("\n ALARMIERUNG: Gro\u00df-M\u00fchle \u20ac "));
    EXPECT_TRUE(pane.isReadOnly());
}

TEST(ViewSpectrogram, PaintsInsideTheCanvasOnly) {
    SpectrogramCanvas canvas(nullptr);
    EXPECT_EQ(canvas.size(), QSize(261, 216));
    EXPECT_EQ(canvas.Width(), 261);
    EXPECT_EQ(canvas.Height(), 216);
    canvas.VerticalLine(4, Rgb{255, 255, 255});
    canvas.SetPixel(5, 215, Rgb{0, 0, 255});
    canvas.SetPixel(261, 0, Rgb{255, 0, 0});  // the odd last column lies outside
    // A column left of the canvas must be dropped, not moved to column 0, which is checked below
    // to be still black.
    canvas.VerticalLine(-1, Rgb{255, 0, 0});
    const QImage image = canvas.Snapshot();
    EXPECT_EQ(image.pixel(4, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(4, 215), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(5, 215), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(260, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
}

TEST(ViewSpeedScale, HopSizesAndScrollCodes) {
    SpeedScale scale;
    for (auto [points, count] :
         std::vector<std::pair<int, int>>{{256, 4}, {512, 8}, {1024, 16}, {2048, 32}}) {
        // Reset goes back to position 0 with one position per 64 points, and the hop size is the
        // points less 64 for each position.
        scale.Reset(points);
        EXPECT_EQ(scale.Count(), count);
        EXPECT_EQ(scale.HopSize(), points);
    }
    scale.Reset(2048);
    for (int i = 0; i < 9; ++i) scale.Scroll(kLineRight, 0);
    // Nine steps to the right: 2048 - 9 * 64 = 1472.
    EXPECT_EQ(scale.HopSize(), 1472);
    struct Case {
        int code, thumb, position;
    };
    // The cases run on one scale and build on each other, so their order matters. A page moves one
    // position like a line, a thumb value of 99 is held at the last position 31, and the end of
    // scrolling ignores its thumb value.
    for (const Case& c : std::vector<Case>{{kRightEnd, 0, 31},
                                           {kLeftEnd, 0, 0},
                                           {kLineLeft, 0, 0},
                                           {kPageRight, 0, 1},
                                           {kThumbTrack, 20, 20},
                                           {kThumbPosition, 99, 31},
                                           {kEndScroll, 3, 31},
                                           {kPageLeft, 0, 30}}) {
        EXPECT_EQ(scale.Scroll(c.code, c.thumb), c.position) << c.code;
    }
    EXPECT_EQ(scale.HopSize(), 2048 - 30 * 64);
    scale.Reset(256);
    for (int i = 0; i < 10; ++i) scale.Scroll(kLineRight, 0);
    // 256 points have positions 0 to 3, so the hop size stops at 256 - 3 * 64 = 64 and does not
    // reach zero.
    EXPECT_EQ(scale.Position(), 3);
    EXPECT_EQ(scale.HopSize(), 64);
}

TEST(ViewSpeedScale, ValueListKeepsListOrder) {
    ValueList list;
    // An index without a value gives 0, in an empty list as well as past the last entry.
    EXPECT_EQ(list.At(0), 0);
    list.Add(22050);
    list.Add(44100);
    EXPECT_EQ(list.At(1), 44100);
    EXPECT_EQ(list.At(2), 0);
    for (int i = 0; i < 40; ++i) list.Add(i);
    EXPECT_EQ(list.Count(), ValueList::kCapacity);
}

}  // namespace
}  // namespace pagora
