#pragma once
// Millisecond tick and sleep of the sender. Waits come from the alarm plan as 32-bit values and
// are taken as unsigned, so a negative wait is a very long one rather than none at all.

#include <cstdint>

#include "common/SleepMs.h"

namespace pagora {

// Steady clock in milliseconds, wrapping at 2^32; differences are taken in unsigned arithmetic.
std::uint32_t TickCountMs();

// Time base of the serial port's waits. The system's one ticks and sleeps for real; tests pass
// one that moves only when slept on, so a wait's length can be checked to the millisecond.
class SenderClock {
public:
    virtual ~SenderClock() = default;
    virtual std::uint32_t TickMs() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

SenderClock& SystemSenderClock();

}  // namespace pagora
