#pragma once
// A temporary directory for a test, with small helpers for files and executable scripts.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pagora::test {

class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pagora-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        mPath = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string Path(const std::string& name = {}) const {
        return name.empty() ? mPath : mPath + "/" + name;
    }
    std::string operator/(const std::string& name) const { return Path(name); }

    // Writes an executable /bin/sh script; `body` may use $DIR for this directory.
    std::string Script(const std::string& name, const std::string& body) const {
        const std::string path = Path(name);
        std::ofstream(path) << "#!/bin/sh\nDIR='" << mPath << "'\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }

    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

private:
    std::string mPath;
};

// Decodes the lowercase hex that `od -An -tx1 | tr -d ' \n'` prints.
inline std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The parts of a text of NUL-terminated fields (what `printf '%s\0'` writes per argument).
inline std::vector<std::string> SplitNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace pagora::test
