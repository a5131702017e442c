#pragma once
// A canvas that keeps nothing: for scans that want only the alarms.

#include "detector/DetectorPorts.h"

namespace pagora {

class RasterlessPainter final : public SpectrogramPainter {
public:
    explicit RasterlessPainter(int height) : mHeight(height) {}
    // The monitor's canvas width; only the height matters to the detector.
    int Width() const override { return kSpectrogramWidth; }
    int Height() const override { return mHeight; }
    void VerticalLine(int, Rgb) override {}
    void SetPixel(int, int, Rgb) override {}

private:
    int mHeight;
};

}  // namespace pagora
