#include "monitor/window/WaveformView.h"

#include <algorithm>
#include <cstdlib>

#include "detector/SpectrumTransform.h"
#include "monitor/window/DialogLayout.h"

namespace pagora {
namespace {
const QRgb kTraceColour = qRgb(0, 255, 128);
}  // namespace

int WaveformPoints(int width, int height, const double* samples, int count, QPoint* points) {
    const int n = std::min(count, kWaveformMaxPoints);
    const int mid = (height - 1) / 2;
    for (int i = 0; i < n; ++i) {
        const int v = static_cast<int>(samples[i]);  // truncates toward zero
        const int y = mid + v / 512;
        if (i >= width) {
            points[i] = QPoint(width - 1, mid);
        } else if (y < 0) {
            points[i] = QPoint(i, 0);
        } else if (y >= height) {
            points[i] = QPoint(i, height - 1);
        } else {
            points[i] = QPoint(i, y);
        }
    }
    return std::max(n, 0);
}

void DrawPolyline(QImage& image, const QPoint* points, int count, QRgb colour) {
    const int width = image.width(), height = image.height();
    auto plot = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height) {
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = colour;
        }
    };
    for (int i = 0; i + 1 < count; ++i) {
        // Bresenham from points[i] towards points[i + 1], end point excluded.
        int x = points[i].x(), y = points[i].y();
        const int x1 = points[i + 1].x(), y1 = points[i + 1].y();
        const int dx = std::abs(x1 - x), dy = -std::abs(y1 - y);
        const int sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
        int error = dx + dy;
        while (x != x1 || y != y1) {
            plot(x, y);
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x += sx;
            }
            if (twice <= dx) {
                error += dx;
                y += sy;
            }
        }
    }
}

WaveformView::WaveformView(QWidget* parent)
    : SharedImageWidget(DluSize(174, 69), Qt::black, parent) {}

void WaveformView::Draw(const SpectrumTransform& transform) {
    DrawSamples(transform.Window(), transform.Size());
}

void WaveformView::DrawSamples(const double* samples, int count) {
    {
        auto lock = LockImage();
        QImage& image = Image();
        image.fill(Qt::black);
        const int n = WaveformPoints(image.width(), image.height(), samples, count, mPoints.data());
        DrawPolyline(image, mPoints.data(), n, kTraceColour);
        MarkChangedLocked();
    }
}

}  // namespace pagora
