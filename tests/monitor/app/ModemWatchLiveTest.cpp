// A real pagosend run while the modem watch keeps looking at the same modem: the run takes the
// port from the watch as the monitor's launcher does it, finds it free and sends every SMS; a run
// the monitor was not told of waits for the look to end.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/Scrambler.h"
#include "common/SenderProcess.h"
#include "monitor/app/ModemGate.h"
#include "monitor/app/ModemWatch.h"
#include "tests/sender/app/PagosendRunner.h"
#include "tests/support/FakePhone.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;

AlarmPlan PlanForThree(const std::string& loop) {
    AlarmPlan plan;
    plan.Loops.push_back({loop, {"G"}});
    PlanGroup group;
    group.Name = "G";
    for (int i = 1; i <= 3; ++i) {
        PlanPerson person;
        person.PersonId = i;
        person.UseNumber1 = true;
        person.Number1 = "0170 100" + std::to_string(i);
        person.NamePart1 = "Mitglied";
        person.NamePart2 = std::to_string(i);
        group.Persons.push_back(person);
    }
    plan.Groups.push_back(group);
    plan.WaitMs = 1000;
    plan.TimeoutMs = 2000;
    plan.ComPort = 1;
    return plan;
}

TEST(ModemWatchLiveTest, ARunDuringTheWatchSendsEverySms) {
    test::FakePhone phone({.TrickleDelay = 20ms});
    test::PagosendRunner runner;
    runner.WritePlanFile(PlanForThree("Nord"));
    runner.SetEnv("PAGORA_COM_DEVICE", phone.SlavePath());

    ModemGate gate;
    std::atomic<int> faults{0};
    ModemWatchOptions options;
    options.Devices = [path = phone.SlavePath()] { return std::vector<std::string>{path}; };
    options.ReplyTimeoutMs = 1000;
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

    EXPECT_EQ(result.ExitCode, kSenderAllConfirmed) << result.Stderr;
    EXPECT_EQ(phone.Pdus().size(), 3u);
    EXPECT_EQ(result.Stderr.find("belegt"), std::string::npos) << result.Stderr;
    EXPECT_EQ(faults, 0);
}

TEST(ModemWatchLiveTest, ARunTheMonitorWasNotToldOfWaitsForTheLook) {
    // Slow answers keep the port in the watch's hands for seconds after the sender starts.
    test::FakePhone phone({.TrickleDelay = 100ms});
    test::PagosendRunner runner;
    runner.WritePlanFile(PlanForThree("Nord"));
    runner.SetEnv("PAGORA_COM_DEVICE", phone.SlavePath());

    ModemGate gate;
    ModemWatchOptions options;
    options.Devices = [path = phone.SlavePath()] { return std::vector<std::string>{path}; };
    options.ReplyTimeoutMs = 5000;
    ModemWatch watch(options, gate, SystemModemWatchClock(), {});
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
    EXPECT_EQ(result.ExitCode, kSenderAllConfirmed) << result.Stderr;
    EXPECT_EQ(phone.Pdus().size(), 3u);
    EXPECT_EQ(result.Stderr.find("belegt"), std::string::npos) << result.Stderr;
}

}  // namespace
}  // namespace pagora
