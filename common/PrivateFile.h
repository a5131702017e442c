#pragma once
// Files that hold members' names or numbers (configuration files, the settings file, run logs)
// are readable by the installation's group only: mode 0640, group of the program directory.
// The package makes that directory setgid, so the group usually comes by itself; a directory
// without the bit (a build tree, an older installation) gets it here explicitly.

#include <sys/types.h>

#include <string>

namespace pagora {

inline constexpr mode_t kPrivateFileMode = 0640;

// Sets mode 0640 and, where the caller may, the group that owns `directory`. False when the
// mode cannot be set (errno tells why); a group the caller does not belong to is left as it is.
bool MakePrivate(int fd, const std::string& directory);

// open(path, flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC) with mode 0640, then MakePrivate with
// the path's directory, so that an existing file left readable by all is tightened too. A
// symbolic link at `path` is refused (ELOOP), never followed; anything but a regular file
// (a FIFO, a device) is refused without waiting (kNotRegularFile, OpenDataFile). The descriptor,
// or -1 with errno set when the file cannot be opened. A file that opens but whose mode cannot
// be changed is still returned: its lines matter more than its mode.
int OpenPrivateFile(const std::string& path, int flags);

// A new, uniquely named private file "<path>.XXXXXX" beside `path`, for writing a file whole
// before renaming it into place. Sets `name`; returns the descriptor, or -1 with errno set.
int CreatePrivateTemporary(const std::string& path, std::string& name);

}  // namespace pagora
