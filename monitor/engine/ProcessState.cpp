/*
 * Creates the process-wide state on first use and leaves it allocated.
 */
#include "monitor/engine/ProcessState.h"

namespace pagora {

ProcessState& ProcessState::Instance() {
    static ProcessState* const state = new ProcessState;
    return *state;
}

}  // namespace pagora
