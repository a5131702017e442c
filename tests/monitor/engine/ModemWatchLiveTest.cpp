// A real pagosend run while the modem watch keeps looking at the same modem: the run takes the
// port from the watch as the monitor's launcher does it, finds it free and sends every SMS; a run
// the monitor was not told of waits for the look to end.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/Scrambler.h"
#include "common/SenderProcess.h"
#include "modem/SimUnlock.h"
#include "monitor/engine/ModemGate.h"
#include "monitor/engine/ModemWatch.h"
#include "settings/SystemSettings.h"
#include "tests/sender/app/PagosendRunner.h"
#include "tests/support/FakePhone.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;

AlarmPlan PlanForThree(const std::string& loop) {
    AlarmPlan plan;
    plan.loops.push_back({loop, {"G"}});
    PlanGroup group;
    group.name = "G";
    for (int i = 1; i <= 3; ++i) {
        PlanPerson person;
        person.personId = i;
        person.useNumber1 = true;
        person.number1 = "0170 100" + std::to_string(i);
        person.namePart1 = "Mitglied";
        person.namePart2 = std::to_string(i);
        group.persons.push_back(person);
    }
    plan.groups.push_back(group);
    plan.waitMs = 1000;
    plan.timeoutMs = 2000;
    plan.comPort = 1;
    return plan;
}

// The watch's options for the one fake modem.
ModemWatchOptions WatchOptions(const test::FakePhone& phone, std::uint32_t replyTimeoutMs) {
    ModemWatchOptions options;
    options.devices = [path = phone.SlavePath()] { return std::vector<std::string>{path}; };
    options.replyTimeoutMs = replyTimeoutMs;
    return options;
}

// A pagosend of its own with a plan for loop Nord, sending through the fake modem.
void Prepare(test::PagosendRunner& runner, const test::FakePhone& phone) {
    runner.WritePlanFile(PlanForThree("Nord"));
    runner.SetEnv("PAGORA_COM_DEVICE", phone.SlavePath());
}

TEST(ModemWatchLiveTest, ARunDuringTheWatchSendsEverySms) {
    test::FakePhone phone({.trickleDelay = 20ms});
    test::PagosendRunner runner;
    runner.WritePlanFile(PlanForThree("Nord"));
    runner.SetEnv("PAGORA_COM_DEVICE", phone.SlavePath());

    ModemGate gate;
    std::atomic<int> faults{0};
    ModemWatchOptions options;
    options.devices = [path = phone.SlavePath()] { return std::vector<std::string>{path}; };
    options.replyTimeoutMs = 1000;
    ModemWatch watch(options, gate, SystemModemWatchClock(),
                     {[&](const std::string&, const std::string&) { ++faults; }, {}, {}, {}});
    // The watch looks again and again, as if every look were due.
    std::atomic<bool> stop{false};
    std::thread looking([&] {
        while (!stop) {
            if (!watch.Look()) std::this_thread::sleep_for(20ms);
        }
    });
    ASSERT_TRUE(
        test::WaitUntil([&] { return phone.Received().find("AT+CREG?") != std::string::npos; }));

    // As the monitor's launcher: the alarm takes the ports, then the sender starts.
    gate.RunComing();
    ASSERT_TRUE(gate.AwaitPortsFree(10s));
    phone.SetTrickleDelay(0ms);
    const test::ProcessResult result = runner.Run({Scrambled("Nord")});
    gate.RunEnded();
    stop = true;
    looking.join();

    EXPECT_EQ(result.exitCode, kSenderAllConfirmed) << result.errorOutput;
    EXPECT_EQ(phone.Pdus().size(), 3u);
    EXPECT_EQ(result.errorOutput.find("belegt"), std::string::npos) << result.errorOutput;
    EXPECT_EQ(faults, 0);
}

TEST(ModemWatchLiveTest, ARunTheMonitorWasNotToldOfWaitsForTheLook) {
    // Slow answers keep the port in the watch's hands for seconds after the sender starts.
    test::FakePhone phone({.trickleDelay = 100ms});
    test::PagosendRunner runner;
    Prepare(runner, phone);

    ModemGate gate;
    ModemWatch watch(WatchOptions(phone, 5000), gate, SystemModemWatchClock(), {});
    std::atomic<bool> looked{false};
    std::thread looking([&] {
        looked = watch.Look();
        phone.SetTrickleDelay(0ms);
    });
    ASSERT_TRUE(
        test::WaitUntil([&] { return phone.Received().find("AT+CREG?") != std::string::npos; }));

    // As pagora-admin alarm: nobody tells the gate.
    const test::ProcessResult result = runner.Run({Scrambled("Nord")});
    looking.join();

    EXPECT_TRUE(looked);
    EXPECT_EQ(result.exitCode, kSenderAllConfirmed) << result.errorOutput;
    EXPECT_EQ(phone.Pdus().size(), 3u);
    EXPECT_EQ(result.errorOutput.find("belegt"), std::string::npos) << result.errorOutput;
}

