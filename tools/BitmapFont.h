#pragma once
// A small built-in bitmap font for the labels of pagora-admin's pictures: 5x7 pixel glyphs
// for digits, letters with the German umlauts and ß, and the signs labels use.

#include <string_view>

#include "tools/RgbImage.h"

namespace pagora {

// One glyph cell at scale 1: 5 pixels wide plus one of space, 7 high above the baseline, one
// below it for descenders, and one of space.
inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = 6;
inline constexpr int kLineHeight = 9;

// Width in pixels of UTF-8 text at `scale` (each glyph pixel a scale x scale square).
int TextWidth(std::string_view utf8, int scale = 1);

// Draws UTF-8 text with its top left corner at x, y. A character without a glyph is drawn as a
// box, so that it is seen to be missing rather than silently dropped. Returns the x after it.
int DrawText(RgbImage& image, int x, int y, std::string_view utf8, Rgb colour, int scale = 1);

// True when the font has a glyph for the code point.
bool HasGlyph(char32_t codePoint);

}  // namespace pagora
