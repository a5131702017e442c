#pragma once
// What the main window and its controller are built from: the engine's setup and the window's
// own parts. The program entry fills it with the real parts; tests put a fake sound device,
// their own configuration and their own sender.

#include <functional>
#include <optional>

#include "monitor/engine/EngineSetup.h"
#include "monitor/window/AboutDialog.h"
#include "monitor/window/TestSmsDialog.h"

namespace pagora {

struct MonitorSetup : EngineSetup {
    // Ends the message loop with the code once it runs. Null: the application's loop.
    std::function<void(int)> postQuit;
    TestSmsDialog::SenderRunner runSender;  // null: pagosend beside the program
    AboutDialog::UrlOpener openUrl;         // null: the desktop's browser
    // A controller that cannot be built ends the process (exit code 1) instead of leaving a
    // window without function. Null: when there is no display.
    std::optional<bool> endWhenControllerFails;
};

}  // namespace pagora
