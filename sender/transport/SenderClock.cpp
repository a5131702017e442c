/*
 * Supplies the real time base for the port's waits: one shared object that ticks on the steady
 * clock and really sleeps.
 */
#include "sender/transport/SenderClock.h"

#include <chrono>
#include <thread>

namespace pagora {

std::uint32_t TickCountMs() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Keeps the low 32 bits; unsigned differences survive the wrap: 5 - 4294967290 gives 11.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace {

class SystemClock final : public SenderClock {
public:
    std::uint32_t TickMs() override { return TickCountMs(); }
    void Sleep(std::uint32_t milliseconds) override { SleepMs(milliseconds); }
};

}  // namespace

SenderClock& SystemSenderClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace pagora