// An alarm while the watch waits for an answer that comes 4 s late: the watch lets go at once,
// a modem that can abort the question has it aborted by the watch before the run opens the
// port, and the run, also on one that cannot, sends every SMS.
TEST(ModemWatchLiveTest, AnAlarmDuringALateAnswerSendsEverySms) {
    struct Case {
        const char* what;
        bool abortable;
    };
    for (const Case& c :
         {Case{"the modem aborts the question", true}, Case{"the modem answers it first", false}}) {
        SCOPED_TRACE(c.what);
        test::FakePhone phone(
            {.lateHoldsInput = !c.abortable, .lateCommand = "AT+CSQ", .lateBy = 4s});
        std::atomic<std::int64_t> firstPdu{0};
        phone.SetPduListener([&firstPdu](const std::string&) {
            std::int64_t none = 0;
            firstPdu.compare_exchange_strong(
                none, std::chrono::steady_clock::now().time_since_epoch().count());
        });
        test::PagosendRunner runner;
        Prepare(runner, phone);
        ModemGate gate;
        ModemWatch watch(WatchOptions(phone, 5000), gate, SystemModemWatchClock(), {});
        std::thread looking([&] { watch.Look(); });
        ASSERT_TRUE(
            test::WaitUntil([&] { return phone.Received().find("AT+CSQ") != std::string::npos; }));

        const auto alarm = std::chrono::steady_clock::now();
        gate.RunComing();
        ASSERT_TRUE(gate.AwaitPortsFree(ModemGate::kGiveWayLimit));
        const auto free = std::chrono::steady_clock::now();
        // Over before the sender starts, where the modem can end it.
        EXPECT_EQ(phone.AbortedCommands(), c.abortable ? 1 : 0);
        const test::ProcessResult result = runner.Run({Scrambled("Nord")});
        gate.RunEnded();
        looking.join();

        EXPECT_EQ(result.exitCode, kSenderAllConfirmed) << result.errorOutput;
        EXPECT_EQ(phone.Pdus().size(), 3u);
        const auto ms = [alarm](std::chrono::steady_clock::time_point at) {
            return static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(at - alarm).count());
        };
        std::printf("[ figure ] %s: ports free %lld ms, first PDU %lld ms after the alarm\n",
                    c.what, ms(free),
                    ms(std::chrono::steady_clock::time_point(
                        std::chrono::steady_clock::duration(firstPdu.load()))));
    }
}

// A SIM that refuses the PIN where the marker beside the programs cannot be written: the
// watch's looks and a run of pagosend enter it once between them (the marker went to the
// user's state directory), and the fault says that it will not be entered again.
TEST(ModemWatchLiveTest, ARefusedPinIsEnteredOnceAcrossLooksAndARun) {
    test::FakePhone phone({.simPin = "4711"});
    test::PagosendRunner runner;
    runner.WritePlanFile(PlanForThree("Nord"));
    const std::string directory = runner.Directory().string();
    std::filesystem::create_directory(directory + "/" + kSimPinRejectedFileName);
    test::ScratchDirectory state;
    test::ScratchDirectory secrets;
    secrets.Write("sim.pin", "1234\n");
    ::chmod(secrets.Path("sim.pin").c_str(), 0600);
    SystemSettings settings;
    settings.comDevices = {phone.SlavePath()};
    settings.simPinFile = secrets.Path("sim.pin");
    runner.SetEnv(kSenderSettingsVariable, FormatSystemSettings(settings));
    runner.SetEnv("XDG_STATE_HOME", state.Path());

    ModemGate gate;
    std::vector<std::string> faults;
    ModemWatchOptions options;
    options.devices = [path = phone.SlavePath()] { return std::vector<std::string>{path}; };
    options.replyTimeoutMs = 1000;
    options.simPinFile = settings.simPinFile;
    options.stateDirectory = directory;
    options.spareStateDirectory = state.Path() + "/pagora";
    ModemWatch watch(
        options, gate, SystemModemWatchClock(),
        {[&](const std::string&, const std::string& sentence) { faults.push_back(sentence); },
         {},
         {},
         {}});
    for (int look = 0; look < 3; ++look) EXPECT_TRUE(watch.Look());
    EXPECT_EQ(phone.ReceivedCount("AT+CPIN=\""), 1);
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(faults.front().find("die PIN wird nicht erneut eingegeben, bis die PIN-Datei"),
              std::string::npos)
        << faults.front();

    gate.RunComing();
    ASSERT_TRUE(gate.AwaitPortsFree(ModemGate::kGiveWayLimit));
    const test::ProcessResult result = runner.Run({Scrambled("Nord")});
    gate.RunEnded();

    EXPECT_EQ(phone.ReceivedCount("AT+CPIN=\""), 1) << result.errorOutput;
    ASSERT_EQ(runner.RunLogs().size(), 1u) << result.errorOutput;
    std::string log;
    for (const std::string& line : runner.RunLogTexts(runner.RunLogs().front())) log += line + "\n";
    EXPECT_NE(log.find("schon abgelehnt"), std::string::npos) << log;
}

}  // namespace
}  // namespace pagora
