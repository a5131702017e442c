#pragma once
// The detector benchmarks' common ground: the monitor's start-up capture settings, ten loops of
// five tones and an alarm sink that only counts.

#include <string>

#include "detector/Configuration.h"
#include "detector/DetectorPorts.h"

namespace pagora::bench {

inline constexpr int kBlockRate = 44100;
inline constexpr int kBlockSize = 2048;
inline constexpr int kBlockHop = 1472;

class CountingSink : public AlarmSink {
public:
    long alarms = 0;
    void RaiseAlarm(const std::string&) override { ++alarms; }
};

inline constexpr int kToneTable[] = {1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200, 2400};

inline Configuration TenLoops(int magnitudeThreshold) {
    Configuration c;
    c.version = 100;
    c.settings = DetectorSettings{60, 300, 2, 5000, 8, magnitudeThreshold, 60000, 90, 30, 3600000};
    for (int l = 0; l < 10; ++l) {
        LoopEntry loop;
        loop.name = "Schleife " + std::to_string(l);
        loop.toneCount = 5;
        for (int t = 0; t < 5; ++t) loop.tones[t].frequency = kToneTable[(l + 3 * t) % 10];
        c.loops.push_back(loop);
    }
    return c;
}

}  // namespace pagora::bench
