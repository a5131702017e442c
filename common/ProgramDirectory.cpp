#include "common/ProgramDirectory.h"

#include <filesystem>
#include <system_error>

namespace pagora {

namespace {

std::string AskTheKernel() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return {};
    return exe.parent_path().string();
}

}  // namespace

std::string ProgramDirectory() {
    // Asked once: an upgrade replaces the running file, and /proc/self/exe then names a
    // deleted file that no longer resolves.
    static const std::string directory = AskTheKernel();
    return directory;
}

}  // namespace pagora
