#pragma once
// Millisecond tick and sleep of the sender. Waits come from the alarm plan as 32-bit values and
// are taken as unsigned, so a negative wait is a very long one rather than none at all.

#include <cstdint>

#include "common/SleepMs.h"

namespace pagora {

// Steady clock in milliseconds, wrapping at 2^32; differences are taken in unsigned arithmetic.
std::uint32_t TickCountMs();

}  // namespace pagora
