// scan --spectrogram as an operator uses it: the alarm of a loop made by `tones`, scanned, and
// the PNG read back pixel by pixel with libpng, a decoder of its own.

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>

#include "admin/picture/SpectrogramImage.h"
#include "common/Zvei.h"
#include "detector/DetectorPorts.h"
#include "tests/admin/AdminFixtures.h"
#include "tests/admin/AdminTestSupport.h"

namespace pagora {
namespace {

using namespace spectrogram_layout;

struct Png {
    int width = 0, height = 0;
    std::vector<png_byte> rgb;
    Rgb At(int x, int y) const {
        const png_byte* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
        return {p[0], p[1], p[2]};
    }
};

Png ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Png png;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
    image.format = PNG_FORMAT_RGB;
    png.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) {
        png.width = static_cast<int>(image.width);
        png.height = static_cast<int>(image.height);
    }
    return png;
}

// A tone's colour on the scale: orange to pale yellow.
bool Hot(Rgb p) { return p.r >= 200 && p.g >= 100; }
// Quiet is black to violet; the dotted ZVEI rows are a dim green.
bool Dark(Rgb p) { return p.r < 120 && p.g < 100; }

// The alarm lines of a scan, as (milliseconds, UTF-8 name).
std::vector<std::pair<long, std::string>> Alarms(const std::string& out) {
    std::vector<std::pair<long, std::string>> alarms;
    std::istringstream lines(out);
    for (std::string text; std::getline(lines, text);) {
        const std::size_t label = text.find(" ALARMIERUNG: ");
        if (label == std::string::npos) continue;
        const std::size_t dot = text.find('.');
        alarms.emplace_back(std::stol(text.substr(0, dot)) * 1000 + std::stol(text.substr(dot + 1)),
                            text.substr(label + 14));
    }
    return alarms;
}

