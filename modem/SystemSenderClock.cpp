// Apart from TickCountMs, so that a program that defines its own TickCountMs and SleepMs (the
// phone-reply fuzzer) still links this clock, built on its definitions.

#include "modem/SenderClock.h"

namespace pagora {

namespace {

class SystemClock final : public SenderClock {
public:
    std::uint32_t TickMs() override { return TickCountMs(); }
    void Sleep(std::uint32_t milliseconds) override { SleepMs(milliseconds); }
    void WaitReadable(int fd, std::uint32_t milliseconds) override {
        WaitReadableMs(fd, milliseconds);
    }
};

}  // namespace

SenderClock& SystemSenderClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace pagora
