#include "outputs/SecretFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/FileText.h"

namespace pagora {

std::optional<std::string> ReadSecretFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Datei '" + path + "' nicht lesbar: " + ErrnoReason(errno);
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.pop_back();
    }
    if (line.empty()) {
        error = "Datei '" + path + "' ist leer";
        return std::nullopt;
    }
    return line;
}

}  // namespace pagora
