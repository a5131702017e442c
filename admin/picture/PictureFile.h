#pragma once
// The PNG files of pagora-admin's pictures, written whole or not at all.

#include <string>

class QImage;

namespace pagora {

// Throws AdminError when no file can be created beside `path`: before a long scan, not after.
void CheckPictureWritable(const std::string& path);

// Writes the image as PNG via a temporary file beside `path` (mode 0644), so that a reader never
// sees half a picture. Throws AdminError.
void WritePng(const QImage& image, const std::string& path);

}  // namespace pagora
