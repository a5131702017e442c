// The window's building blocks: dialog-unit layout, waveform points and trace, frequency
// ticks, the alarm list (its text, its recordings), the spectrogram canvas and the speed scale.

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <QToolTip>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "monitor/recording/AlarmRecorder.h"
#include "monitor/window/DialogLayout.h"
#include "monitor/window/FrequencyScale.h"
#include "monitor/window/IncidentView.h"
#include "monitor/window/LogPane.h"
#include "monitor/window/LogPaneText.h"
#include "monitor/window/SpectrogramCanvas.h"
#include "monitor/window/SpeedScale.h"
#include "monitor/window/WaveformView.h"
#include "tests/monitor/window/WindowTestApp.h"

namespace pagora {
namespace {

// Initialising this constant registers the Qt environment before main runs the tests. GoogleTest
// owns the object from then on, so nothing here deletes it.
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
    // Position and size are rounded separately: 27 * 1.5 = 40.5 gives 41, 166 * 1.625 = 269.75
    // gives 270, 174 * 1.5 is exactly 261, and 133 gives 216.
    EXPECT_EQ(DluRect(27, 166, 174, 133), QRect(41, 270, 261, 216));
}

// One row stands for 512 sample units, and fractions are cut off: 1023.9 / 512 is just under 2 and
// moves the point one row, to 5. The two extremes would leave the view by far and are held at rows
// 0 and 8. The view is 6 columns wide, so the last two of the eight samples share column 5 in the
// middle row, yet still count in the result.
TEST(ViewWaveform, PointsFollowSamplesAndClip) {
    // 2 rows of slack above and below the middle of a 9-row view: mid = 4.
    const std::vector<double> samples = {0, 512, -512, 1023.9, -32768, 32767, 2048, -2047.5};
    std::vector<QPoint> points(samples.size());
    ASSERT_EQ(WaveformPoints(6, 9, samples.data(), 8, points.data()), 8);
    const std::vector<QPoint> expected = {{0, 4}, {1, 5}, {2, 3}, {3, 5},
                                          {4, 0}, {5, 8}, {5, 4}, {5, 4}};
    EXPECT_EQ(points, expected);  // beyond the right edge: (W - 1, mid)
}

// -32768 / 512 is -64 rows, counted from the middle row 199 / 2 = 99, so the point lies at row 35.
// The view has room for all 3000 samples, which shows that the 2048 comes from the cap and not
// from the width.
TEST(ViewWaveform, FullScaleMovesSixtyFourRowsAndCountIsCapped) {
    std::vector<double> samples(3000, -32768.0);
    std::vector<QPoint> points(kWaveformMaxPoints);
    ASSERT_EQ(WaveformPoints(4000, 200, samples.data(), 3000, points.data()), 2048);
    EXPECT_EQ(points[10], QPoint(10, 99 - 64));
}

// The line goes right along row 1 and then down column 3. Its end point (3, 3) must stay black,
// while the corner (3, 1) is painted as the start of the second segment.
TEST(ViewWaveform, TraceIsGreenOnBlackWithoutItsLastPoint) {
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    const QPoint points[] = {{0, 1}, {3, 1}, {3, 3}};
    DrawPolyline(image, points, 3, qRgb(0, 255, 128));
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 4; ++y) {
            const bool painted = (y == 1 && x <= 3) || (x == 3 && y == 2);
            EXPECT_EQ(image.pixel(x, y) == qRgb(0, 255, 128), painted) << x << "," << y;
        }
    }
}

// No event is processed between the drawing and the snapshot, so the picture has to hold the trace
// as soon as DrawSamples returns.
TEST(ViewWaveform, DrawingFromAnotherThreadReachesTheWidget) {
    WaveformView view(nullptr);
    EXPECT_EQ(view.size(), QSize(261, 112));
    std::vector<double> samples(2048, 0.0);
    std::thread worker([&] { view.DrawSamples(samples.data(), 2048); });
    worker.join();
    const QImage shown = view.Snapshot();
    EXPECT_EQ(shown.pixel(100, 55), qRgb(0, 255, 128));  // the middle line, mid = 111 / 2
    EXPECT_EQ(shown.pixel(100, 10), qRgb(0, 0, 0));
}

