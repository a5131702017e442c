#pragma once
// Where the running program lies. Both programs keep their configuration files and logs beside
// their executable.

#include <string>

namespace pagora {

// Directory of the running executable (/proc/self/exe, symlinks resolved), without a trailing
// slash. Empty when the kernel cannot tell (no /proc).
std::string ProgramDirectory();

}  // namespace pagora
