#include "common/ProgramDirectory.h"

#include <filesystem>
#include <system_error>

namespace pagora {

std::string ProgramDirectory() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return {};
    return exe.parent_path().string();
}

}  // namespace pagora