// The spacing is cut to whole rows: 2048 points at 44100 Hz give 46.4 bins per kHz, cut to 46, and
// a tenth of that is cut to 4. The last of the 54 ticks is at row 215 - 53 * 4 = 3, and the next
// would fall above the view. With 256 points the bins run out first: tick 25 stands at bin 125 of
// 128, row 90.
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
        for (int k = 0; k < c.count; ++k) {
            EXPECT_EQ(ticks[k].row, c.firstRow - k * c.spacing) << c.size << " tick " << k;
            EXPECT_EQ(ticks[k].length, k % c.longEvery == 0 ? 6 : 3) << c.size << " tick " << k;
        }
    }
    // Half the bins end the scale before the top: 256 points at 11025 Hz, 23 rows per kHz.
    EXPECT_EQ(FrequencyTicks(216, 256, 11025).size(), 6u);
    // A rate of 0 has no scale, so no ticks are expected.
    EXPECT_TRUE(FrequencyTicks(216, 2048, 0).empty());
}

// The axis is the rightmost column, 8. A tick 6 long covers columns 3 to 8, so column 2 stays
// white, and 215 - 23 = 192 is the row of the next one.
TEST(ViewFrequencyScale, PictureShowsTicksAtTheRightEdge) {
    FrequencyScale scale(nullptr);
    ASSERT_EQ(scale.size(), QSize(9, 216));
    scale.Redraw(1024, 44100);
    const QImage& picture = scale.Picture();
    EXPECT_EQ(picture.pixel(8, 100), qRgb(0, 0, 0));  // axis
    EXPECT_EQ(picture.pixel(3, 215), qRgb(0, 0, 0));  // 1000 Hz tick, 6 long
    EXPECT_EQ(picture.pixel(2, 215), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(3, 214), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(3, 192), qRgb(0, 0, 0));  // next one 23 rows up
}

// Each entry goes in front of the text as line break, blank, entry, blank. The stamp ends in a
// blank of its own, hence the two blanks after it.
TEST(ViewLogPane, NewestOnTopBetweenBlanks) {
    LogPaneText text;
    text.Append("ALARMIERUNG: Nord");
    text.Append("24.12.2008 18:30:05: ");
    EXPECT_EQ(text.Text(), "\r\n 24.12.2008 18:30:05:  \r\n ALARMIERUNG: Nord ");
}

