// pagosend: one dispatch run per start. The monitor passes the scrambled loop name (or the
// scrambled test marker and a number); the run ends the process itself when it is complete.

#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/ProgramDirectory.h"
#include "common/ProgramInfo.h"
#include "common/SenderProcess.h"
#include "common/SystemSettings.h"
#include "common/qt/HeadlessPlatform.h"
#include "common/qt/MessageBoxes.h"
#include "sender/app/SenderWindow.h"
#include "sender/app/CommandLineHelp.h"
#include "sender/dispatch/DispatchRun.h"
#include "sender/dispatch/PlanLoader.h"
#include "sender/transport/ModemPort.h"

namespace {

[[noreturn]] void EndProcess(int code) {
    std::fflush(nullptr);
    ::_exit(code);
}

// A whole decimal number from the environment; nothing when unset or not a number.
std::optional<long long> NumberFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto info = pagora::FindInfoRequest(argc, argv, true);
        info != pagora::InfoRequest::None) {
        return pagora::PrintProgramInfo(info, "pagosend", pagora::kSenderHelp);
    }
    (void)pagora::ProgramDirectory();  // fixed before an upgrade can replace this file
    // A monitor that goes away must not take a run with it.
    std::signal(SIGPIPE, SIG_IGN);

    // Our arguments are raw Windows-1252 bytes; Qt would strip options it knows and decode the
    // rest as UTF-8, so it never sees them.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::vector<char*> qtArguments{argv[0]};
    pagora::SelectHeadlessPlatform();
    int qtArgc = static_cast<int>(qtArguments.size());
    qtArguments.push_back(nullptr);
    QApplication app(qtArgc, qtArguments.data());

    pagora::SenderWindow dialog;
    pagora::MessageBoxReporter reporter(pagora::MessageBoxReporter::kSender);
    pagora::AlarmPlan plan;
    const std::string directory = pagora::ProgramDirectory();
    pagora::SystemSettings settings;
    std::string settingsError;
    if (!pagora::LoadSenderSettings(directory, settings, settingsError)) {
        // Guessing a device would reach nobody without a word; better no run and a clear one.
        const std::string sentence = settingsError +
                                     " Es wird keine SMS gesendet. Bitte die Datei mit "
                                     "'pagora-admin write-config' neu schreiben.";
        std::fprintf(stderr, "pagosend: %s\n", sentence.c_str());
        reporter.Show(pagora::kSenderCaption, sentence, pagora::MessageIcon::Error);
        EndProcess(pagora::kSenderSettingsUnreadable);
    }
    pagora::SetComDevicePatterns(settings.ComDevices);
    pagora::SetSoftwareFlowControl(settings.SoftwareFlowControl);
    const std::string planPath = directory + "/" + pagora::kPlanFileName;
    const pagora::PlanLoadResult planResult = pagora::LoadPlan(planPath, plan, reporter);

    if (arguments.empty() || arguments.size() > 2) return pagora::kSenderFailed;

    pagora::DispatchContext context;
    context.Plan = &plan;
    context.PlanResult = planResult;
    if (const auto moment = NumberFromEnvironment(pagora::kAlarmTimeVariable)) {
        context.AlarmMoment = static_cast<pagora::LocalSeconds>(*moment);
    }
    if (const auto limit = NumberFromEnvironment(pagora::kRunLimitVariable);
        limit && *limit > 0 && *limit <= 0x7FFFFFFF) {
        context.RunLimitMs = static_cast<std::uint32_t>(*limit);
    }
    context.LoopArgument = arguments[0];
    context.TestNumber = arguments.size() > 1 ? arguments[1] : std::string();
    context.Directory = directory;
    context.Pane = [&dialog](const std::string& line) { dialog.AppendRunLogLine(line); };
    context.Reporter = &reporter;
    context.SimPinFile = settings.SimPinFile;

    // The run's thread is never joined: it ends the process itself when the run is complete,
    // and a closed window ends the process wherever the run is (a serial exchange cannot be cut
    // short from outside).
    std::thread worker;
    dialog.SetRunStarter(
        [&] { worker = std::thread([&context] { EndProcess(pagora::DispatchRun(context)); }); });
    const char* hidden = std::getenv("PAGORA_SENDER_HIDDEN");
    dialog.RunWindow(hidden != nullptr && std::strcmp(hidden, "1") == 0);
    // The window was closed: the run ends with it, wherever it is.
    EndProcess(0);
}
