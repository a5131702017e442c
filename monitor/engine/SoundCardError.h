#pragma once
// The monitor's error around construction and capture reconfiguration: the system's error code
// and a constant text that the operator sees as it stands.

#include <cerrno>
#include <string>
#include <system_error>

namespace pagora {

class SoundCardError : public std::system_error {
public:
    SoundCardError(int code, const char* text)
        : std::system_error(code, std::generic_category(), text), mText(text) {}
    // The text without the system's reason appended.
    const std::string& Text() const { return mText; }

private:
    std::string mText;
};

// An error carrying the current errno.
inline SoundCardError LastError(const char* text) { return SoundCardError(errno, text); }

}  // namespace pagora
