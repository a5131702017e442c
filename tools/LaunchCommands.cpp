/*
 * Adds two subcommands that start the sender process from the command line. Each turns its
 * argument from UTF-8 into Windows-1252 and lets RunAndReport wait for the run and pass on a
 * failing exit code. The alarm command first looks the loop up in the plan; test-sms needs no
 * plan.
 */
#include "tools/LaunchCommands.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "common/Cp1252.h"
#include "common/ProgramDirectory.h"
#include "common/SenderProcess.h"
#include "sender/dispatch/PlanLoader.h"
#include "tools/AdminConfig.h"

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

// Refuses a loop that the alarm plan beside us does not hold: the sender would do nothing.
void RequirePlannedLoop(const std::string& loopName, const std::string& shownName) {
    const std::string path = ProgramDirectory() + "/" + kPlanFileName;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw AdminError("Der Alarmplan " + path + " kann nicht gelesen werden.");
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    CAlarmPlan plan;
    if (ParsePlan(bytes.str(), plan) != PlanLoadResult::Loaded) {
        throw AdminError("Der Alarmplan " + path + " ist kein Plan, den diese Version lesen kann.");
    }
    // The lookup takes the Windows-1252 bytes; shownName is the UTF-8 spelling and serves only the
    // message.
    if (plan.FindLoop(loopName) == nullptr) {
        throw AdminError("Der Alarmplan enthält keine Schleife \"" + shownName + "\".");
    }
}

void RunAndReport(const std::vector<std::string>& args) {
    const std::string program = SenderProgramPath();
    const SenderRun run = RunSender(program, args);
    if (!run.started) {
        throw AdminError("pagosend konnte nicht gestartet werden (" + program + ").");
    }
    if (!run.finished) {
        throw AdminError("pagosend endete nicht binnen fünf Stunden; es läuft weiter.");
    }
    std::cout << "pagosend Exit-Code " << run.exitCode << std::endl;
    // CLI11's App::exit returns the code a RuntimeError carries, so the sender's own result can
    // become the exit code of this program too.
    if (run.exitCode != 0) {
        throw CLI::RuntimeError(run.exitCode);
    }
}

}  // namespace

void RegisterLaunchCommands(CLI::App& app) {
    // CLI11 keeps a reference to the string and runs the callback during parsing, after this
    // function has returned. The lambda's copy of the pointer keeps the string alive until then.
    auto loop = std::make_shared<std::string>();
    CLI::App* alarm = app.add_subcommand(
        "alarm", "pagosend für eine Schleife starten, wie der Monitor nach einem Alarm");
    alarm->add_option("LOOP", *loop, "Name der Schleife, wie der Plan ihn hält")->required();
    alarm->callback([loop] {
        const std::string name = ToCp1252(*loop, "Der Schleifenname");
        RequirePlannedLoop(name, *loop);
        RunAndReport({AlarmSenderArgument(name)});
    });

    auto number = std::make_shared<std::string>();
    CLI::App* test = app.add_subcommand(
        "test-sms", "Die Test-SMS an eine Nummer senden, wie der Testknopf des Monitors");
    test->add_option("NUMBER", *number, "die Mobilnummer, unverändert weitergegeben")->required();
    test->callback(
        [number] { RunAndReport(TestSenderArguments(ToCp1252(*number, "Die Nummer"))); });
}

}  // namespace pagora
