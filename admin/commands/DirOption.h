#pragma once
// --dir of pagora-admin's commands. The programs read their files beside their executables, and
// so does pagora-admin by default.

#include <CLI/CLI.hpp>
#include <string>

namespace pagora {

// The help of --dir where it names the two configuration files.
inline constexpr const char* kConfigFilesDirHelp =
    "Verzeichnis von SMSConfig1.dat und SMSConfig2.dat "
    "(ohne Angabe: das Datenverzeichnis der Installation, /opt/pagora beim Paket)";

class DirOption {
public:
    // Adds --dir to `command`; the help says what the command looks for there.
    void Add(CLI::App* command, const std::string& help);
    bool Given() const { return !mDir.empty(); }
    // --dir, or else the installation's data directory. Throws AdminError when neither is known.
    std::string Get() const;

private:
    std::string mDir;
};

}  // namespace pagora
