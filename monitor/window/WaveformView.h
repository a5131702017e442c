#pragma once
// Control 101: the samples of the last transform as a green trace on black. The capture worker
// draws after every analysed buffer; the window thread shows the result.

#include <QPoint>
#include <array>

#include "monitor/engine/CaptureWorker.h"
#include "monitor/window/SharedImageWidget.h"

namespace pagora {

class SpectrumTransform;

inline constexpr int kWaveformMaxPoints = 2048;

// The trace's points for a view of width x height pixels: x = sample index, y = middle row
// + sample / 512 (positive samples below the middle), clipped to the view; samples at or
// beyond the right edge collapse onto (width - 1, middle). Returns the number of points
// (count, at most kWaveformMaxPoints).
int WaveformPoints(int width, int height, const double* samples, int count, QPoint* points);

// Draws a polyline of `count` points in one colour into the image: every segment from its
// first point up to, not including, its last; the final point itself stays unpainted.
void DrawPolyline(QImage& image, const QPoint* points, int count, QRgb colour);

class WaveformView : public SharedImageWidget, public WaveformDrawer {
    Q_OBJECT
public:
    explicit WaveformView(QWidget* parent);

    // Worker thread, capture lock held: redraw from the transform's window. Allocates nothing.
    void Draw(const SpectrumTransform& transform) override;
    void DrawSamples(const double* samples, int count);

private:
    std::array<QPoint, kWaveformMaxPoints> mPoints;
};

}  // namespace pagora
