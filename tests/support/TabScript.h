#pragma once
// A python script of the tests run as a filter: lines in on its standard input, its output lines
// back split at tabs. The gammu reader and writer of PDUs both run this way.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pagora::test {

struct TabLine {
    std::string line;
    std::vector<std::string> fields;
};

inline std::vector<TabLine> RunTabScript(const char* script,
                                         const std::vector<std::string>& input) {
    char inPath[] = "/tmp/pagora-script-XXXXXX";
    int fd = mkstemp(inPath);
    EXPECT_GE(fd, 0);
    close(fd);
    {
        std::ofstream in(inPath);
        for (const std::string& line : input) in << line << '\n';
    }
    const std::string outPath = std::string(inPath) + ".out";
    const std::string command =
        std::string("/usr/bin/python3 ") + script + " < " + inPath + " > " + outPath;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<TabLine> lines;
    std::ifstream out(outPath);
    for (std::string line; std::getline(out, line);) {
        TabLine split{line, {}};
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, '\t');) split.fields.push_back(field);
        lines.push_back(std::move(split));
    }
    std::remove(inPath);
    std::remove(outPath.c_str());
    return lines;
}

}  // namespace pagora::test
