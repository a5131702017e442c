#pragma once
// A program started without any display (a service on a headless box) runs on Qt's offscreen
// platform instead of failing to open a window.

namespace pagora {

// Selects the "offscreen" platform when none of DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM
// is set (empty counts as unset). Call before the application object exists and before any
// thread starts. Returns true when it selected it.
bool SelectHeadlessPlatform();

}  // namespace pagora
