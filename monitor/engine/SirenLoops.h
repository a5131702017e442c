#pragma once
// The settings' double-tone loops as the tone analyzer holds them back: loop names in the
// configuration's Windows-1252, the pair table with the operator's pairs.

#include "detector/DoubleToneDetector.h"
#include "settings/DoubleToneSettings.h"

namespace pagora {

DoubleToneSetup SirenLoops(const DoubleToneSettings& settings);

}  // namespace pagora
