#pragma once
// Monotonic time base for the detector: a clock set back (daylight saving ends, a manual
// adjustment) neither stretches a hold-off nor loses an alarm.

#include <chrono>

#include "detector/DetectorPorts.h"

namespace pagora {

class SteadyDetectorClock final : public DetectorClock {
public:
    Timestamp Now() override {
        const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
        const auto ticks =
            std::chrono::duration_cast<std::chrono::nanoseconds>(sinceStart).count() / 100;
        return Timestamp::FromTicks(ticks);
    }
};

}  // namespace pagora
