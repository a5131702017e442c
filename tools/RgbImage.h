#pragma once
// A plain RGB raster for the pictures pagora-admin writes, and its PNG file.

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/core/DetectorPorts.h"

namespace pagora {

class RgbImage {
public:
    RgbImage(int width, int height, Rgb background);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Pixels outside the image are ignored (Set) or black (Get).
    void Set(int x, int y, Rgb colour);
    Rgb Get(int x, int y) const;
    void FillRect(int x, int y, int width, int height, Rgb colour);
    void HorizontalLine(int x0, int x1, int y, Rgb colour);
    void VerticalLine(int x, int y0, int y1, Rgb colour);
    const std::vector<std::uint8_t>& Bytes() const { return rgb_; }

    // Writes the image via a temporary file beside `path` (mode 0644), so that a reader never
    // sees half a picture. Throws AdminError.
    void WritePng(const std::string& path) const;

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> rgb_;
};

// Throws AdminError when no file can be created beside `path`: before a long scan, not after.
void CheckPictureWritable(const std::string& path);

}  // namespace pagora
