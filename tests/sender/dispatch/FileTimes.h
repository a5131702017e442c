#pragma once
// Files and directories with a chosen last-write time, for the run-log housekeeping tests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace pagora::test {

inline void MakeEntryWrittenAt(const std::filesystem::path& path, std::int64_t mtime,
                               bool directory = false) {
    if (directory) {
        std::filesystem::create_directory(path);
    } else {
        std::ofstream(path) << "alt";
    }
    const struct timespec times[2] = {{static_cast<time_t>(mtime), 0},
                                      {static_cast<time_t>(mtime), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

}  // namespace pagora::test
