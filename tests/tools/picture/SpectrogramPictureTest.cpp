// scan --spectrogram as an operator uses it: the alarm of a loop made by `tones`, scanned, and
// the PNG read back pixel by pixel.

#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <sstream>

#include "common/Cp1252.h"
#include "tests/tools/AdminFixtures.h"
#include "tests/tools/AdminTestSupport.h"
#include "tools/BitmapFont.h"
#include "tools/SpectrogramImage.h"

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

// True when `text` in `colour` lies, pixel for pixel, with its top left corner somewhere in the
// box: the picture says exactly this there.
bool TextInBox(const Png& png, const std::string& text, Rgb colour, int left, int top, int right,
               int bottom) {
    RgbImage mask(TextWidth(text), kLineHeight, Rgb{0, 0, 0});
    DrawText(mask, 0, 0, text, Rgb{255, 255, 255});
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            bool all = true;
            for (int my = 0; all && my < mask.Height(); ++my) {
                for (int mx = 0; all && mx < mask.Width(); ++mx) {
                    const bool ink = mask.Get(mx, my).r != 0;
                    if (x + mx >= png.width || y + my >= png.height) {
                        all = false;
                        break;
                    }
                    all = ink == (png.At(x + mx, y + my) == colour);
                }
            }
            if (all) return true;
        }
    }
    return false;
}

using SpectrogramPictureTest = test::ConfiguredAdminTest;

// The loop's alarm as the demo plays it: every tone hot at its labelled row and time and dark
// elsewhere, its digit beside the plot, the code and the alarm's name written at their times,
// the level strip at the code's level, and the colour bar from bright to dark.
TEST_F(SpectrogramPictureTest, TheAlarmShowsItsTonesCodeAndNameWhereTheAxesSay) {
    struct Case {
        std::string loop;  // UTF-8
        int repeat;
        std::vector<int> sent;
        std::string digits;
        // A 10 ms column is drawn 2 to 4 pixels wide, so that a short plot is >= 600 pixels.
        int pixelsPerSecond;
        int width;
    };
    const std::vector<Case> cases = {
        // 2.5 s: 250 columns of 2 pixels.
        {"Nord", 2, {1060, 1160, 1270, 1400, 1530}, "12345", 200, kPlotLeft + 500 + kRightMargin},
        // 1.55 s: 155 columns of 3 pixels; a name with an umlaut and a euro sign, a repeat tone.
        {"Süd €", 1, {1060, 2600, 1270, 2600, 2400}, "11330", 300, kPlotLeft + 465 + kRightMargin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        ASSERT_EQ(Admin("tones '" + c.loop + "' -o " + (dir_ / "a.wav") + " --repeat " +
                        std::to_string(c.repeat))
                      .exitCode,
                  0);
        std::filesystem::remove(dir_ / "s.png");
        const test::CommandResult scanned =
            Admin("scan " + (dir_ / "a.wav") + " --spectrogram " + (dir_ / "s.png"));
        ASSERT_EQ(scanned.exitCode, 0) << scanned.err;
        EXPECT_EQ(scanned.err, "");
        const auto alarms = Alarms(scanned.out);
        ASSERT_FALSE(alarms.empty()) << scanned.out;
        ASSERT_EQ(alarms[0].second, c.loop);

        const Png png = ReadPng(dir_ / "s.png");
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
            EXPECT_TRUE(TextInBox(png, c.digits + "  -9 dBFS", Rgb{110, 215, 255},
                                  xOf(codeStart - 30), kEventsTop, xOf(codeStart + 30),
                                  kPlotTop - kLaneHeight));
        }
        // The level strip is empty in the silence.
        EXPECT_NE(png.At(xOf(300), kLevelTop + kLevelHeight - 1).g, 170);

        // Each sent tone's digit (R for the repeat tone) beside the plot at its row.
        for (std::size_t i = 0; i < c.sent.size(); ++i) {
            const std::string label = c.sent[i] == 2600 ? "R" : std::string(1, c.digits[i]);
            EXPECT_TRUE(TextInBox(png, label, Rgb{120, 235, 120}, plotRight + kDigitsOffset - 1,
                                  RowOfHz(c.sent[i]) - 4, plotRight + kDigitsOffset + 1,
                                  RowOfHz(c.sent[i]) - 2))
                << c.sent[i];
        }

        // The alarm's name at its time, white on red.
        const int alarmX = xOf(alarms[0].first);
        EXPECT_EQ(png.At(alarmX, kPlotTop - 3), (Rgb{200, 30, 30}));
        EXPECT_TRUE(TextInBox(png, "ALARM " + c.loop, Rgb{255, 255, 255}, alarmX, kEventsTop,
                              alarmX + 4, kPlotTop - kLaneHeight));

        // The colour bar runs from pale yellow (0 dBFS) to black (-100 dBFS), labelled.
        const int barX = plotRight + kBarOffset + kBarWidth / 2;
        const Rgb top = png.At(barX, kPlotTop), bottom = png.At(barX, kPlotBottom - 1);
        EXPECT_GT(top.r + top.g, 480);
        EXPECT_LT(bottom.r + bottom.g + bottom.b, 20);
        for (int i = 1; i < kPlotHeight; ++i) {
            const Rgb above = png.At(barX, kPlotTop + i - 1), here = png.At(barX, kPlotTop + i);
            ASSERT_LE(here.r + here.g + here.b, above.r + above.g + above.b + 3) << i;
        }
        const int scaleX = plotRight + kBarOffset + kBarWidth + 5;
        EXPECT_TRUE(
            TextInBox(png, "0", Rgb{225, 225, 225}, scaleX, kPlotTop - 3, scaleX, kPlotTop - 3));
        EXPECT_TRUE(TextInBox(png, "-100", Rgb{225, 225, 225}, scaleX, kPlotBottom - 5, scaleX,
                              kPlotBottom - 3));
    }
}

