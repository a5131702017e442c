#pragma once
// Where the running program lies. Both programs keep their configuration files and logs beside
// their executable.

#include <string>

namespace pagora {

// Directory of the running executable (/proc/self/exe, symlinks resolved), without a trailing
// slash, as it was at the first call: programs call it first thing in main. Empty when the
// kernel could not tell (no /proc).
std::string ProgramDirectory();

}  // namespace pagora
