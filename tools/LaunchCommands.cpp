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
        throw AdminError(std::string("The ") + what + " \"" + utf8 +
                         "\" has characters that Windows-1252 cannot hold.");
    }
    return *bytes;
}

// Refuses a loop that the alarm plan beside us does not hold: the sender would do nothing.
void RequirePlannedLoop(const std::string& loopName, const std::string& shownName) {
    const std::string path = ProgramDirectory() + "/" + kPlanFileName;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw AdminError("The alarm plan " + path + " cannot be read.");
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    CAlarmPlan plan;
    if (ParsePlan(bytes.str(), plan) != PlanLoadResult::Loaded) {
        throw AdminError("The alarm plan " + path + " is not a plan this version can read.");
    }
    if (plan.FindLoop(loopName) == nullptr) {
        throw AdminError("The alarm plan holds no loop \"" + shownName + "\".");
    }
}

void RunAndReport(const std::vector<std::string>& args) {
    const std::string program = SenderProgramPath();
    const SenderRun run = RunSender(program, args);
    if (!run.started) {
        throw AdminError("pagosend could not be started from " + program + ".");
    }
    if (!run.finished) {
        throw AdminError("pagosend did not end within five hours; it is left running.");
    }
    std::cout << "pagosend exit code " << run.exitCode << std::endl;
    if (run.exitCode != 0) {
        throw CLI::RuntimeError(run.exitCode);
    }
}

}  // namespace

void RegisterLaunchCommands(CLI::App& app) {
    auto loop = std::make_shared<std::string>();
    CLI::App* alarm = app.add_subcommand(
        "alarm", "Start pagosend for a loop, as the monitor does after an alarm");
    alarm->add_option("LOOP", *loop, "the loop's name as the plan holds it")->required();
    alarm->callback([loop] {
        const std::string name = ToCp1252(*loop, "loop name");
        RequirePlannedLoop(name, *loop);
        RunAndReport({AlarmSenderArgument(name)});
    });

    auto number = std::make_shared<std::string>();
    CLI::App* test = app.add_subcommand(
        "test-sms", "Send the test SMS to a number, as the monitor's test button does");
    test->add_option("NUMBER", *number, "the mobile number, passed on as typed")->required();
    test->callback([number] { RunAndReport(TestSenderArguments(ToCp1252(*number, "number"))); });
}

}  // namespace pagora
