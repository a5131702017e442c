#include "outputs/SecretFile.h"

#include "common/SecretFile.h"

namespace pagora {

namespace {

// A password or token is one line; a larger file is not one of ours.
constexpr std::size_t kSecretFileLimit = 4096;

}  // namespace

std::optional<std::string> ReadSecretFile(const std::string& path, std::string& error) {
    std::optional<std::string> bytes = ReadSecretBytes(path, "Die Datei", kSecretFileLimit, error);
    if (!bytes) return std::nullopt;
    if (bytes->size() > kSecretFileLimit) {
        error = "Die Datei " + path + " ist zu groß für ein Passwort oder Token.";
        return std::nullopt;
    }
    std::string line = bytes->substr(0, bytes->find('\n'));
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
