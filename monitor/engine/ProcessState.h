#pragma once
// State that lives as long as the process, not as long as the window: the sender launchers are
// detached threads that nobody joins (each waits for its turn and its sender run, maybe for
// hours) and they set the restart flag whenever they run, even while the window goes away.

#include <atomic>

namespace pagora {

struct ProcessState {
    // A capture restart is wanted; set by watchdogs and launchers, consumed by the analyzer.
    std::atomic<bool> restartRequested{false};

    // Never destroyed, so detached launcher threads may use it until the process ends.
    static ProcessState& Instance();
};

}  // namespace pagora