// An entry takes four characters more than its own length. 4990 + 10 + 4 = 5004 is too much, so
// the old text goes and the new entry stands alone; 4985 + 14 and 0 + 4999 both come to 4999 and
// still fit.
TEST(ViewLogPane, FullPaneStartsOver) {
    struct Case {
        std::size_t held, entry;
        bool emptied;
    };
    for (const Case& c : std::vector<Case>{{4990, 10, true}, {4985, 10, false}, {0, 4995, false}}) {
        LogPaneText text;
        // The four characters that Append adds bring the text to exactly c.held.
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
    // Starting over does not help an entry that is too long by itself; it is cut so that the text
    // just fills the capacity.
    oversized.Append(std::string(6000, 'c'));
    EXPECT_EQ(oversized.Text().size(), LogPaneText::kCapacity);
}

// The bytes df, fc and 80 are ß, ü and € in Windows-1252. The last one tells it from Latin-1,
// where 80 is a control character. The text reaches the widget through the event loop, so the test
// has to spin it before reading.
TEST(ViewLogPane, AppendFromWorkerShowsWindows1252Text) {
    LogPane pane(nullptr);
    std::thread worker([&] { pane.Append("ALARMIERUNG: Gro\xdf-M\xfchle \x80"); });
    worker.join();
    ASSERT_TRUE(test::SpinUntil([&] { return !pane.toPlainText().isEmpty(); }));
    EXPECT_EQ(pane.toPlainText(),
              QString::fromUtf8("\n ALARMIERUNG: Gro\u00df-M\u00fchle \u20ac "));
    EXPECT_TRUE(pane.isReadOnly());
}

// The alarm list with recordings: a pane on the (offscreen) screen whose opener only notes the
// file it would play.
class RecordingPane {
public:
    using Clock = std::chrono::system_clock;

    // The pane is shown at a fixed size so that its lines are laid out and On() can ask for their
    // places.
    RecordingPane() {
        mPane.resize(500, 300);
        mPane.show();
        mPane.SetOpener([this](const std::string& path) { opened.push_back(path); });
    }

    // As the dispatch writes an alarm: the entry, then its stamp (local time) above it.
    void Alarm(const std::string& loop, Clock::time_point when) {
        // The newest entry goes on top, so the stamp has to be appended second to stand above its
        // alarm. It carries whole seconds only, which is why a recording's finer time cannot
        // simply be compared for equality.
        Append("ALARMIERUNG: " + loop);
        const std::time_t seconds = Clock::to_time_t(when);
        std::tm local{};
        localtime_r(&seconds, &local);
        char stamp[64] = "";
        std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S: ", &local);
        Append(stamp);
    }
    void Append(const std::string& entry) {
        mPane.Append(entry);
        // The same entry goes into a plain LogPaneText, against which a test can check that
        // recordings leave the pane's own text alone.
        logged.Append(entry);
    }
    // From the recorder's thread, as in the monitor.
    void Recorded(const std::string& loop, Clock::time_point alarmTime, const std::string& path,
                  double seconds) {
        RecordingDone done;
        done.loop = loop;
        done.alarmTime = alarmTime;
        done.path = path;
        done.seconds = seconds;
        // Joining only ensures that the call has returned; the list may change later, when the
        // event loop runs. Tests therefore call Settle() before they look.
        std::thread writer([&] { mPane.ShowRecording(done); });
        writer.join();
    }
    // An entry after everything else: once it shows, the window has taken all that came
    // before it, recordings included.
    bool Settle() {
        Append("Ende");
        return test::SpinUntil([&] { return mPane.toPlainText().startsWith("\n Ende "); });
    }
    QString Shown() const { return mPane.toPlainText(); }
    std::string Text() const { return mPane.Text(); }
    int Lines() const { return mPane.document()->blockCount(); }
    QPoint On(int line) const {
        // The centre of the cursor at the start of the line, in viewport coordinates, which is
        // what the mouse and help events below expect.
        return mPane.cursorRect(QTextCursor(mPane.document()->findBlockByNumber(line))).center();
    }
    void DoubleClick(QPoint at) {
        QMouseEvent click(QEvent::MouseButtonDblClick, at, mPane.viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // A scroll area gets its mouse events through the viewport, so the event goes there and
        // not to the pane. sendEvent delivers at once, so `opened` is up to date on return.
        QCoreApplication::sendEvent(mPane.viewport(), &click);
    }
    void Enter(int line) {
        // A key press carries no position, so the cursor has to be moved to the line first.
        mPane.setTextCursor(QTextCursor(mPane.document()->findBlockByNumber(line)));
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&mPane, &key);
    }
    QString ToolTipAt(QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, mPane.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(mPane.viewport(), &help);
        // The tip's text is global to the application and empty while no tip is shown.
        return QToolTip::text();
    }
    QWidget* Viewport() const { return mPane.viewport(); }

    LogPaneText logged;  // the same entries without the window
    std::vector<std::string> opened;

private:
    // Declared last and so destroyed first, while `opened`, which the opener writes to, still
    // exists.
    LogPane mPane{nullptr};
};

// 16.12.2026 03:12:09 UTC.
const RecordingPane::Clock::time_point kAlarmTime{std::chrono::seconds(1797390729)};

TEST(ViewLogPane, RecordingLengthBesideItsAlarmAndDoubleClickPlaysIt) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        std::string alarmLoop, recordingLoop;
        milliseconds offset;  // of the recording's alarm time from the stamp's second
        bool startOver;       // the list starts over between the alarm and its recording
        double seconds;
        const char* shown;  // the alarm's line in the view; null: no line shows a recording
    };
    const std::string grossMuehle = "Gro\xdf-M\xfchle";
    // Lengths are rounded to whole seconds: 12.4 shows as 0:12, and 75.5 becomes 76, shown as
    // 1:16. A recording whose alarm time is 0.7 s before the stamp still belongs to that alarm;
    // one three minutes before it does not, nor does one of another loop. A recording without a
    // matching line changes nothing in the view.
    for (const Case& c : std::vector<Case>{
             {"same second", "Nord", "Nord", milliseconds(400), false, 12.4,
              " ALARMIERUNG: Nord \u2013 Mitschnitt 0:12 "},
             {"stamp a second later", "Nord", "Nord", milliseconds(-700), false, 75.5,
              " ALARMIERUNG: Nord \u2013 Mitschnitt 1:16 "},
             {"Windows-1252 loop", grossMuehle, grossMuehle, milliseconds(0), false, 3.0,
              " ALARMIERUNG: Gro\u00df-M\u00fchle \u2013 Mitschnitt 0:03 "},
             {"other loop", "Nord", "Ost", milliseconds(0), false, 12.0, nullptr},
             {"alarm minutes earlier", "Nord", "Nord", milliseconds(-180000), false, 12.0, nullptr},
             {"line gone", "Nord", "Nord", milliseconds(0), true, 12.0, nullptr}}) {
        SCOPED_TRACE(c.name);
        RecordingPane pane;
        pane.Append("Start");
        pane.Alarm(c.alarmLoop, kAlarmTime);
        // Too long to fit beside the lines already held, so the list starts over and the alarm's
        // line is gone when its recording arrives.
        if (c.startOver) pane.Append(std::string(LogPaneText::kRoom - 2, '-'));
        pane.Recorded(c.recordingLoop, kAlarmTime + c.offset, "/daten/Mitschnitte/a.flac",
                      c.seconds);
        ASSERT_TRUE(pane.Settle());
        if (c.shown != nullptr) {
            EXPECT_TRUE(pane.Shown().contains(QString::fromUtf8(c.shown)))
                << pane.Shown().toStdString();
        } else {
            EXPECT_FALSE(pane.Shown().contains(QStringLiteral("Mitschnitt")));
        }
        EXPECT_EQ(pane.Text(), pane.logged.Text());  // what the log holds stays as it was
        // Clicks every line, not just the alarm's. A single opened file at the end shows that the
        // stamp, "Start" and "Ende" lines play nothing.
        for (int line = 0; line < pane.Lines(); ++line) pane.DoubleClick(pane.On(line));
        EXPECT_EQ(pane.opened, c.shown != nullptr
                                   ? std::vector<std::string>{"/daten/Mitschnitte/a.flac"}
                                   : std::vector<std::string>{});
    }
}

