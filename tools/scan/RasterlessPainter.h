#pragma once
// A canvas that keeps nothing: for scans that want only the alarms.

#include "monitor/core/DetectorPorts.h"

namespace pagora {

class RasterlessPainter final : public SpectrogramPainter {
public:
    explicit RasterlessPainter(int height) : height_(height) {}
    // The monitor's canvas width; only the height matters to the detector.
    int Width() const override { return 261; }
    int Height() const override { return height_; }
    void VerticalLine(int, Rgb) override {}
    void SetPixel(int, int, Rgb) override {}

private:
    int height_;
};

}  // namespace pagora
