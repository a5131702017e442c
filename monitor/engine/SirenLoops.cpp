/*
 * Turns the double-tone settings into a detector setup: the operator's pairs and the tolerance
 * shape its options, and the loops follow with their silent signals.
 */
#include "monitor/engine/SirenLoops.h"

#include "common/Cp1252.h"

namespace pagora {

DoubleToneSetup SirenLoops(const DoubleToneSettings& settings) {
    std::vector<DoubleToneSignal> changes;
    for (const DoubleTonePair& pair : settings.pairs) {
        changes.push_back({pair.name, pair.firstHz, pair.secondHz});
    }
    DoubleToneSetup setup;
    setup.options = MakeDoubleToneOptions(changes, settings.toleranceHz);
    for (const DoubleToneLoopSettings& loop : settings.loops) {
        // Only the loop name is re-encoded.
        setup.loops.push_back({Cp1252OrAsIs(loop.loop), loop.silentSignals});
    }
    return setup;
}

}  // namespace pagora
