#pragma once
// Reading a whole file without exceptions, and the one German sentence part for an errno that
// every program shows the operator.

#include <string>

namespace pagora {

// "nicht vorhanden", "keine Berechtigung", …; the system's text for the rare rest.
std::string ErrnoReason(int error);

enum class FileRead { Ok, OpenFailed, ReadFailed };

// The file's bytes into `text`; otherwise `error` holds the errno of the step that failed (a
// directory opens but gives EISDIR on reading).
FileRead ReadFileText(const std::string& path, std::string& text, int& error);

}  // namespace pagora
