#pragma once
// SMSConfig1.dat as pagora-admin writes it: version, the ten settings and every loop that has
// tones, as "#"-ended fields, scrambled with the digit table.

#include <string>

#include "tools/AdminConfig.h"

namespace pagora {

// The plain text. The monitor reads the file in text mode, where NUL, 0x1A and CR LF would cut
// or change it; a loop name is therefore moved by blanks in front of the number before it
// (the loader skips leading blanks) until none of its bytes scrambles to such a value.
// Throws AdminError when the text would exceed what the scrambler can carry.
std::string BuildMonitorText(const AdminConfig& config);

// The scrambled bytes of the file.
std::string BuildMonitorFile(const AdminConfig& config);

}  // namespace pagora
