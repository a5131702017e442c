/*
 * Blocks only the calling thread, for at least the given time.
 */
#include "common/SleepMs.h"

#include <chrono>
#include <thread>

namespace pagora {

void SleepMs(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace pagora
