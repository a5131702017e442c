/*
 * Holds a picture as a dense array of RGB bytes and writes it out as a PNG. The lines are
 * one-pixel-thick rectangles, and FillRect paints through Set, so clipping at the edges rests on
 * those two alone. WritePng and CheckPictureWritable both start with CreateBeside, which makes the
 * check exercise the same file creation that the later write depends on.
 */
#include "tools/RgbImage.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "tools/AdminConfig.h"
#include "tools/FileIo.h"

namespace pagora {

RgbImage::RgbImage(int width, int height, Rgb background)
    : width_(std::max(width, 1)), height_(std::max(height, 1)) {
    // The cast comes first so that the product is computed in size_t, not int. Rows follow each
    // other without padding, three bytes per pixel.
    rgb_.resize(static_cast<std::size_t>(width_) * height_ * 3);
    for (std::size_t i = 0; i < rgb_.size(); i += 3) {
        rgb_[i] = background.r;
        rgb_[i + 1] = background.g;
        rgb_[i + 2] = background.b;
    }
}

void RgbImage::Set(int x, int y, Rgb colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // In an image 10 wide, the pixel (3, 2) starts at byte (2 * 10 + 3) * 3 = 69.
    std::uint8_t* p = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

Rgb RgbImage::Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const std::uint8_t* p = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    return {p[0], p[1], p[2]};
}

void RgbImage::FillRect(int x, int y, int width, int height, Rgb colour) {
    // Only the start is clamped to 0; the end still counts from the given y and x. With x = -2 and
    // width 5 the columns 0 to 2 are painted. A zero or negative size paints nothing.
    for (int row = std::max(y, 0); row < std::min(y + height, height_); ++row) {
        for (int column = std::max(x, 0); column < std::min(x + width, width_); ++column) {
            Set(column, row, colour);
        }
    }
}

void RgbImage::HorizontalLine(int x0, int x1, int y, Rgb colour) {
    // Both ends are included and may come in either order: x0 = 7, x1 = 3 starts at 3 with width 5
    // and so covers 3 to 7.
    FillRect(std::min(x0, x1), y, std::abs(x1 - x0) + 1, 1, colour);
}

void RgbImage::VerticalLine(int x, int y0, int y1, Rgb colour) {
    FillRect(x, std::min(y0, y1), 1, std::abs(y1 - y0) + 1, colour);
}

namespace {

// libpng reports errors by longjmp; this frame holds nothing that needs destruction.
bool EncodePng(std::FILE* file, const RgbImage& image) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // After a libpng error control comes back here with a non-zero value, and the structs are
    // released before the failure is reported.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // Noisy spectrograms pack little better at higher levels, only slower.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width()),
                 static_cast<png_uint_32>(image.Height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(image.Width()) * 3;
    for (int y = 0; y < image.Height(); ++y) {
        // The image is const; the cast only satisfies the pointer type, as png_write_row does not
        // change the row.
        png_write_row(png, const_cast<png_bytep>(image.Bytes().data() + y * stride));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

namespace {

// A temporary file beside `path`, open for writing. Throws AdminError.
int CreateBeside(const std::string& path, std::string& temporary) {
    temporary = path + ".XXXXXX";
    // mkostemp overwrites the six X in place, so the caller learns the real name through
    // `temporary`. The caller owns the descriptor and must rename or unlink the file.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        throw AdminError("Neben " + path +
                         " kann keine Datei angelegt werden: " + ReasonText(errno) + ".");
    }
    return fd;
}

}  // namespace

// Creates and removes a temporary file only; a picture already at `path` stays untouched.
void CheckPictureWritable(const std::string& path) {
    std::string temporary;
    ::close(CreateBeside(path, temporary));
    ::unlink(temporary.c_str());
}

void RgbImage::WritePng(const std::string& path) const {
    std::string temporary;
    const int fd = CreateBeside(path, temporary);
    ::fchmod(fd, 0644);
    std::FILE* file = ::fdopen(fd, "wb");
    bool written = file != nullptr && EncodePng(file, *this);
    if (file != nullptr) {
        written = std::fclose(file) == 0 && written;
    } else {
        ::close(fd);
    }
    // The temporary lies in the target's directory, so the rename stays within one file system and
    // replaces an old picture in one step.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw AdminError("Das Bild " + path + " kann nicht geschrieben werden.");
    }
}

}  // namespace pagora