TEST(ViewLogPane, EachAlarmKeepsItsOwnRecording) {
    // Two alarms of one loop a second apart; their recordings come back in the other order.
    RecordingPane pane;
    pane.Alarm("Nord", kAlarmTime);
    pane.Alarm("Nord", kAlarmTime + std::chrono::seconds(1));
    // 1.1 s after the first stamp is only 0.1 s after the second, so this recording belongs to the
    // later alarm although it arrives first. The next one, at 0.1 s, belongs to the first.
    pane.Recorded("Nord", kAlarmTime + std::chrono::milliseconds(1100), "/m/zweite.flac", 8.0);
    pane.Recorded("Nord", kAlarmTime + std::chrono::milliseconds(100), "/m/erste.flac", 61.0);
    ASSERT_TRUE(pane.Settle());
    // Lines: 0 empty, 1 "Ende", 2 stamp, 3 the second alarm, 4 stamp, 5 the first alarm.
    const QStringList lines = pane.Shown().split(u'\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("Mitschnitt 0:08 "))) << lines[3].toStdString();
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral("Mitschnitt 1:01 "))) << lines[5].toStdString();
    pane.DoubleClick(pane.On(5));
    pane.Enter(3);
    pane.Enter(2);
    // Below the last line the nearest position is still on it; nothing is played from there.
    pane.DoubleClick(QPoint(pane.On(5).x(), pane.Viewport()->height() - 2));
    EXPECT_EQ(pane.opened, (std::vector<std::string>{"/m/erste.flac", "/m/zweite.flac"}));
    // A tip, once shown, lingers a moment after it is hidden: the line without one comes first.
    EXPECT_EQ(pane.ToolTipAt(pane.On(4)), QString());
    EXPECT_EQ(pane.ToolTipAt(pane.On(5)), QStringLiteral("Doppelklick spielt den Mitschnitt ab"));
}

