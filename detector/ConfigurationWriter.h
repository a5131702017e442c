#pragma once
// SMSConfig1.dat as pagora-admin writes it: version, the ten settings and every loop that has
// tones, as "#"-ended fields, scrambled with the digit table. The reader is Configuration.h.

#include <stdexcept>
#include <string>

#include "detector/Configuration.h"

namespace pagora {

// A configuration that cannot be written as a file the monitor reads back; one sentence for
// the operator (UTF-8).
class ConfigurationWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The plain text, always of kFormatVersion. The monitor reads the file in text mode, where
// NUL, 0x1A and CR LF would cut or change it; a loop name is therefore moved by blanks in front
// of the number before it (the loader skips leading blanks) until none of its bytes scrambles
// to such a value. Throws ConfigurationWriteError when the text would exceed what the scrambler
// can carry.
std::string BuildConfigurationText(const Configuration& configuration);

// The scrambled bytes of the file. Throws ConfigurationWriteError.
std::string BuildConfigurationFile(const Configuration& configuration);

}  // namespace pagora
