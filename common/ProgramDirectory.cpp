/*
 * Derives the data directory from the path of the running executable. DataDirectory passes
 * ProgramDirectory's answer through DataDirectoryOf, and both keep their first result for the life
 * of the process.
 */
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

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size test comes first: for a shorter text the subtraction would wrap around and compare
    // would throw.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string ProgramDirectory() {
    // Asked once: an upgrade replaces the running file, and /proc/self/exe then names a
    // deleted file that no longer resolves.
    static const std::string directory = AskTheKernel();
    return directory;
}

std::string DataDirectoryOf(const std::string& programDirectory) {
    const std::string programs = kPackageProgramDirectory;
    // "/tmp/r/usr/lib/pagora" loses its last 15 characters and becomes "/tmp/r/opt/pagora".
    if (!EndsWith(programDirectory, programs)) return programDirectory;
    return programDirectory.substr(0, programDirectory.size() - programs.size()) +
           kPackageDataDirectory;
}

std::string DataDirectory() {
    static const std::string directory = DataDirectoryOf(ProgramDirectory());
    return directory;
}

}  // namespace pagora
