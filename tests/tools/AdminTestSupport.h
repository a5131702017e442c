/*
 * Tests build a shell command line around Admin() and hand it to Run, which leaves both output
 * streams as files in the caller's ScratchDir and reads them back into a CommandResult; a second
 * Run in the same directory overwrites them.
 */
#pragma once
// Helpers of the pagora-admin tests: a scratch directory, running the real executable, files.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pagora::test {

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pagora-admin-XXXXXX");
        // mkdtemp replaces the six X in place, so it needs the writable buffer of a named string.
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    // Binary mode keeps every byte as stored; a file that cannot be opened reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a shell command line with its output captured in files of `dir`.
inline CommandResult Run(const std::string& commandLine, const ScratchDir& dir) {
    const std::string out = dir / "stdout.txt", err = dir / "stderr.txt";
    const int status = std::system((commandLine + " >" + out + " 2>" + err).c_str());
    CommandResult result;
    // std::system returns a wait status: on Linux exit code 2 arrives as 512 and is unpacked here,
    // while an end by signal gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
}

inline std::string Admin() { return PAGORA_ADMIN_EXECUTABLE; }

}  // namespace pagora::test