// A long recording is cut into numbered pictures of 30 s at 50 columns per second, each with
// the codes of its own stretch; the operator is told where they are.
TEST_F(SpectrogramPictureTest, ALongRecordingGivesNumberedPicturesOfThirtySeconds) {
    // 600 ms + 35 x 950 ms = 33.85 s.
    ASSERT_EQ(Admin("tones 12345 -o " + (dir_ / "long.wav") + " --repeat 35").exitCode, 0);
    const test::CommandResult scanned =
        Admin("scan " + (dir_ / "long.wav") + " --spectrogram " + (dir_ / "bild.png"));
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "bild.png"));
    EXPECT_NE(scanned.err.find("bild-001.png bis "), std::string::npos) << scanned.err;
    EXPECT_NE(scanned.err.find("bild-002.png."), std::string::npos) << scanned.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "bild-003.png"));

    const Png first = ReadPng(dir_ / "bild-001.png");
    EXPECT_EQ(first.width, kPlotLeft + 30 * 50 + kRightMargin);
    EXPECT_EQ(first.height, kImageHeight);
    // 3.85 s: 385 columns, two to a pixel; the picture keeps room for its title.
    const Png second = ReadPng(dir_ / "bild-002.png");
    EXPECT_EQ(second.width, 460);
    EXPECT_EQ(second.height, kImageHeight);

    const Rgb code{110, 215, 255};
    // Code 32 of the second stretch starts at 31.0 s; its first tone (1060 Hz) 35 ms later.
    const int x = kPlotLeft + (31000 - 30000) * 50 / 1000;
    EXPECT_TRUE(TextInBox(second, "12345  -9 dBFS", code, x - 2, kEventsTop, x + 2,
                          kPlotTop - kLaneHeight));
    EXPECT_TRUE(Hot(second.At(x + 2, RowOfHz(1060))) || Hot(second.At(x + 2, RowOfHz(1060) + 1)));
    // Code 31 starts at 30.05 s, just after the cut.
    const int x31 = kPlotLeft + (30050 - 30000) * 50 / 1000;
    EXPECT_TRUE(TextInBox(second, "12345  -9 dBFS", code, x31 - 2, kEventsTop, x31 + 2,
                          kPlotTop - kLaneHeight));
    // Code 30 (29.1 s) belongs to the first picture.
    const int x30 = kPlotLeft + 29100 * 50 / 1000;
    EXPECT_TRUE(TextInBox(first, "12345  -9 dBFS", code, x30 - 2, kEventsTop, x30 + 2,
                          kPlotTop - kLaneHeight));
}

