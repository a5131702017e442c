#pragma once
// Where the running program lies, and where it keeps its files. A build tree or a scratch
// installation keeps configuration files and logs beside the executables; the package puts the
// programs, owned by root, into their own directory and the files the group "pagora" edits into
// another one, so that no member can replace a program that the monitor's user runs.

#include <string>

namespace pagora {

// The package's directories, below an optional root (a scratch root of the package test):
// programs in <root>/usr/lib/pagora, configuration and logs in <root>/opt/pagora. Compiled in
// on purpose: nothing a member could set in the service's environment moves them.
inline constexpr const char* kPackageProgramDirectory = "/usr/lib/pagora";
inline constexpr const char* kPackageDataDirectory = "/opt/pagora";

// Directory of the running executable (/proc/self/exe, symlinks resolved), without a trailing
// slash, as it was at the first call: programs call it first thing in main. Empty when the
// kernel could not tell (no /proc). The sender is found here.
std::string ProgramDirectory();

// The data directory that belongs to a program directory: <root>/opt/pagora for the package's
// <root>/usr/lib/pagora, the program directory itself for everything else.
std::string DataDirectoryOf(const std::string& programDirectory);

// Where the running program reads its configuration files and writes its logs, the instance
// lock and the SIM's marker: DataDirectoryOf(ProgramDirectory()). Empty when that is.
std::string DataDirectory();

}  // namespace pagora
