#pragma once
// The one rule for the files that hold secrets (the SIM's PIN, the broker's password, webhook
// tokens): a regular file that only its owner and its group can read and nobody but the owner
// can write (0600, 0640, 0400 or 0440). Its content never reaches a log line.

#include <cstddef>
#include <optional>
#include <string>

namespace pagora {

// At most `limit` + 1 bytes of the file (more than `limit` tells the caller it is too long);
// nothing when the file breaks the rule or cannot be read, with `problem` a German sentence
// that begins with `label` ("Die PIN-Datei") and says what to change.
std::optional<std::string> ReadSecretBytes(const std::string& path, const std::string& label,
                                           std::size_t limit, std::string& problem);

// A password or token (the broker's password_file, a webhook's token_file): the file's first
// line without its line end and trailing blanks, under the rule above; nothing when the file
// cannot be read, is too large for one line of ours or that line is empty. `error` then says
// why, without the file's content.
std::optional<std::string> ReadSecretFile(const std::string& path, std::string& error);

// The key of hmac_key_file: the file's first line without its line end and trailing blanks,
// under the rule above and at least kMinHmacKeyLength characters long (a short key is guessed);
// nothing otherwise, with `problem` saying why and what to do.
inline constexpr std::size_t kMinHmacKeyLength = 16;
std::optional<std::string> ReadHmacKeyFile(const std::string& path, std::string& problem);

}  // namespace pagora
