#pragma once
// Windows-1252 <-> UTF-8. Loop names, plan texts and logs are Windows-1252 bytes; we convert
// only at the edges (Qt, standard error, the admin's TOML). Windows-1252 is not Latin-1:
// 0x80 is the euro sign and 0x80..0x9F hold letters and signs.

#include <optional>
#include <string>
#include <string_view>

namespace pagora {

// Unicode code point of a Windows-1252 byte. The five unassigned bytes (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 control of the same value, as Windows does.
char32_t Cp1252ToUnicode(unsigned char byte);

// Windows-1252 byte of a code point, or nothing when it has no Windows-1252 form.
std::optional<unsigned char> UnicodeToCp1252(char32_t codePoint);

// One code point appended as UTF-8 (the received SMS' alphabets write their texts with it too).
void AppendUtf8(std::string& out, char32_t codePoint);

// Windows-1252 bytes as UTF-8 text.
std::string Cp1252ToUtf8(std::string_view bytes);

// UTF-8 text as Windows-1252 bytes; nothing when the text is not valid UTF-8 or holds a
// character without a Windows-1252 form.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);

// For the run log and the pane, which hold Windows-1252: a text without such a form goes on
// as its UTF-8 bytes rather than being dropped.
std::string Cp1252OrAsIs(const std::string& utf8);

}  // namespace pagora
