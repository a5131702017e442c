// Apart from the tick, so that a program with a clock of its own (the phone-reply fuzzer) can
// define its own wait as well.

#include <poll.h>

#include <cerrno>

#include "modem/SenderClock.h"

namespace pagora {

void WaitReadableMs(int fd, std::uint32_t milliseconds) {
    pollfd watched{fd, POLLIN, 0};
    const int limit = milliseconds > 60000 ? 60000 : static_cast<int>(milliseconds);
    while (::poll(&watched, 1, limit) < 0 && errno == EINTR) {
    }
}

}  // namespace pagora
