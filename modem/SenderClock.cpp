/*
 * Gives the steady clock's milliseconds cut to 32 bits, for measuring intervals, not the time of
 * day.
 */
#include "modem/SenderClock.h"

#include <chrono>

namespace pagora {

std::uint32_t TickCountMs() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace pagora
