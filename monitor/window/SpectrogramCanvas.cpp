#include "monitor/window/SpectrogramCanvas.h"

namespace pagora {

SpectrogramCanvas::SpectrogramCanvas(QWidget* parent)
    : SharedImageWidget(QSize(kSpectrogramWidth, kSpectrogramHeight), Qt::black, parent) {}

void SpectrogramCanvas::VerticalLine(int x, Rgb colour) {
    if (x < 0 || x >= kSpectrogramWidth) return;  // the detector's last odd column lies outside
    {
        auto lock = LockImage();
        QImage& image = Image();
        const QRgb pixel = qRgb(colour.r, colour.g, colour.b);
        for (int y = 0; y < kSpectrogramHeight; ++y) {
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = pixel;
        }
        MarkChangedLocked(QRect(x, 0, 1, kSpectrogramHeight));
    }
}

void SpectrogramCanvas::SetPixel(int x, int y, Rgb colour) {
    if (x < 0 || y < 0 || x >= kSpectrogramWidth || y >= kSpectrogramHeight) return;
    {
        auto lock = LockImage();
        reinterpret_cast<QRgb*>(Image().scanLine(y))[x] = qRgb(colour.r, colour.g, colour.b);
        MarkChangedLocked(QRect(x, y, 1, 1));
    }
}

}  // namespace pagora
