#pragma once
// File access of pagora-admin: descriptors close-on-exec, and configuration files replaced as a
// whole or not at all.

#include <string>
#include <utility>
#include <vector>

namespace pagora {

// The whole file; throws AdminError naming the file when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Writes every (path, bytes) pair to a temporary file beside its target, then renames them all
// into place. When any write fails, every temporary is removed and the old files stay as they
// were. Throws AdminError.
void ReplaceFiles(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace pagora
