#pragma once
// File access of pagora-admin: descriptors close-on-exec, and configuration files replaced as a
// whole or not at all.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "common/FileText.h"
#include "common/PrivateFile.h"

namespace pagora {

// The whole file; throws AdminError naming the file when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// One file to replace: its path, its new content and the mode it gets. The configuration
// files hold members' names and numbers: readable by the directory's group only, by default.
struct ReplacedFile {
    std::string path;
    std::string bytes;
    mode_t mode = kPrivateFileMode;
};

// Writes every file to a temporary file beside its target and syncs it, hands the temporaries'
// paths (in the same order) to `check`, then renames them all into place in that order and
// syncs their directories. When any write fails or `check` throws, every temporary is removed
// and the old files stay as they were. A crash between two renames cannot be undone: put first
// what a later file relies on (the plan before the monitor's file), so that no new file ever
// stands beside an old one it needs. Throws AdminError.
void ReplaceFiles(const std::vector<ReplacedFile>& files,
                  const std::function<void(const std::vector<std::string>&)>& check = {});

}  // namespace pagora
