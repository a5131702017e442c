#pragma once
// The TOML parser's complaints in the operator's words, for every file Pagora reads as TOML
// (the operator's configuration and the installation's settings file).

#include <string>
#include <string_view>

namespace pagora {

// What to type instead, for a complaint of the TOML parser (German, no trailing period).
std::string TomlSyntaxSentence(std::string_view parserDescription);

}  // namespace pagora
