#include "admin/commands/LaunchCommands.h"

#include <ctime>
#include <iostream>
#include <memory>

#include "admin/base/AdminError.h"
#include "common/Cp1252.h"
#include "common/MessageReporter.h"
#include "common/ProgramDirectory.h"
#include "common/SenderProcess.h"
#include "outputs/RunLogResult.h"
#include "plan/DispatchPlanning.h"
#include "plan/PlanLoader.h"

namespace pagora {

namespace {

std::string ToCp1252(const std::string& utf8, const char* what) {
    std::optional<std::string> bytes = Utf8ToCp1252(utf8);
    if (!bytes) {
        throw AdminError(std::string(what) + " \"" + utf8 +
                         "\" enthält Zeichen, die Windows-1252 nicht darstellen kann.");
    }
    return *bytes;
}

// The alarm plan beside us; a plan that cannot be read stays at its defaults.
PlanLoadResult LoadPlanBesideUs(AlarmPlan& plan) {
    SilentReporter silent;
    return LoadPlan(DataDirectory() + "/" + kPlanFileName, plan, silent);
}

// The run's limit as the monitor sets it: every recipient of the loop's groups, due or not.
// Refuses a loop that the alarm plan beside us does not hold: the sender would do nothing.
std::uint32_t PlannedLoopLimitMs(const std::string& loopName, const std::string& shownName) {
    const std::string path = DataDirectory() + "/" + kPlanFileName;
    AlarmPlan plan;
    const PlanLoadResult result = LoadPlanBesideUs(plan);
    if (result == PlanLoadResult::Missing) {
        throw AdminError("Der Alarmplan " + path + " kann nicht gelesen werden.");
    }
    if (result != PlanLoadResult::Loaded) {
        throw AdminError("Der Alarmplan " + path + " ist kein Plan, den diese Version lesen kann.");
    }
    if (plan.FindLoop(loopName) == nullptr) {
        throw AdminError("Der Alarmplan enthält keine Schleife \"" + shownName + "\".");
    }
    return SenderRunLimitMs(LoopRecipientBound(plan, loopName), plan.timeoutMs, plan.waitMs);
}

// What the run's log says at its end: its result line, or that it ended before one.
void PrintRunResult(const std::string& runLog) {
    if (runLog.empty()) return;
    const std::optional<SmsCounts> counts = ReadRunResult(DataDirectory() + "/" + runLog);
    if (counts) {
        std::cout << "Ergebnis: " << counts->confirmed << " von " << counts->due
                  << " SMS bestätigt (Sendeprotokoll " << runLog << ")" << std::endl;
    } else {
        std::cout << "Kein Ergebnis im Sendeprotokoll " << runLog
                  << ": der Lauf endete vorher; die Meldungen darüber sagen warum" << std::endl;
    }
}

// The sender's lines go to our standard error as they come, its exit code becomes ours.
void RunAndReport(const std::vector<std::string>& args, std::uint32_t planLimitMs) {
    const std::uint32_t limitMs = RunLimitMs(planLimitMs);
    const std::string program = SenderProgramPath();
    std::string runLog;
    SenderRunOptions options{
        .limitMs = limitMs,
        .environment = {{kAlarmTimeVariable, std::to_string(std::time(nullptr))}},
        .onLine =
            [&runLog](const std::string& line) {
                if (auto named = RunLogNameFromLine(line)) runLog = *named;
                std::cerr << line << std::endl;
            },
        .ownProcessGroup = false};
    const SenderRun run = RunSender(program, args, options);
    if (!run.started) {
        throw AdminError("pagosend konnte nicht gestartet werden (" + program + ").");
    }
    if (run.overLimit) {
        throw AdminError("pagosend lief länger als " + DurationText(limitMs) +
                         " und wurde beendet.");
    }
    PrintRunResult(runLog);
    if (run.signal != 0) {
        std::cout << "pagosend beendet durch " << SignalText(run.signal) << std::endl;
    } else {
        std::cout << "pagosend Exit-Code " << run.exitCode << std::endl;
    }
    if (run.exitCode != 0) {
        throw CLI::RuntimeError(run.exitCode);
    }
}

}  // namespace

void RegisterLaunchCommands(CLI::App& app) {
    auto loop = std::make_shared<std::string>();
    CLI::App* alarm = app.add_subcommand(
        "alarm", "pagosend für eine Schleife starten, wie der Monitor nach einem Alarm");
    alarm->add_option("LOOP", *loop, "Name der Schleife, wie der Plan ihn hält")->required();
    alarm->callback([loop] {
        const std::string name = ToCp1252(*loop, "Der Schleifenname");
        RunAndReport({AlarmSenderArgument(name)}, PlannedLoopLimitMs(name, *loop));
    });

    auto number = std::make_shared<std::string>();
    CLI::App* test = app.add_subcommand(
        "test-sms", "Die Test-SMS an eine Nummer senden, wie der Testknopf des Monitors");
    test->add_option("NUMBER", *number, "die Mobilnummer, unverändert weitergegeben")->required();
    test->callback([number] {
        const std::vector<std::string> args = TestSenderArguments(ToCp1252(*number, "Die Nummer"));
        AlarmPlan plan;
        // One recipient; without a plan the sender ends at once anyway.
        const bool planned = LoadPlanBesideUs(plan) == PlanLoadResult::Loaded;
        RunAndReport(args, SenderRunLimitMs(planned ? 1 : 0, plan.timeoutMs, plan.waitMs));
    });
}

}  // namespace pagora
