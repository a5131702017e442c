/*
 * Paints a recording's spectrogram into one small record per column and writes it out as a PNG.
 * VerticalLine resets a column to a single colour; SetPixel then puts pixels on it, up to two in
 * the record and further ones in extra_. A pixel sits in one of the two places, not both, since
 * slots are freed only by the VerticalLine that also clears the column's extra_ entries. WritePng
 * rebuilds the picture row by row through FillRow, so it is not expanded in memory as a whole.
 */
#include "tools/GrowingSpectrogram.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/AdminConfig.h"

namespace pagora {

GrowingSpectrogram::Column& GrowingSpectrogram::At(int x) {
    // Painting at x fills any gap to its left with default columns. Growth may move the vector, so
    // the returned reference is good only until the next call.
    if (static_cast<std::size_t>(x) >= columns_.size()) columns_.resize(x + 1);
    return columns_[x];
}

void GrowingSpectrogram::VerticalLine(int x, Rgb colour) {
    if (x < 0) return;
    Column& column = At(x);
    // The line covers the whole column, so earlier pixels have to go; entries left in extra_ would
    // show through it, because Pixel and FillRow let extra_ win.
    column = Column{};
    column.base = colour;
    if (!extra_.empty()) {
        for (int y = 0; y < height_; ++y) extra_.erase(Key(x, y));
    }
}

void GrowingSpectrogram::SetPixel(int x, int y, Rgb colour) {
    if (x < 0 || y < 0 || y >= height_) return;
    Column& column = At(x);
    for (int i = 0; i < column.count; ++i) {
        if (column.y[i] == y) {
            column.colour[i] = colour;
            return;
        }
    }
    if (column.count < 2) {
        column.y[column.count] = static_cast<std::uint8_t>(y);
        column.colour[column.count] = colour;
        ++column.count;
        return;
    }
    extra_[Key(x, y)] = colour;
}

Rgb GrowingSpectrogram::Pixel(int x, int y) const {
    if (x < 0 || static_cast<std::size_t>(x) >= columns_.size()) return {};
    if (auto found = extra_.find(Key(x, y)); found != extra_.end()) return found->second;
    const Column& column = columns_[x];
    for (int i = 0; i < column.count; ++i) {
        if (column.y[i] == y) return column.colour[i];
    }
    return column.base;
}

void GrowingSpectrogram::FillRow(int y, unsigned char* rgb, int width) const {
    for (int x = 0; x < width; ++x) {
        Rgb pixel;
        if (static_cast<std::size_t>(x) < columns_.size()) {
            const Column& column = columns_[x];
            pixel = column.base;
            for (int i = 0; i < column.count; ++i) {
                if (column.y[i] == y) pixel = column.colour[i];
            }
        }
        rgb[3 * x] = pixel.r;
        rgb[3 * x + 1] = pixel.g;
        rgb[3 * x + 2] = pixel.b;
    }
    for (const auto& [key, colour] : extra_) {
        // Undoes Key: x = 2, y = 5 is stored as 0x0000000200000005, so the upper half gives 2 and
        // the lower half 5.
        const int x = static_cast<int>(key >> 32);
        if (static_cast<int>(key & 0xFFFFFFFFu) != y || x >= width) continue;
        rgb[3 * x] = colour.r;
        rgb[3 * x + 1] = colour.g;
        rgb[3 * x + 2] = colour.b;
    }
}

namespace {

// libpng reports errors by longjmp; this frame holds nothing that needs destruction.
bool EncodePng(std::FILE* file, const GrowingSpectrogram& canvas, int width, int height,
               png_bytep row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // An error in a later libpng call returns here with a non-zero value, so both structs are
    // freed in one place. The row buffer belongs to the caller and outlives the jump.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // Mostly black rows: the fastest level already packs them tightly.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        canvas.FillRow(y, row, width);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void GrowingSpectrogram::WritePng(const std::string& path) const {
    // PNG has no zero-width image, so an empty canvas becomes one column of the default colour.
    const int width = columns_.empty() ? 1 : static_cast<int>(columns_.size());
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        throw AdminError("Cannot create a file beside " + path + ": " + std::strerror(errno) + ".");
    }
    ::fchmod(fd, 0644);
    std::FILE* file = ::fdopen(fd, "wb");
    bool written = file != nullptr && EncodePng(file, *this, width, height_, row.data());
    if (file != nullptr) {
        // fclose stands first so that the file is closed even after a failed encoding; its result
        // counts because buffered bytes may fail to reach the disk only then.
        written = std::fclose(file) == 0 && written;
    } else {
        ::close(fd);
    }
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw AdminError("Cannot write the spectrogram " + path + ".");
    }
}

}  // namespace pagora
