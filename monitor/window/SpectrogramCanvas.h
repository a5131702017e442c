#pragma once
// Control 1002: the scrolling spectrogram, 261 x 216 pixels. The detector paints into the
// canvas's image on the capture worker; the window thread shows it on its refresh timer.

#include "detector/DetectorPorts.h"
#include "monitor/window/SharedImageWidget.h"

namespace pagora {

class SpectrogramCanvas : public SharedImageWidget, public SpectrogramPainter {
    Q_OBJECT
public:
    explicit SpectrogramCanvas(QWidget* parent);

    int Width() const override { return kSpectrogramWidth; }
    int Height() const override { return kSpectrogramHeight; }
    void VerticalLine(int x, Rgb colour) override;
    void SetPixel(int x, int y, Rgb colour) override;
};

}  // namespace pagora
