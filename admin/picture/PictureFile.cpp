/*
 * Encodes an image as PNG in memory and puts it in place through a temporary file in the same
 * directory, which is then renamed over the target. The same way of creating that file also serves
 * as an early test of whether the directory can be written. Failures surface as AdminError, and
 * the temporary file is removed first.
 */
#include "admin/picture/PictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cerrno>
#include <cstdio>

#include "admin/base/AdminError.h"
#include "admin/base/FileIo.h"

namespace pagora {

namespace {

// Noisy spectrograms pack little better at higher compression, only slower: this quality is
// zlib's level 3.
constexpr int kPngQuality = 67;

// A temporary file beside `path`, open for writing. Throws AdminError.
int CreateBeside(const std::string& path, std::string& temporary) {
    // mkostemp replaces the six X in place, so `temporary` then holds the real name for rename or
    // unlink. The caller owns the descriptor.
    temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        throw AdminError("Neben " + path +
                         " kann keine Datei angelegt werden: " + ErrnoReason(errno) + ".");
    }
    return fd;
}

// write may take only part of the data, so the loop continues from where it stopped and retries
// after a signal.
bool WriteAll(int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        left -= n;
    }
    return true;
}

}  // namespace

void CheckPictureWritable(const std::string& path) {
    std::string temporary;
    ::close(CreateBeside(path, temporary));
    ::unlink(temporary.c_str());
}

void WritePng(const QImage& image, const std::string& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool encoded = image.save(&buffer, "PNG", kPngQuality);
    std::string temporary;
    const int fd = CreateBeside(path, temporary);
    ::fchmod(fd, 0644);
    bool written = encoded && WriteAll(fd, bytes);
    // close stands first so that it runs even after a failed write; its own error also counts as
    // failure.
    written = ::close(fd) == 0 && written;
    // Without a complete file the rename is skipped, leaving an existing picture untouched.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw AdminError("Das Bild " + path + " kann nicht geschrieben werden.");
    }
}

}  // namespace pagora
