#pragma once
// Window geometry in dialog units of the 8-point dialog font, turned into fixed pixels (96 dpi).

#include <QRect>
#include <QSize>

namespace pagora {

// Pixels of a horizontal (x * 6 / 4) or vertical (y * 13 / 8) dialog-unit value, halves up.
int DluToPixelsX(int dlu);
int DluToPixelsY(int dlu);
QRect DluRect(int x, int y, int width, int height);
QSize DluSize(int width, int height);

}  // namespace pagora
