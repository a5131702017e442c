#pragma once
// --help and --version of the two windowed programs, answered before any window, sound device
// or file is touched (the manual pages are made from this output at build time).

namespace pagora {

// The product's name as every window title and message box caption of both windowed programs
// shows it.
inline constexpr const char* kProductCaption = "Zelvano Pagora";

enum class InfoRequest { None, Help, Version };

// "--help" or "--version" on the command line. With `onlyArgument` it counts only as the single
// argument: pagosend's own arguments are scrambled loop names.
InfoRequest FindInfoRequest(int argc, char** argv, bool onlyArgument);

// Prints "<program> <version>" or the help text to standard output; returns the exit code 0.
int PrintProgramInfo(InfoRequest request, const char* program, const char* helpText);

}  // namespace pagora
