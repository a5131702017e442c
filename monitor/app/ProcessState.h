#pragma once
// State that lives as long as the process, not as long as the window: the watchdogs and the
// launcher threads keep using it after the window is gone.

#include <atomic>

namespace pagora {

struct ProcessState {
    // A capture restart is wanted; set by watchdogs and launchers, consumed by the analyzer.
    std::atomic<bool> RestartRequested{false};
    // The watchdogs are started once per process.
    std::atomic<bool> WatchdogsStarted{false};

    // Never destroyed, so detached threads may use it until the process ends.
    static ProcessState& Instance();
};

}  // namespace pagora
