#pragma once
// Passwords and tokens live in files of their own, kept like the SIM's PIN (common/SecretFile.h:
// 0600 or 0640), never in the settings file and never in a log line.

#include <optional>
#include <string>

namespace pagora {

// The first line of the file without its line end and trailing blanks; nothing when the file
// cannot be read or that line is empty. `error` then says why, without the file's content.
std::optional<std::string> ReadSecretFile(const std::string& path, std::string& error);

}  // namespace pagora
