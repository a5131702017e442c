#include "common/qt/DialogUnits.h"

namespace pagora {
namespace {

// value * numerator / denominator rounded to the nearest integer, halves up.
int ScaleHalfUp(int value, int numerator, int denominator) {
    const long long scaled = 2LL * value * numerator + denominator;
    const long long twice = 2LL * denominator;
    long long quotient = scaled / twice;
    if (scaled % twice != 0 && scaled < 0) --quotient;  // floor for negative values
    return static_cast<int>(quotient);
}

}  // namespace

int DluToPixelsX(int dlu) { return ScaleHalfUp(dlu, 6, 4); }
int DluToPixelsY(int dlu) { return ScaleHalfUp(dlu, 13, 8); }

QRect DluRect(int x, int y, int width, int height) {
    return QRect(DluToPixelsX(x), DluToPixelsY(y), DluToPixelsX(width), DluToPixelsY(height));
}

QSize DluSize(int width, int height) { return QSize(DluToPixelsX(width), DluToPixelsY(height)); }

}  // namespace pagora
