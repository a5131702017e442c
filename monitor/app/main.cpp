// pagora: the monitor. Listens to the alarm receiver, recognises the configured tone
// sequences and has the sender notify the due groups.

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/ProcessGuards.h"
#include "common/ProgramDirectory.h"
#include "common/ProgramInfo.h"
#include "common/qt/HeadlessPlatform.h"
#include "common/qt/MessageBoxes.h"
#include "monitor/app/CommandLineHelp.h"
#include "monitor/engine/ConfigurationWatch.h"
#include "monitor/engine/ServiceWatchdog.h"
#include "monitor/window/MainController.h"
#include "monitor/window/MainDialog.h"

namespace {

// Detached launcher and watchdog threads run until the very end; the process ends without
// running static destructors under their feet.
[[noreturn]] void EndProcess(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, while no thread runs: systemd's notify socket and watchdog are taken out of
    // the environment that senders and the fault command inherit.
    (void)pagora::ServiceNotifyTargetOfProcess();
    pagora::IgnoreBrokenPipes();
    if (const auto info = pagora::FindInfoRequest(argc, argv, false);
        info != pagora::InfoRequest::None) {
        return pagora::PrintProgramInfo(info, "pagora", pagora::kMonitorHelp);
    }
    // Fixed now, before an upgrade can replace the running file.
    (void)pagora::ProgramDirectory();
    // Before the settings with the broker's password and the webhooks' tokens are read.
    pagora::ForbidCoreDumps();
    // A reload asked for while the monitor is still starting must not end it.
    pagora::PrepareReloadSignal();
    pagora::SelectHeadlessPlatform();
    QApplication application(argc, argv);
    // The message loop ends only through the window's close or a failed reconfiguration.
    application.setQuitOnLastWindowClosed(false);

    std::unique_ptr<pagora::MainDialog> window;
    try {
        window = std::make_unique<pagora::MainDialog>(pagora::MonitorSetup{});
    } catch (const pagora::ProcessEndRequest& end) {
        EndProcess(end.exitCode);
    } catch (...) {
        char text[32];
        std::snprintf(text, sizeof text, "Error x%x", static_cast<unsigned>(errno));
        pagora::MessageBoxReporter(pagora::MessageBoxReporter::kMonitor)
            .Show("CreateDialog", text, pagora::MessageIcon::Warning);
        EndProcess(1);
    }
    window->show();
    const int code = application.exec();
    if (!pagora::WorkerAbandoned()) window.reset();
    EndProcess(code);
}
