#include "sender/app/SenderProgram.h"

#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "common/Cp1252.h"
#include "common/ProgramDirectory.h"
#include "common/ProgramInfo.h"
#include "common/SenderProcess.h"
#include "common/qt/HeadlessPlatform.h"
#include "common/qt/MessageBoxes.h"
#include "modem/ModemPort.h"
#include "modem/ReplySpool.h"
#include "plan/PlanLoader.h"
#include "sender/app/SenderWindow.h"
#include "sender/dispatch/DispatchRun.h"
#include "settings/SystemSettings.h"

namespace pagora {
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

// The sender's settings, or the end of the process when they cannot be read.
void LoadSettingsOrEnd(const std::string& directory, SystemSettings& settings,
                       MessageBoxReporter& reporter) {
    std::string settingsError;
    if (LoadSenderSettings(directory, settings, settingsError)) return;
    // Guessing a device would reach nobody without a word; better no run and a clear one.
    const std::string sentence = settingsError +
                                 " Es wird keine SMS gesendet. Bitte die Datei mit "
                                 "'pagora-admin write-config' neu schreiben.";
    std::fprintf(stderr, "pagosend: %s\n", sentence.c_str());
    reporter.Show(kProductCaption, sentence, MessageIcon::Error);
    EndProcess(kSenderSettingsUnreadable);
}

// The alarm's moment and the run's limit, when the monitor passed them.
void ReadEnvironment(DispatchContext& context) {
    if (const auto moment = NumberFromEnvironment(kAlarmTimeVariable)) {
        context.alarmMoment = static_cast<LocalSeconds>(*moment);
    }
    if (const char* signal = std::getenv(kAlarmSignalVariable); signal != nullptr) {
        context.signal = Cp1252OrAsIs(signal);
    }
    if (const auto limit = NumberFromEnvironment(kRunLimitVariable);
        limit && *limit > 0 && *limit <= 0x7FFFFFFF) {
        context.runLimitMs = static_cast<std::uint32_t>(*limit);
    }
}

// The pieces of a text from the environment, split at `separator`, empty pieces left out.
std::vector<std::string> ListFromEnvironment(const char* name, char separator) {
    std::vector<std::string> pieces;
    const char* text = std::getenv(name);
    if (text == nullptr) return pieces;
    std::string piece;
    for (const char* c = text;; ++c) {
        if (*c == separator || *c == '\0') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
            if (*c == '\0') break;
        } else {
            piece.push_back(*c);
        }
    }
    return pieces;
}

std::string TextFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? text : "";
}

// What the monitor hands a run of an incident and a run after the alarm.
void ReadIncidentEnvironment(DispatchContext& context) {
    context.incidentId = TextFromEnvironment(kIncidentIdVariable);
    context.incidentSent = ListFromEnvironment(kIncidentSentVariable, ',');
    context.groups = ListFromEnvironment(kRunGroupsVariable, '\n');
    context.text = TextFromEnvironment(kRunTextVariable);
    context.scenario = TextFromEnvironment(kRunScenarioVariable);
}

// The number of a test run: the monitor and pagora-admin hand it over in the environment; one
// typed on the command line by hand is the typist's choice and wins.
std::string TestNumber(const std::vector<std::string>& arguments) {
    if (arguments.size() > 1) return arguments[1];
    const char* number = std::getenv(kTestNumberVariable);
    return number != nullptr ? number : "";
}

bool WindowHidden() {
    const char* hidden = std::getenv("PAGORA_SENDER_HIDDEN");
    return hidden != nullptr && std::strcmp(hidden, "1") == 0;
}

}  // namespace

SenderProgram::SenderProgram(int argc, char** argv)
    : mProgramName(argv[0]), mArguments(argv + 1, argv + argc) {}

int SenderProgram::Run() {
    (void)DataDirectory();  // fixed before an upgrade can replace this file

    // Our arguments are raw Windows-1252 bytes; Qt would strip options it knows and decode the
    // rest as UTF-8, so it never sees them.
    char* qtArguments[] = {mProgramName, nullptr};
    SelectHeadlessPlatform();
    int qtArgc = 1;
    QApplication app(qtArgc, qtArguments);

    SenderWindow dialog;
    MessageBoxReporter reporter(MessageBoxReporter::kSender);
    AlarmPlan plan;
    const std::string directory = DataDirectory();
    SystemSettings settings;
    LoadSettingsOrEnd(directory, settings, reporter);
    SetComDevicePatterns(settings.comDevices);
    SetSoftwareFlowControl(settings.softwareFlowControl);
    const std::string planPath = directory + "/" + kPlanFileName;
    const PlanLoadResult planResult = LoadPlan(planPath, plan, reporter);

    if (mArguments.empty() || mArguments.size() > 2) return kSenderFailed;

    DispatchContext context;
    context.plan = &plan;
    context.planResult = planResult;
    ReadEnvironment(context);
    ReadIncidentEnvironment(context);
    context.countryCode = settings.replies.countryCode;
    context.loopArgument = mArguments[0];
    context.testNumber = TestNumber(mArguments);
    context.directory = directory;
    context.pane = [&dialog](const std::string& line) { dialog.AppendRunLogLine(line); };
    context.reporter = &reporter;
    context.simPinFile = settings.simPinFile;
    context.replySpool = ReplySpoolPath(directory);
    context.replyHint = settings.replies.enabled;

    // The run's thread is never joined: it ends the process itself when the run is complete,
    // and a closed window ends the process wherever the run is (a serial exchange cannot be cut
    // short from outside).
    std::thread worker;
    dialog.SetRunStarter(
        [&] { worker = std::thread([&context] { EndProcess(DispatchRun(context)); }); });
    dialog.RunWindow(WindowHidden());
    // The window was closed: the run ends with it, wherever it is.
    EndProcess(0);
}

}  // namespace pagora
