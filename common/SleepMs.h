#pragma once
// The one sleep of all three programs. Waits arrive as 32-bit values and are taken as unsigned,
// as the original platform takes them: a negative wait is a very long one rather than none.

#include <cstdint>

namespace pagora {

void SleepMs(std::uint32_t milliseconds);

}  // namespace pagora
