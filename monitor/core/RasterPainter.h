#pragma once
// A spectrogram canvas in memory: what the detector paints, pixel by pixel. The monitor's view
// and the offline scan copy from it; tests read it back.

#include <vector>

#include "monitor/core/DetectorPorts.h"

namespace pagora {

class RasterPainter final : public SpectrogramPainter {
public:
    RasterPainter(int width, int height)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height) {}

    int Width() const override { return width_; }
    int Height() const override { return height_; }

    // Drawing outside the canvas is clipped, as on a window.
    void VerticalLine(int x, Rgb colour) override {
        if (x < 0 || x >= width_) return;
        for (int y = 0; y < height_; ++y) pixels_[Index(x, y)] = colour;
    }
    void SetPixel(int x, int y, Rgb colour) override {
        if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
        pixels_[Index(x, y)] = colour;
    }

    Rgb Pixel(int x, int y) const { return pixels_[Index(x, y)]; }
    // Row-major, top row first.
    const std::vector<Rgb>& Pixels() const { return pixels_; }

private:
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x);
    }

    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

}  // namespace pagora
