#pragma once
// Helpers of the pagora-admin tests: running the real executable, files.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora::test {

inline std::string ReadFile(const std::string& path) {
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

// Runs a shell command line (pipes and redirections are part of some cases) with its output
// captured in files of `dir`; -1 when it did not end normally within the limit. The default
// limit is that of the longest test, the soak's scan of a day of audio.
inline CommandResult Run(const std::string& commandLine, const ScratchDirectory& dir,
                         std::chrono::milliseconds limit = std::chrono::minutes(20)) {
    ChildProcess shell({.argv = {"/bin/sh", "-c", commandLine},
                        .environment = CurrentEnvironment(),
                        .outputFile = dir / "stdout.txt",
                        .errorFile = dir / "stderr.txt",
                        .ownProcessGroup = true});
    const ChildOutcome outcome = shell.Wait(limit);
    CommandResult result;
    result.exitCode = outcome.finished && !outcome.signalled ? outcome.code : -1;
    result.out = outcome.output;
    result.err = outcome.errors;
    return result;
}

inline std::string Admin() { return PAGORA_ADMIN_EXECUTABLE; }

}  // namespace pagora::test