// The pixels of the box (edges included) that `is` accepts.
template <typename Is>
int Count(const Png& png, int left, int top, int right, int bottom, Is is) {
    int count = 0;
    for (int y = std::max(top, 0); y <= std::min(bottom, png.height - 1); ++y) {
        for (int x = std::max(left, 0); x <= std::min(right, png.width - 1); ++x) {
            count += is(png.At(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// Text drawn in its colour: anti-aliasing blends its edges into what lies beneath, so only
// pixels near the colour itself count.
bool CodeInk(Rgb p) { return p.b >= 150 && p.b > p.r + 60; }
bool WhiteInk(Rgb p) { return p.g >= 120 && p.b >= 120; }
bool LightInk(Rgb p) { return p.r >= 120 && p.g >= 120 && p.b >= 120; }
bool ZveiInk(Rgb p) { return p.g >= 150 && p.g > p.r + 60; }
const Rgb kBackground{24, 24, 28};
const Rgb kCode{110, 215, 255};

// A code written near its time: its marker line runs down to the plot somewhere between
// `fromX` and `toX`, and its label stands right of the marker in the event lanes.
bool CodeLabelNear(const Png& png, int fromX, int toX) {
    for (int x = fromX; x <= toX; ++x) {
        if (png.At(x, kPlotTop - 2) != kCode) continue;
        // A label of digits and a level is dozens of pixels of ink.
        if (Count(png, x + 2, kEventsTop, x + 50, kPlotTop - 3, CodeInk) >= 40) return true;
    }
    return false;
}

using SpectrogramPictureTest = test::ConfiguredAdminTest;

// The loop's alarm as the demo plays it: every tone hot at its labelled row and time and dark
// elsewhere, its digit beside the plot, the code and the alarm's name written at their times,
// the level strip at the code's level, the colour bar from bright to dark, and the title and
// scales written. Without a display too, whatever platform the environment names.
TEST_F(SpectrogramPictureTest, TheAlarmShowsItsTonesCodeAndNameWhereTheAxesSay) {
    struct Case {
        std::string loop;  // UTF-8
        int repeat;
        std::vector<int> sent;
        std::string digits;
        // A 10 ms column is drawn 2 to 4 pixels wide, so that a short plot is >= 600 pixels.
        int pixelsPerSecond;
        int width;
        std::string environment;  // for the scan
    };
    const std::vector<Case> cases = {
        // 2.5 s: 250 columns of 2 pixels.
        {"Nord",
         2,
         {1060, 1160, 1270, 1400, 1530},
         "12345",
         200,
         kPlotLeft + 500 + kRightMargin,
         ""},
        // 1.55 s: 155 columns of 3 pixels; a name with an umlaut and a euro sign, a repeat tone.
        {"Süd €",
         1,
         {1060, 2600, 1270, 2600, 2400},
         "11330",
         300,
         kPlotLeft + 465 + kRightMargin,
         "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        ASSERT_EQ(Admin("tones '" + c.loop + "' -o " + (mDir / "a.wav") + " --repeat " +
                        std::to_string(c.repeat))
                      .exitCode,
                  0);
        std::filesystem::remove(mDir / "s.png");
        const test::CommandResult scanned =
            test::Run(c.environment + test::Admin() + " scan " + (mDir / "a.wav") +
                          " --spectrogram " + (mDir / "s.png") + " --dir " + mDir.Path(),
                      mDir);
        ASSERT_EQ(scanned.exitCode, 0) << scanned.err;
        EXPECT_EQ(scanned.err, "");
        const auto alarms = Alarms(scanned.out);
        ASSERT_FALSE(alarms.empty()) << scanned.out;
        ASSERT_EQ(alarms[0].second, c.loop);

        const Png png = ReadPng(mDir / "s.png");
        ASSERT_EQ(png.width, c.width);
        ASSERT_EQ(png.height, kImageHeight);
        const int plotRight = png.width - kRightMargin;  // first column right of the plot
        auto xOf = [&](long ms) {
            return kPlotLeft + static_cast<int>(ms * c.pixelsPerSecond / 1000);
        };

        for (int r = 0; r < c.repeat; ++r) {
            const long codeStart = 600 + r * (5 * 70 + 600);
            for (std::size_t i = 0; i < c.sent.size(); ++i) {
                SCOPED_TRACE(c.sent[i]);
                const int x = xOf(codeStart + static_cast<long>(i) * 70 + 35);
                const int y = RowOfHz(c.sent[i]);
                EXPECT_TRUE(Hot(png.At(x, y)) || Hot(png.At(x, y + 1)));
                // A ZVEI row far from every sent tone stays dark at the same time.
                EXPECT_TRUE(Dark(png.At(x, RowOfHz(500)))) << +png.At(x, RowOfHz(500)).r;
                EXPECT_TRUE(Dark(png.At(x, RowOfHz(3500))));
                // The tone's row before the alarm is dark.
                EXPECT_TRUE(Dark(png.At(xOf(300), y)));
                // The level strip stands at the code's level, about -9 dBFS.
                EXPECT_EQ(png.At(x, kLevelTop + 12).g, 170);
                EXPECT_NE(png.At(x, kLevelTop + 6).g, 170);
            }
            // The decoder dates a code to within a few of its 10 ms hops.
            EXPECT_TRUE(CodeLabelNear(png, xOf(codeStart - 30), xOf(codeStart + 30)));
        }
        // The level strip is empty in the silence, and nothing is written there above the plot.
        EXPECT_NE(png.At(xOf(300), kLevelTop + kLevelHeight - 1).g, 170);
        EXPECT_EQ(Count(png, kPlotLeft, kEventsTop, xOf(500), kPlotTop - 2,
                        [](Rgb p) { return p != kBackground; }),
                  0);

        // Each ZVEI tone's digit (R for the repeat tone) beside the plot at its row, each a
        // glyph of its own: a missing font would draw eleven alike boxes.
        std::set<std::vector<bool>> glyphs;
        std::vector<int> zvei(std::begin(kZveiDigitHz), std::end(kZveiDigitHz));
        zvei.push_back(kZveiRepeatHz);
        for (const int hz : zvei) {
            const int left = plotRight + kDigitsOffset, top = RowOfHz(hz) - 4;
            EXPECT_GE(Count(png, left, top, left + 8, top + 8, ZveiInk), 6) << hz;
            std::vector<bool> glyph;
            for (int y = top; y <= top + 8; ++y) {
                for (int x = left; x <= left + 8; ++x) glyph.push_back(ZveiInk(png.At(x, y)));
            }
            glyphs.insert(glyph);
        }
        EXPECT_EQ(glyphs.size(), zvei.size());

        // The alarm's name at its time, white on red.
        const int alarmX = xOf(alarms[0].first);
        EXPECT_EQ(png.At(alarmX, kPlotTop - 3), (Rgb{200, 30, 30}));
        EXPECT_GE(Count(png, alarmX + 2, kEventsTop, alarmX + 60, kPlotTop - 3, WhiteInk), 40);

        // The colour bar runs from pale yellow (0 dBFS) to black (-100 dBFS), labelled.
        const int barX = plotRight + kBarOffset + kBarWidth / 2;
        const Rgb top = png.At(barX, kPlotTop), bottom = png.At(barX, kPlotBottom - 1);
        EXPECT_GT(top.r + top.g, 480);
        EXPECT_LT(bottom.r + bottom.g + bottom.b, 20);
        for (int i = 1; i < kPlotHeight; ++i) {
            const Rgb above = png.At(barX, kPlotTop + i - 1), here = png.At(barX, kPlotTop + i);
            ASSERT_LE(here.r + here.g + here.b, above.r + above.g + above.b + 3) << i;
        }

        // The title, the scales' labels at their ticks.
        struct Label {
            const char* what;
            int left, top, right, bottom, minimumInk;
        };
        const int scaleX = plotRight + kBarOffset + kBarWidth + 5;
        const int timeY = kPlotBottom + 10;
        for (const Label& label : {
                 Label{"title", kPlotLeft, kTitleTop, kPlotLeft + 40, kEventsTop - 1, 40},
                 Label{"1000 Hz", 0, RowOfHz(1000) - 5, kPlotLeft - 6, RowOfHz(1000) + 5, 15},
                 Label{"0 dBFS", scaleX, kPlotTop - 5, scaleX + 10, kPlotTop + 5, 5},
                 Label{"-100 dBFS", scaleX, kPlotBottom - 6, scaleX + 30, kPlotBottom + 4, 15},
                 Label{"1,0 s", xOf(1000) - 10, timeY - 5, xOf(1000) + 10, timeY + 5, 10},
                 Label{"-40 dBFS", 0, kLevelTop + 35, kPlotLeft - 6, kLevelTop + 45, 10},
             }) {
            EXPECT_GE(Count(png, label.left, label.top, label.right, label.bottom, LightInk),
                      label.minimumInk)
                << label.what;
        }
    }
}

// A long recording is cut into numbered pictures of 30 s at 50 columns per second, each with
// the codes of its own stretch; the operator is told where they are.
TEST_F(SpectrogramPictureTest, ALongRecordingGivesNumberedPicturesOfThirtySeconds) {
    // 600 ms + 35 x 950 ms = 33.85 s.
    ASSERT_EQ(Admin("tones 12345 -o " + (mDir / "long.wav") + " --repeat 35").exitCode, 0);
    const test::CommandResult scanned =
        Admin("scan " + (mDir / "long.wav") + " --spectrogram " + (mDir / "bild.png"));
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err;
    EXPECT_FALSE(std::filesystem::exists(mDir / "bild.png"));
    EXPECT_NE(scanned.err.find("bild-001.png bis "), std::string::npos) << scanned.err;
    EXPECT_NE(scanned.err.find("bild-002.png."), std::string::npos) << scanned.err;
    EXPECT_FALSE(std::filesystem::exists(mDir / "bild-003.png"));

    const Png first = ReadPng(mDir / "bild-001.png");
    EXPECT_EQ(first.width, kPlotLeft + 30 * 50 + kRightMargin);
    EXPECT_EQ(first.height, kImageHeight);
    // 3.85 s: 385 columns, two to a pixel; the picture keeps room for its title.
    const Png second = ReadPng(mDir / "bild-002.png");
    EXPECT_EQ(second.width, 460);
    EXPECT_EQ(second.height, kImageHeight);

    // Code 32 of the second stretch starts at 31.0 s; its first tone (1060 Hz) 35 ms later.
    const int x = kPlotLeft + (31000 - 30000) * 50 / 1000;
    EXPECT_TRUE(CodeLabelNear(second, x - 2, x + 2));
    EXPECT_TRUE(Hot(second.At(x + 2, RowOfHz(1060))) || Hot(second.At(x + 2, RowOfHz(1060) + 1)));
    // Code 31 starts at 30.05 s, just after the cut.
    const int x31 = kPlotLeft + (30050 - 30000) * 50 / 1000;
    EXPECT_TRUE(CodeLabelNear(second, x31 - 2, x31 + 2));
    // Code 30 (29.1 s) belongs to the first picture.
    const int x30 = kPlotLeft + 29100 * 50 / 1000;
    EXPECT_TRUE(CodeLabelNear(first, x30 - 2, x30 + 2));
}

// scan --codes with a picture lists exactly what scan --codes lists, and draws the codes.
TEST_F(SpectrogramPictureTest, CodesWithAPictureListTheSameCodes) {
    ASSERT_EQ(Admin("tones 21304 -o " + (mDir / "a.wav")).exitCode, 0);
    const test::CommandResult listed = Admin("scan --codes " + (mDir / "a.wav"));
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    ASSERT_NE(listed.out.find("Code 21304"), std::string::npos) << listed.out;
    const test::CommandResult drawn =
        Admin("scan --codes " + (mDir / "a.wav") + " --spectrogram " + (mDir / "c.png"));
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_EQ(drawn.out, listed.out);
    const Png png = ReadPng(mDir / "c.png");
    ASSERT_EQ(png.height, kImageHeight);
    // 1.55 s: 155 columns of 3 pixels.
    const int x = kPlotLeft + 600 * 300 / 1000;
    EXPECT_TRUE(CodeLabelNear(png, x - 9, x + 9));
}

// A picture that cannot be written is refused before the scan, not after it.
TEST_F(SpectrogramPictureTest, AnUnwritablePictureIsRefusedBeforeTheScan) {
    ASSERT_EQ(Admin("tones Nord -o " + (mDir / "a.wav")).exitCode, 0);
    for (const char* codes : {"", "--codes "}) {
        const test::CommandResult scanned = Admin("scan " + std::string(codes) + (mDir / "a.wav") +
                                                  " --spectrogram " + (mDir / "nein/s.png"));
        EXPECT_EQ(scanned.exitCode, 2);
        EXPECT_EQ(scanned.out, "");
        EXPECT_EQ(scanned.err, "Neben " + (mDir / "nein/s.png") +
                                   " kann keine Datei angelegt werden: nicht vorhanden.\n");
    }
}

}  // namespace
}  // namespace pagora
