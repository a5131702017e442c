#pragma once
// The watchdogs' life: started by the analyzer's first block on the worker thread, built anew
// when a reload changes their limits, stopped for good before the controller goes.

#include <atomic>
#include <memory>
#include <mutex>

#include "detector/Configuration.h"

namespace pagora {

class ToneAnalyzer;
class Watchdogs;

class WatchdogSupervisor {
public:
    WatchdogSupervisor(const DetectorSettings& settings, std::atomic<bool>& restartRequested);
    ~WatchdogSupervisor();  // Stop
    WatchdogSupervisor(const WatchdogSupervisor&) = delete;
    WatchdogSupervisor& operator=(const WatchdogSupervisor&) = delete;

    // The watchdogs start with the analyzer's first block (on the worker thread).
    void StartWithFirstBlock(ToneAnalyzer& analyzer);
    // Any thread: the settings of a reload; running watchdogs restart when their limits change.
    void Update(const DetectorSettings& settings);
    // Stops the watchdogs, waits for them and keeps them from starting again.
    void Stop();

private:
    std::unique_ptr<Watchdogs> Make(const DetectorSettings& settings);

    std::atomic<bool>& mRestartRequested;
    std::mutex mMutex;
    bool mEnded = false;
    DetectorSettings mSettings;  // the settings the watchdogs run (or will run) with
    std::unique_ptr<Watchdogs> mWatchdogs;
};

}  // namespace pagora
