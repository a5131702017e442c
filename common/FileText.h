#pragma once
// Reading a whole file without exceptions, and the one German sentence part for an errno that
// every program shows the operator.

#include <string>

namespace pagora {

// "nicht vorhanden", "keine Berechtigung", …; the system's text for the rare rest.
std::string ErrnoReason(int error);

// The file's bytes into `text`; false with `error` set to the errno when it cannot be opened or
// read (a directory gives EISDIR).
bool ReadFileText(const std::string& path, std::string& text, int& error);

}  // namespace pagora
