// What passes between pagosend and whoever starts it besides the loop: the run log's name on
// standard error, and a test run's number in the environment (or typed by hand on the command
// line). The real program, in a temporary program directory, against the fake phone.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/FormatConstants.h"
#include "common/Scrambler.h"
#include "common/SenderProcess.h"
#include "plan/DateTimeValue.h"
#include "tests/sender/app/PagosendRunner.h"
#include "tests/support/FakePhone.h"

namespace pagora {
namespace {

namespace fs = std::filesystem;
using test::PagosendRunner;

AlarmPlan PlanOnCom1() {
    AlarmPlan plan;
    plan.loops.push_back({"Nord", {"G"}});
    plan.groups.resize(1);
    plan.groups[0].name = "G";
    plan.waitMs = 300;
    plan.timeoutMs = 300;
    plan.comPort = 1;
    return plan;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every name a run started within the next two minutes could want is taken by another run's
// log: the run must leave each as it was, take a free name and say which.
TEST(PagosendHandOverTest, TheRunNamesItsOwnLogAndLeavesTakenNamesAlone) {
    PagosendRunner runner;
    runner.WritePlanFile(PlanOnCom1());
    runner.SetEnv("PAGORA_COM_DEVICE", (runner.Directory() / "none").string());
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> taken;
    for (std::time_t second = now - 1; second <= now + 120; ++second) {
        taken.push_back(DateTimeValue::FromLocalSeconds(second).FormatDateTime(kLogFileNameFormat) +
                        ".log");
        std::ofstream(runner.Directory() / taken.back(), std::ios::binary) << "fremder Lauf\r\n";
    }

    // A loop the plan does not hold: the run logs its refusal and ends at once.
    const test::ProcessResult result = runner.Run({Scrambled("West")});
    EXPECT_EQ(result.exitCode, kSenderLoopUnknown) << result.errorOutput;

    std::vector<std::string> named;
    for (const std::string& line : LinesOf(result.errorOutput)) {
        if (const auto name = RunLogNameFromLine(line)) named.push_back(*name);
    }
    ASSERT_EQ(named.size(), 1u) << result.errorOutput;
    // Before the run's own words, so that a reader knows the log even of a run cut short.
    const std::size_t refusal = result.errorOutput.find("pagosend: Die Schleife 'West'");
    ASSERT_NE(refusal, std::string::npos) << result.errorOutput;
    EXPECT_LT(result.errorOutput.find(kRunLogLinePrefix), refusal) << result.errorOutput;
    const std::string stem = named[0].substr(0, named[0].size() - 6);
    EXPECT_EQ(named[0].substr(named[0].size() - 6), "-2.log");
    EXPECT_NE(std::find(taken.begin(), taken.end(), stem + ".log"), taken.end()) << named[0];

    const std::string log = ReadAll(runner.Directory() / named[0]);
    EXPECT_NE(log.find(" > Beginne Verarbeitung\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Schleife 'West' steht nicht im Alarmplan"), std::string::npos) << log;
    for (const std::string& name : taken) {
        EXPECT_EQ(ReadAll(runner.Directory() / name), "fremder Lauf\r\n") << name;
    }
}

// The monitor and pagora-admin hand the number over in the environment; a number typed on the
// command line by hand is the typist's choice and wins.
TEST(PagosendHandOverTest, TheTestNumberComesFromTheEnvironmentOrTheCommandLine) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string environment;  // empty: not set
        std::string sentTo;       // digits in the run log; empty: no SMS
    };
    const std::string marker = Scrambled(kTestMarker);
    const Case cases[] = {
        {"environment", {marker}, "+49 170 555", "49170555"},
        {"typed by hand", {marker, "+49 170 666"}, "", "49170666"},
        {"typed by hand wins", {marker, "+49 170 666"}, "+49 170 555", "49170666"},
        {"neither", {marker}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PagosendRunner runner;
        runner.WritePlanFile(PlanOnCom1());
        test::FakePhone phone;
        runner.SetEnv("PAGORA_COM_DEVICE", phone.SlavePath());
        runner.SetEnv(kTestNumberVariable, c.environment);
        const test::ProcessResult result = runner.Run(c.arguments);
        EXPECT_EQ(result.exitCode, kSenderAllConfirmed) << result.errorOutput;
        const std::vector<std::string> logs = runner.RunLogs();
        ASSERT_EQ(logs.size(), 1u);
        std::string sent;
        for (const std::string& line : runner.RunLogTexts(logs[0])) {
            const std::string prefix = "Sende SMS an 'TESTPERSON' (Tel: ";
            if (line.compare(0, prefix.size(), prefix) == 0) {
                sent = line.substr(prefix.size(), line.find(',') - prefix.size());
            }
        }
        EXPECT_EQ(sent, c.sentTo);
        EXPECT_EQ(phone.Pdus().size(), c.sentTo.empty() ? 0u : 1u);
    }
}

}  // namespace
}  // namespace pagora
