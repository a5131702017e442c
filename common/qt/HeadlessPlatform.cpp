/*
 * Checks the three variables, then sets QT_QPA_PLATFORM with overwriting on, since it may exist
 * but be empty.
 */
#include "common/qt/HeadlessPlatform.h"

#include <cstdlib>
#include <initializer_list>

namespace pagora {

bool SelectHeadlessPlatform() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return false;
    }
    return setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;
}

}  // namespace pagora