// Columns run from 0 to 260. The calls with 261 and -1 must be dropped and not moved to the
// nearest column, so columns 260 and 0 are checked to be still black. A vertical line fills rows 0
// to 215.
TEST(ViewSpectrogram, PaintsInsideTheCanvasOnly) {
    SpectrogramCanvas canvas(nullptr);
    EXPECT_EQ(canvas.size(), QSize(261, 216));
    EXPECT_EQ(canvas.Width(), 261);
    EXPECT_EQ(canvas.Height(), 216);
    canvas.VerticalLine(4, Rgb{255, 255, 255});
    canvas.SetPixel(5, 215, Rgb{0, 0, 255});
    canvas.SetPixel(261, 0, Rgb{255, 0, 0});  // the odd last column lies outside
    canvas.VerticalLine(-1, Rgb{255, 0, 0});
    const QImage image = canvas.Snapshot();
    EXPECT_EQ(image.pixel(4, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(4, 215), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(5, 215), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(260, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
}

// There is one position for every 64 points, and the hop is the points less 64 per position. After
// a reset it equals the points; nine steps right at 2048 give 2048 - 576 = 1472.
TEST(ViewSpeedScale, HopSizesAndScrollCodes) {
    SpeedScale scale;
    for (auto [points, count] :
         std::vector<std::pair<int, int>>{{256, 4}, {512, 8}, {1024, 16}, {2048, 32}}) {
        scale.Reset(points);
        EXPECT_EQ(scale.Count(), count);
        EXPECT_EQ(scale.HopSize(), points);
    }
    scale.Reset(2048);
    for (int i = 0; i < 9; ++i) scale.Scroll(kLineRight, 0);
    EXPECT_EQ(scale.HopSize(), 1472);
    struct Case {
        int code, thumb, position;
    };
    // The rows build on each other, each starting from the position the last one left. Steps past
    // an end stay there, a thumb of 99 is held at 31, and the end-scroll code ignores its thumb
    // value of 3. Page steps move by one, like line steps.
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
    // Ten steps right stop at the last of four positions, where the hop is 256 - 3 * 64 = 64.
    for (int i = 0; i < 10; ++i) scale.Scroll(kLineRight, 0);
    EXPECT_EQ(scale.Position(), 3);
    EXPECT_EQ(scale.HopSize(), 64);
}

// An index without a value gives 0, in an empty list as well as just past the last entry. Adding
// more than fits leaves the count at the capacity.
TEST(ViewSpeedScale, ValueListKeepsListOrder) {
    ValueList list;
    EXPECT_EQ(list.At(0), 0);
    list.Add(22050);
    list.Add(44100);
    EXPECT_EQ(list.At(1), 44100);
    EXPECT_EQ(list.At(2), 0);
    for (int i = 0; i < 40; ++i) list.Add(i);
    EXPECT_EQ(list.Count(), ValueList::kCapacity);
}

// The tally's text: functions nobody of which comes are left out unless a rule asks for them,
// the head count only with a minimum, the re-alarm once it went out.
TEST(IncidentViewTest, ShowsTheTallyFunctionsAgainstTheirMinimumAndTheReAlarm) {
    struct Case {
        const char* what;
        IncidentStatus incident;
        std::string text;
    };
    // Each status copies the one before and adds to it, so a line that is new in the expected text
    // comes from the fields set in that step.
    IncidentStatus bare;
    bare.loops = {"Nord"};
    bare.open = 12;
    IncidentStatus functions = bare;
    functions.coming = 3;
    functions.declined = 2;
    functions.unclear = 1;
    functions.open = 6;
    // Maschinist has nobody coming and no minimum, so it is left out. MA also has nobody, but its
    // minimum of 1 brings it in as "MA 0 von 1". GF has no minimum and shows its bare count.
    functions.comingByFunction = {{"AGT", 2}, {"GF", 1}, {"Maschinist", 0}, {"MA", 0}};
    functions.minFunctions = {{"AGT", 4}, {"MA", 1}};
    IncidentStatus reAlarmed = functions;
    reAlarmed.loops = {"Nord", "Süd", "Wehr 3"};
    // The minimum adds "Kräfte 3 von 8", where 3 is the number coming; the escalated flag adds the
    // last line.
    reAlarmed.minResponders = 8;
    reAlarmed.escalated = true;
    const Case cases[] = {
        {"no reply yet", bare, "Einsatz: Nord\nkomme 0 · später 0 · nein 0\noffen 12 · unklar 0"},
        {"functions", functions,
         "Einsatz: Nord\nkomme 3 · später 0 · nein 2\noffen 6 · unklar 1\n"
         "AGT 2 von 4 · GF 1 · MA 0 von 1"},
        {"re-alarmed", reAlarmed,
         "Einsatz: Nord, Süd, Wehr 3\nkomme 3 · später 0 · nein 2\noffen 6 · unklar 1\n"
         "AGT 2 von 4 · GF 1 · MA 0 von 1\nKräfte 3 von 8\nNACHALARMIERUNG ausgelöst"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IncidentViewText(c.incident), c.text) << c.what;
    }
}

}  // namespace
}  // namespace pagora
