#pragma once
// Millisecond tick and sleep of the sender. Waits come from the alarm plan as 32-bit values and
// are taken as unsigned, so a negative wait is a very long one rather than none at all.

#include <cstdint>

#include "common/SleepMs.h"

namespace pagora {

// Steady clock in milliseconds, wrapping at 2^32; differences are taken in unsigned arithmetic.
std::uint32_t TickCountMs();

// Waits until fd has bytes to read (or its line is gone), at most milliseconds; returns at once
// when they arrive, so a reply is seen without a polling delay.
void WaitReadableMs(int fd, std::uint32_t milliseconds);

// Time base of the serial port's waits. The system's one ticks and sleeps for real; tests pass
// one that moves only when slept on, so a wait's length can be checked to the millisecond.
class SenderClock {
public:
    virtual ~SenderClock() = default;
    virtual std::uint32_t TickMs() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
    // Until fd is readable, at most milliseconds. A clock of its own (tests) looks every 100 ms
    // in its own time; the system's waits on the descriptor itself.
    virtual void WaitReadable(int /*fd*/, std::uint32_t milliseconds) {
        Sleep(milliseconds < 100 ? milliseconds : 100);
    }
};

SenderClock& SystemSenderClock();

}  // namespace pagora
