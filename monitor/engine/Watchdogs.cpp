/*
 * Two threads raise one shared flag to ask for a restart: one each time a fixed period has passed,
 * the other once the processor load has gone above a high mark and then below a low one. The load
 * comes from two readings of the kernel's CPU counters, taken an interval apart. The threads only
 * set the flag and neither clear it nor restart anything themselves. Their pauses end early on a
 * stop request, so shutting down need not wait for a whole period.
 */
#include "monitor/engine/Watchdogs.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/SenderProcess.h"

namespace pagora {

namespace {

// Sleeps, waking at once when stop is requested.
void SleepUnlessStopped(std::uint32_t ms, const std::stop_token& stop) {
    // A token without a stop source can never be signalled, so a plain sleep is enough.
    if (!stop.stop_possible()) {
        SleepMs(ms);
        return;
    }
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate stays false, so a spurious wake-up does not shorten the pause; only the
    // deadline or a stop ends it.
    wake.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
}

}  // namespace

bool ReadCpuFigures(const std::string& statPath, CpuFigures& figures) {
    const int fd = open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[16384];
    std::size_t length = 0;
    for (;;) {
        // One byte is held back for the terminating null that the string functions below rely on.
        const ssize_t n = read(fd, text + length, sizeof text - 1 - length);
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
        if (length == sizeof text - 1) break;
    }
    close(fd);
    text[length] = '\0';
    figures = CpuFigures{};
    bool haveTotal = false;
    for (char* line = text; line && *line;) {
        char* next = std::strchr(line, '\n');
        if (next) *next++ = '\0';
        if (std::strncmp(line, "cpu ", 4) == 0) {
            unsigned long long user, nice, system, idle, iowait = 0;
            // Four fields are enough; a missing iowait counts as 0. The line "cpu  100 0 50 800
            // 20" gives 800 + 20 = 820 idle ticks.
            if (std::sscanf(line + 4, "%llu %llu %llu %llu %llu", &user, &nice, &system, &idle,
                            &iowait) >= 4) {
                figures.idleTicks = idle + iowait;
                haveTotal = true;
            }
        } else if (std::strncmp(line, "cpu", 3) == 0 && line[3] >= '0' && line[3] <= '9') {
            ++figures.processors;
        }
        line = next;
    }
    return haveTotal && figures.processors > 0;
}

std::uint32_t LoadPercent(double idleDelta, double elapsedDelta, unsigned processors) {
    if (elapsedDelta <= 0 || processors == 0) {
        return 0;
    }
    // Idle ticks are summed over all processors, hence the division. With 4 processors, 100
    // elapsed ticks and 300 idle ones, 100 - 75 + 0.5 is 25.5, cut to 25; the half makes the cut
    // round to nearest.
    const double load = 100.0 - (idleDelta / elapsedDelta) * 100.0 / processors + 0.5;
    // Tick rounding can make idle exceed the elapsed time; a negative load must not wrap into a
    // huge unsigned value that would arm the watchdog.
    if (load <= 0) return 0;
    if (load >= 100) return 100;
    return static_cast<std::uint32_t>(load);
}

CpuLoadMeter::CpuLoadMeter(std::uint32_t intervalMs, std::string statPath)
    : mIntervalMs(intervalMs), mStatPath(std::move(statPath)) {}

std::uint32_t CpuLoadMeter::Measure(std::stop_token stop) {
    CpuFigures first;
    if (!ReadCpuFigures(mStatPath, first)) {
        // No figures: pause anyway, so the watchdog does not spin.
        SleepUnlessStopped(mIntervalMs, stop);
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    SleepUnlessStopped(mIntervalMs, stop);
    CpuFigures second;
    if (!ReadCpuFigures(mStatPath, second)) {
        return 0;
    }
    // Uses the time that really passed, since the pause can overrun or be cut short by a stop.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double idleDelta =
        static_cast<double>(second.idleTicks) - static_cast<double>(first.idleTicks);
    return LoadPercent(idleDelta, seconds * ticksPerSecond, second.processors);
}

void RestartTimer(std::int32_t periodMs, std::atomic<bool>& restartRequested,
                  std::stop_token stop) {
    const auto period = static_cast<std::uint32_t>(periodMs);
    while (!stop.stop_requested()) {
        SleepUnlessStopped(period, stop);
        // Checked again after the pause, so that a stop does not pass for an elapsed period.
        if (stop.stop_requested()) break;
        restartRequested.store(true);
    }
}

void CpuLoadWatchdog(std::int32_t highPercent, std::int32_t lowPercent,
                     std::atomic<bool>& restartRequested,
                     const std::function<std::uint32_t()>& measure, std::stop_token stop) {
    const auto high = static_cast<std::uint32_t>(highPercent);
    const auto low = static_cast<std::uint32_t>(lowPercent);
    AddSenderEnvironment("__MSVCRT_HEAP_SELECT", "__GLOBAL_HEAP_SELECTED,1");
    while (!stop.stop_requested()) {
        bool armed = false;
        for (;;) {
            const std::uint32_t load = measure();
            // A stop cuts the measurement short, so its figure is thrown away before it can count.
            if (stop.stop_requested()) return;
            if (load > high) armed = true;
            // With marks 90 and 50, loads of 95, 70 and 40 arm at 95, wait at 70 and ask for a
            // restart at 40. Low load alone does nothing, and each request needs a new peak first.
            if (armed && load < low) break;
        }
        restartRequested.store(true);
    }
}

// The limits are copied into the threads, but the flag is held by reference and must outlive this
// object.
Watchdogs::Watchdogs(std::int32_t cpuHighPercent, std::int32_t cpuLowPercent,
                     std::int32_t restartPeriodMs, std::atomic<bool>& restartRequested)
    : mCpuWatchdog([cpuHighPercent, cpuLowPercent, &restartRequested](std::stop_token stop) {
          CpuLoadMeter meter(1000);
          CpuLoadWatchdog(
              cpuHighPercent, cpuLowPercent, restartRequested,
              [&meter, stop] { return meter.Measure(stop); }, stop);
      }),
      mRestartTimer([restartPeriodMs, &restartRequested](std::stop_token stop) {
          RestartTimer(restartPeriodMs, restartRequested, stop);
      }) {}

// The threads' own destructors request the stop and join.
Watchdogs::~Watchdogs() = default;

}  // namespace pagora
