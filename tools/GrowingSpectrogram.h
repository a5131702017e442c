#pragma once
// The spectrogram of a whole recording: a canvas that grows to the right instead of wrapping,
// kept sparse (a day's recording has millions of columns, each almost all one colour), and
// written as a PNG row by row.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/core/DetectorPorts.h"

namespace pagora {

class GrowingSpectrogram final : public SpectrogramPainter {
public:
    explicit GrowingSpectrogram(int height) : height_(height) {}

    // Wide enough that the detector's column never wraps.
    int Width() const override { return 0x7FFFFFF0; }
    int Height() const override { return height_; }
    void VerticalLine(int x, Rgb colour) override;
    void SetPixel(int x, int y, Rgb colour) override;

    // Columns drawn so far (the highest x painted plus one).
    int DrawnWidth() const { return static_cast<int>(columns_.size()); }
    Rgb Pixel(int x, int y) const;
    // Row y of the first `width` columns as RGB bytes.
    void FillRow(int y, unsigned char* rgb, int width) const;

    // Writes the drawn columns (at least one) via a temporary file. Throws AdminError.
    void WritePng(const std::string& path) const;

private:
    // A column is one colour with up to two pixels of another: the detector plots at most a
    // candidate and a match per block. Anything beyond that goes to extra_.
    struct Column {
        Rgb base;
        std::uint8_t count = 0;
        std::uint8_t y[2] = {0, 0};
        Rgb colour[2];
    };
    Column& At(int x);
    static std::uint64_t Key(int x, int y) {
        return (static_cast<std::uint64_t>(x) << 32) | static_cast<std::uint32_t>(y);
    }

    int height_;
    std::vector<Column> columns_;
    std::unordered_map<std::uint64_t, Rgb> extra_;
};

}  // namespace pagora
