#pragma once
// A spectrogram canvas in memory: what the detector paints, pixel by pixel. The monitor's view
// and the offline scan copy from it; tests read it back.

#include <vector>

#include "detector/DetectorPorts.h"

namespace pagora {

class RasterPainter final : public SpectrogramPainter {
public:
    RasterPainter(int width, int height)
        : mWidth(width), mHeight(height), mPixels(static_cast<std::size_t>(width) * height) {}

    int Width() const override { return mWidth; }
    int Height() const override { return mHeight; }

    // Drawing outside the canvas is clipped, as on a window.
    void VerticalLine(int x, Rgb colour) override {
        if (x < 0 || x >= mWidth) return;
        for (int y = 0; y < mHeight; ++y) mPixels[Index(x, y)] = colour;
    }
    void SetPixel(int x, int y, Rgb colour) override {
        if (x < 0 || x >= mWidth || y < 0 || y >= mHeight) return;
        mPixels[Index(x, y)] = colour;
    }

    Rgb Pixel(int x, int y) const { return mPixels[Index(x, y)]; }
    // Row-major, top row first.
    const std::vector<Rgb>& Pixels() const { return mPixels; }

private:
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * mWidth + static_cast<std::size_t>(x);
    }

    int mWidth;
    int mHeight;
    std::vector<Rgb> mPixels;
};

}  // namespace pagora
