// Two receivers, one brigade: two installations (each its own folder, phone and monitor) hear the
// same radio on one sound server and report to one broker; the second is the standby with the
// primary's topic prefix. One played alarm must give one sender run while the primary does its
// job, and the standby's run as soon as the primary cannot: killed, its phone silent, or no
// broker to tell.

#include <gtest/gtest.h>

#include <memory>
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

enum class Broker { Running, StoppedBeforeTheAlarm, NeverThere };

struct Case {
    const char* name;
    Broker broker;
    std::vector<std::string> primaryPhone = {};  // fake phone options
    bool primaryKilled = false;
    std::size_t primarySms = 0;
    std::size_t standbySms = 0;
    std::string standbyDecision;  // the standby's final journal line for the alarm
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A field of a message's JSON object; empty when there is none.
std::string Field(const Received& message, const std::string& name) {
    const auto body = message.Json();
    return body.is_object() ? body.value(name, "") : "";
}

const std::string kDecision = "Zweitempfänger: Schleife Süd: ";

const Case kCases[] = {
    {.name = "BothHealthy",
     .broker = Broker::Running,
     .primarySms = 1,
     .standbySms = 0,
     .standbyDecision =
         kDecision + "kein eigener Versand, der Hauptempfänger hat alle SMS bestätigt"},
    {.name = "PrimaryKilled",
     .broker = Broker::Running,
     .primaryKilled = true,
     .primarySms = 0,
     .standbySms = 1,
     .standbyDecision = kDecision + "eigener Versand startet, der Hauptempfänger ist offline"},
    {.name = "PrimaryPhoneSilent",
     .broker = Broker::Running,
     .primaryPhone = {"--reply", "silent"},
     .primarySms = 0,
     .standbySms = 1,
     .standbyDecision =
         kDecision + "eigener Versand startet, der Hauptempfänger meldet unbestätigte SMS"},
    {.name = "BrokerStopped",
     .broker = Broker::StoppedBeforeTheAlarm,
     .primarySms = 1,
     .standbySms = 1,
     .standbyDecision = kDecision + "eigener Versand startet, keine Verbindung zum Broker"},
    {.name = "NoBrokerAtAll",
     .broker = Broker::NeverThere,
     .primarySms = 1,
     .standbySms = 1,
     .standbyDecision = kDecision + "eigener Versand startet, keine Verbindung zum Broker"},
};

class StandbyReceiver : public ::testing::TestWithParam<Case> {};

TEST_P(StandbyReceiver, OneAlarmGivesTheSenderRunsOfTheTable) {
    const Case& c = GetParam();
    test::ScratchDirectory brokerDir;
    test::Broker broker(brokerDir.Path());
    std::unique_ptr<test::Subscriber> watcher;
    if (c.broker != Broker::NeverThere) {
        ASSERT_TRUE(broker.Start()) << broker.Log();
        watcher = std::make_unique<test::Subscriber>(broker.Port(), "#", "watcher");
        ASSERT_TRUE(WaitUntil([&] { return watcher->Subscribed(); }));
    }

    SystemRig primary;
    ASSERT_TRUE(primary.StartSoundServer());
    ASSERT_TRUE(
        primary.Configure(test::ChainConfiguration() + test::MqttTable(broker.Port(), "wache1")));
    ASSERT_TRUE(primary.StartPhone(c.primaryPhone));
    SystemRig standby;
    standby.ShareSoundServer(primary);
    ASSERT_TRUE(
        standby.Configure(test::ChainConfiguration() +
                          test::MqttTable(broker.Port(), "wache2",
                                          "role = \"standby\"\nprimary_prefix = \"wache1\"\n")));
    ASSERT_TRUE(standby.StartPhone());
    // A lone modem that does not answer is tried again until shortly before the run's limit:
    // a short one keeps the primary's silent run from holding up the standby for minutes. The
    // sender keeps a tenth of it to end in good order, which a loaded machine needs (4 s).
    ASSERT_TRUE(primary.StartMonitor({{"PAGORA_RUN_LIMIT_MS", "40000"}}));
    ASSERT_TRUE(standby.StartMonitor());

    const std::string connected = "MQTT: Verbunden mit dem Broker";
    if (c.broker != Broker::NeverThere) {
        ASSERT_TRUE(WaitUntil(
            [&] { return primary.JournalHas(connected) && standby.JournalHas(connected); }, 30s))
            << primary.MonitorErrors() << standby.MonitorErrors();
    }
    if (c.primaryKilled) {
        primary.Monitor().Kill();
        const Received offline = watcher->WaitFor("wache1/status", [](const Received& message) {
            return Field(message, "state") == "offline";
        });
        ASSERT_EQ(offline.topic, "wache1/status") << broker.Log();
    }
    if (c.broker == Broker::StoppedBeforeTheAlarm) {
        broker.Stop();
        ASSERT_TRUE(WaitUntil(
            [&] {
                return standby.JournalHas("MQTT: Verbindung zum Broker 127.0.0.1:" +
                                          std::to_string(broker.Port()) + " verloren");
            },
            30s))
            << standby.MonitorErrors();
    }

    ASSERT_TRUE(primary.PlayAlarm("Süd"));
    // The standby's decision is final once it starts its sender or leaves the alarm to the
    // primary; a silent phone keeps the primary's run going for a while before it says so.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return standby.JournalHas(kDecision + "eigener Versand startet") ||
                   standby.JournalHas(kDecision + "kein eigener Versand");
        },
        120s))
        << standby.MonitorErrors() << primary.MonitorErrors();
    EXPECT_TRUE(standby.JournalHas(c.standbyDecision)) << standby.MonitorErrors();

    // The runs the table expects have ended before the phones are counted; the standby's
    // decision is final, so no other run can follow.
    const std::string started = "Sender für Schleife 'Süd' gestartet";
    const std::string ended = "Sender für Schleife 'Süd' beendet mit Code ";
    const bool primaryRuns = !c.primaryKilled;
    const bool standbyRuns = c.standbySms > 0;
    for (const auto& [rig, runs] : {std::pair{&primary, primaryRuns}, {&standby, standbyRuns}}) {
        if (runs) {
            EXPECT_TRUE(WaitUntil([&] { return rig->JournalHas(ended); }, 120s))
                << rig->MonitorErrors();
        }
    }
    EXPECT_EQ(primary.Pdus().size(), c.primarySms) << primary.MonitorErrors();
    EXPECT_EQ(standby.Pdus().size(), c.standbySms) << standby.MonitorErrors();
    // A run at the primary that did not send, ended unconfirmed; the standby's runs all went well.
    EXPECT_EQ(primary.RunLogs().size(), primaryRuns ? 1u : 0u);
    if (primaryRuns) {
        EXPECT_TRUE(primary.JournalHas(ended + (c.primarySms > 0 ? "0" : "3")))
            << primary.MonitorErrors();
    }
    EXPECT_EQ(standby.RunLogs().size(), c.standbySms);
    EXPECT_EQ(standby.JournalHas(started), standbyRuns) << standby.MonitorErrors();
    if (standbyRuns) {
        EXPECT_TRUE(standby.JournalHas(ended + "0")) << standby.MonitorErrors();
    }
    // With the broker there, the standby publishes the alarm like any monitor.
    if (c.broker == Broker::Running) {
        EXPECT_EQ(Field(watcher->WaitFor("wache2/alarm"), "loop"), "Süd");
    }
}

INSTANTIATE_TEST_SUITE_P(TwoReceivers, StandbyReceiver, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pagora
