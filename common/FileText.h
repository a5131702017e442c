#pragma once
// Reading and writing a whole file without exceptions, syncing a directory, and the one German
// sentence part for an errno that every program shows the operator.

#include <string>

namespace pagora {

// "nicht vorhanden", "keine Berechtigung", …; the system's text for the rare rest.
std::string ErrnoReason(int error);

enum class FileRead { Ok, OpenFailed, ReadFailed };

// The file's bytes into `text`; otherwise `error` holds the errno of the step that failed (a
// directory opens but gives EISDIR on reading).
FileRead ReadFileText(const std::string& path, std::string& text, int& error);

// Writes every byte of `bytes` to `fd`, going on after signals and short writes. False when the
// descriptor refuses (errno tells why).
bool WriteFully(int fd, const std::string& bytes);

// fsync on `directory`: a file created or renamed there outlives a power cut only once its
// directory is on the disk. False with errno set when it could not be done.
bool SyncDirectory(const std::string& directory);

}  // namespace pagora