// scan --codes with a picture lists exactly what scan --codes lists, and draws the codes.
TEST_F(SpectrogramPictureTest, CodesWithAPictureListTheSameCodes) {
    ASSERT_EQ(Admin("tones 21304 -o " + (dir_ / "a.wav")).exitCode, 0);
    const test::CommandResult listed = Admin("scan --codes " + (dir_ / "a.wav"));
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    ASSERT_NE(listed.out.find("Code 21304"), std::string::npos) << listed.out;
    const test::CommandResult drawn =
        Admin("scan --codes " + (dir_ / "a.wav") + " --spectrogram " + (dir_ / "c.png"));
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_EQ(drawn.out, listed.out);
    const Png png = ReadPng(dir_ / "c.png");
    ASSERT_EQ(png.height, kImageHeight);
    // 1.55 s: 155 columns of 3 pixels.
    const int x = kPlotLeft + 600 * 300 / 1000;
    EXPECT_TRUE(TextInBox(png, "21304  -9 dBFS", Rgb{110, 215, 255}, x - 9, kEventsTop, x + 9,
                          kPlotTop - kLaneHeight));
}

// A picture that cannot be written is refused before the scan, not after it.
TEST_F(SpectrogramPictureTest, AnUnwritablePictureIsRefusedBeforeTheScan) {
    ASSERT_EQ(Admin("tones Nord -o " + (dir_ / "a.wav")).exitCode, 0);
    for (const char* codes : {"", "--codes "}) {
        const test::CommandResult scanned = Admin("scan " + std::string(codes) + (dir_ / "a.wav") +
                                                  " --spectrogram " + (dir_ / "nein/s.png"));
        EXPECT_EQ(scanned.exitCode, 2);
        EXPECT_EQ(scanned.out, "");
        EXPECT_EQ(scanned.err, "Neben " + (dir_ / "nein/s.png") +
                                   " kann keine Datei angelegt werden: nicht vorhanden.\n");
    }
}

// Every printable ASCII character and the German and typographic characters of Windows-1252
// that loop names use have a glyph of their own: a name is never drawn as boxes.
TEST(BitmapFontTest, LoopNameCharactersHaveGlyphs) {
    std::string missing;
    for (int byte = 0x20; byte < 0x7F; ++byte) {
        if (!HasGlyph(static_cast<char32_t>(byte))) missing += static_cast<char>(byte);
    }
    EXPECT_EQ(missing, "");
    const std::string german = "\xC4\xD6\xDC\xE4\xF6\xFC\xDF\x80\xE9\x96\x84\x93\xB0";
    EXPECT_EQ(TextWidth(Cp1252ToUtf8(german)), 13 * kGlyphAdvance - 1);
    const RgbImage blank(kGlyphAdvance, kLineHeight, Rgb{0, 0, 0});
    RgbImage box = blank;
    DrawText(box, 0, 0, "\xEF\xBF\xBE", Rgb{255, 255, 255});  // U+FFFE has no glyph
    for (char byte : german) {
        const std::string one = Cp1252ToUtf8(std::string(1, byte));
        RgbImage glyph = blank;
        DrawText(glyph, 0, 0, one, Rgb{255, 255, 255});
        EXPECT_NE(glyph.Bytes(), box.Bytes()) << one;
        EXPECT_NE(glyph.Bytes(), blank.Bytes()) << one;
    }
}

}  // namespace
}  // namespace pagora
