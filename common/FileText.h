#pragma once
// Reading and writing a whole file without exceptions, syncing a directory, and the one German
// sentence part for an errno that every program shows the operator.

#include <string>

namespace pagora {

// Not an errno of the system: what OpenDataFile sets when the name holds a FIFO, a device, a
// socket or a directory instead of a file.
inline constexpr int kNotRegularFile = 0x10000;

// "nicht vorhanden", "keine Berechtigung", "ist keine gewöhnliche Datei", …; the system's text
// for the rare rest.
std::string ErrnoReason(int error);

// Opens a file of the data directory: for writing never through a link, never waiting (O_NONBLOCK:
// a FIFO planted under the name would hold the opener for ever), and only a regular file (fstat
// after the open). flags as for open(2), mode for O_CREAT. The descriptor, or -1 with errno set
// (kNotRegularFile for anything but a file).
int OpenDataFile(const std::string& path, int flags, unsigned mode = 0644);

enum class FileRead { Ok, OpenFailed, ReadFailed };

// The file's bytes into `text`; otherwise `error` holds the errno of the step that failed (a
// directory opens but gives EISDIR on reading).
FileRead ReadFileText(const std::string& path, std::string& text, int& error);

// ReadFileText for a file of the data directory, opened by OpenDataFile (a FIFO gives
// OpenFailed with kNotRegularFile instead of hanging the reader).
FileRead ReadDataFile(const std::string& path, std::string& text, int& error);

// Writes every byte of `bytes` to `fd`, going on after signals and short writes. False when the
// descriptor refuses (errno tells why).
bool WriteFully(int fd, const std::string& bytes);

// fsync on `directory`: a file created or renamed there outlives a power cut only once its
// directory is on the disk. False with errno set when it could not be done.
bool SyncDirectory(const std::string& directory);

}  // namespace pagora
