#pragma once
// The monitor's exception around construction and capture reconfiguration: a system error
// code and a constant message text.

#include <cerrno>
#include <cstdint>

namespace pagora {

struct WinException {
    std::uint32_t code = 0;
    const char* message = "";
};

// An exception carrying the current errno.
inline WinException LastError(const char* message) {
    return WinException{static_cast<std::uint32_t>(errno), message};
}

}  // namespace pagora
