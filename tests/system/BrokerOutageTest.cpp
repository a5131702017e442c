// The broker goes away for half a minute under a listening monitor. The alarms raised meanwhile
// wait in the monitor's queue and all arrive once the broker is back; their SMS do not wait for
// it: both runs end, confirmed by the phone, while the broker is still down. (How fast the SMS
// go out with the broker up, down or not configured is measured by bench/alarm_to_sms.sh.)

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/outputs/BrokerFixture.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/system/SystemRig.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using test::Received;
using test::SystemRig;
using test::WaitUntil;

std::vector<std::string> LoopsOn(const test::Subscriber& watcher, const std::string& topic) {
    std::vector<std::string> loops;
    for (const Received& message : watcher.On(topic)) {
        const auto body = message.Json();
        loops.push_back(body.is_object() ? body.value("loop", "?")
                                         : "unreadable: " + message.payload);
    }
    return loops;
}

TEST(BrokerOutage, AlarmsDuringTheOutageArriveLaterAndTheirSmsGoOutWithoutWaiting) {
    test::ScratchDirectory brokerDir;
    // Persistence keeps the watcher's session across the restart: what the monitor delivers
    // before the watcher is back waits for it in the broker.
    test::Broker broker(brokerDir.Path(),
                        "persistence true\npersistence_location " + brokerDir.Path() + "/\n");
    ASSERT_TRUE(broker.Start()) << broker.Log();
    test::Subscriber watcher(broker.Port(), "wache/#", "watcher", false);
    ASSERT_TRUE(WaitUntil([&] { return watcher.Subscribed(); }));

    SystemRig rig;
    ASSERT_TRUE(rig.StartSoundServer());
    ASSERT_TRUE(
        rig.Configure(test::ChainConfiguration() + test::MqttTable(broker.Port(), "wache")));
    ASSERT_TRUE(rig.StartPhone());
    ASSERT_TRUE(rig.StartMonitor());
    ASSERT_TRUE(WaitUntil([&] { return rig.JournalHas("MQTT: Verbunden mit dem Broker"); }, 30s))
        << rig.MonitorErrors();
    ASSERT_TRUE(rig.MakeAlarm("Nord"));
    ASSERT_TRUE(rig.MakeAlarm("Süd"));

    broker.Stop();
    const auto outageStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return rig.JournalHas("MQTT: Verbindung zum Broker 127.0.0.1:" +
                                  std::to_string(broker.Port()) + " verloren");
        },
        30s))
        << rig.MonitorErrors();

    ASSERT_TRUE(rig.PlayAlarm("Süd"));
    ASSERT_TRUE(rig.PlayAlarm("Nord"));
    // Both runs end while the broker is still down: a launcher held up by the broker would keep
    // its run from ending until the restart below.
    const bool runsEnded = WaitUntil(
        [&] {
            return rig.JournalHas("Sender für Schleife 'Süd' beendet") &&
                   rig.JournalHas("Sender für Schleife 'Nord' beendet");
        },
        120s);
    ASSERT_TRUE(runsEnded) << rig.MonitorErrors();
    EXPECT_TRUE(rig.JournalHas("Sender für Schleife 'Süd' beendet mit Code 0"))
        << rig.MonitorErrors();
    EXPECT_TRUE(rig.JournalHas("Sender für Schleife 'Nord' beendet mit Code 0"))
        << rig.MonitorErrors();
    const std::vector<std::string> pdus = rig.Pdus();
    ASSERT_EQ(pdus.size(), 3u) << "Süd alarms one person, Nord two";
    EXPECT_NE(pdus[0].find(test::DestinationField("491702222222")), std::string::npos) << pdus[0];

    // Half a minute of outage in all, then the broker is back at the same port.
    EXPECT_FALSE(WaitUntil([&] { return !rig.Monitor().Running(); },
                           std::chrono::duration_cast<std::chrono::milliseconds>(
                               outageStart + 30s - std::chrono::steady_clock::now())))
        << rig.MonitorErrors();
    ASSERT_TRUE(broker.Start()) << broker.Log();

    // The reconnect pause has grown during the outage (at most 30 s).
    const auto both = [](const test::Subscriber& w, const std::string& topic) {
        return [&w, topic] {
            const auto loops = LoopsOn(w, topic);
            return std::count(loops.begin(), loops.end(), "Nord") > 0 &&
                   std::count(loops.begin(), loops.end(), "Süd") > 0;
        };
    };
    EXPECT_TRUE(WaitUntil(both(watcher, "wache/alarm"), 90s))
        << rig.MonitorErrors() << broker.Log();
    EXPECT_EQ(LoopsOn(watcher, "wache/alarm"), (std::vector<std::string>{"Süd", "Nord"}))
        << "each alarm once, in order";
    EXPECT_TRUE(WaitUntil(both(watcher, "wache/run"), 30s)) << rig.MonitorErrors();
    for (const Received& run : watcher.On("wache/run")) {
        EXPECT_EQ(run.Json()["exit_code"], 0) << run.payload;
    }
    EXPECT_FALSE(rig.JournalHas("verworfen")) << "nothing dropped: " << rig.MonitorErrors();
    EXPECT_TRUE(rig.Monitor().Running()) << rig.MonitorErrors();
}

}  // namespace
}  // namespace pagora
