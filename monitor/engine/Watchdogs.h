#pragma once
// Two background threads that ask for capture restarts: one at a fixed period, one after the
// processor load has risen above a limit and fallen below another.

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "common/SleepMs.h"

namespace pagora {

// Figures of one /proc/stat reading: idle time summed over all processors (idle + iowait),
// in clock ticks, and the number of processors.
struct CpuFigures {
    std::uint64_t idleTicks = 0;
    unsigned processors = 0;
};
bool ReadCpuFigures(const std::string& statPath, CpuFigures& figures);
// The average load of all processors in percent, rounded, kept within 0-100.
std::uint32_t LoadPercent(double idleDelta, double elapsedDelta, unsigned processors);

class CpuLoadMeter {
public:
    explicit CpuLoadMeter(std::uint32_t intervalMs = 1000, std::string statPath = "/proc/stat");
    // Load over one interval; 0 after a pause of one interval when the figures cannot be read.
    // A stop request cuts the pause short (the result is then of no use).
    std::uint32_t Measure(std::stop_token stop = {});

private:
    std::uint32_t mIntervalMs;
    std::string mStatPath;
};

// Sets the flag every periodMs until stop is requested.
void RestartTimer(std::int32_t periodMs, std::atomic<bool>& restartRequested,
                  std::stop_token stop = {});

// Measures forever; a load above high arms, a load below low while armed sets the flag and
// disarms (both comparisons strict and unsigned). The environment variable for senders is added
// once at its start.
void CpuLoadWatchdog(std::int32_t highPercent, std::int32_t lowPercent,
                     std::atomic<bool>& restartRequested,
                     const std::function<std::uint32_t()>& measure, std::stop_token stop = {});

// The CPU watchdog (with a real meter) and the restart timer on threads of their own, started
// in that order. Destroying it stops both and waits for them. The flag must outlive it.
class Watchdogs {
public:
    Watchdogs(std::int32_t cpuHighPercent, std::int32_t cpuLowPercent, std::int32_t restartPeriodMs,
              std::atomic<bool>& restartRequested);
    ~Watchdogs();
    Watchdogs(const Watchdogs&) = delete;
    Watchdogs& operator=(const Watchdogs&) = delete;

private:
    std::jthread mCpuWatchdog;
    std::jthread mRestartTimer;
};

}  // namespace pagora
