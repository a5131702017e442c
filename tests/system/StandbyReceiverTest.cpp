// Two receivers, one brigade: two installations (each its own folder, phone and monitor) hear the
// same radio on one sound server and report to one broker; the second is the standby with the
// primary's topic prefix. One played alarm must give one sender run while the primary does its
// job, and the standby's run as soon as the primary cannot: killed, its phone silent (while the
// primary's run still goes on), or no broker to tell. A copy of the standby's own alarm on the
// primary's topic holds nothing up.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <iostream>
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
    // The standby's final journal line for the alarm: one of these.
    std::vector<std::string> standbyDecisions = {};
    bool signedEvents = false;  // both receivers share one hmac_key_file
    // The primary's run limit: the standby is to send while a silent run still goes on.
    std::string primaryLimitMs = "40000";
    bool standbyBeforePrimaryEnds = false;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A field of a message's JSON object; empty when there is none.
std::string Field(const Received& message, const std::string& name) {
    const auto body = message.Json();
    return body.is_object() ? body.value(name, "") : "";
}

const std::string kDecision = "Zweitempfänger: Schleife Süd: ";
const std::string kSkipped =
    kDecision + "kein eigener Versand, der Hauptempfänger hat alle SMS bestätigt";

const Case kCases[] = {
    {.name = "BothHealthy",
     .broker = Broker::Running,
     .primarySms = 1,
     .standbySms = 0,
     .standbyDecisions = {kSkipped}},
    {.name = "BothHealthySigned",
     .broker = Broker::Running,
     .primarySms = 1,
     .standbySms = 0,
     .standbyDecisions = {kSkipped},
     .signedEvents = true},
    {.name = "PrimaryKilled",
     .broker = Broker::Running,
     .primaryKilled = true,
     .primarySms = 0,
     .standbySms = 1,
     .standbyDecisions = {kDecision + "eigener Versand startet, der Hauptempfänger ist offline"}},
    // Whichever the primary misses first: its modem's fault, or an SMS within 30 s.
    {.name = "PrimaryPhoneSilent",
     .broker = Broker::Running,
     .primaryPhone = {"--reply", "silent"},
     .primarySms = 0,
     .standbySms = 1,
     .standbyDecisions = {kDecision + "eigener Versand startet, der Hauptempfänger hat binnen "
                                      "30 s nach dem Start seines Senders keine SMS bestätigt",
                          kDecision + "eigener Versand startet, der Hauptempfänger meldet eine "
                                      "Störung seines Senders"},
     .signedEvents = true,
     .primaryLimitMs = "50000",
     .standbyBeforePrimaryEnds = true},
    {.name = "BrokerStopped",
     .broker = Broker::StoppedBeforeTheAlarm,
     .primarySms = 1,
     .standbySms = 1,
     .standbyDecisions = {kDecision + "eigener Versand startet, keine Verbindung zum Broker"}},
    {.name = "NoBrokerAtAll",
     .broker = Broker::NeverThere,
     .primarySms = 1,
     .standbySms = 1,
     .standbyDecisions = {kDecision + "eigener Versand startet, keine Verbindung zum Broker"}},
};

// One key file for both receivers, as the guide tells (0600, first line the key).
std::string KeyLine(const SystemRig& rig) {
    rig.Write("pagora-hmac.key", "k7Q2m9Zt4Rw8Yp3Lx6Vb1Nc5\n");
    ::chmod(rig.Path("pagora-hmac.key").c_str(), 0600);
    return "hmac_key_file = \"" + rig.Path("pagora-hmac.key") + "\"\n";
}

// Whether one of the lines stands in the journal.
bool JournalHasAny(const SystemRig& rig, const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return rig.JournalHas(line); });
}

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
    SystemRig standby;
    standby.ShareSoundServer(primary);
    const std::string primaryKey = c.signedEvents ? KeyLine(primary) : "";
    const std::string standbyKey = c.signedEvents ? KeyLine(standby) : "";
    ASSERT_TRUE(primary.Configure(test::ChainConfiguration() +
                                  test::MqttTable(broker.Port(), "wache1", primaryKey)));
    ASSERT_TRUE(primary.StartPhone(c.primaryPhone));
    ASSERT_TRUE(standby.Configure(
        test::ChainConfiguration() +
        test::MqttTable(broker.Port(), "wache2",
                        "role = \"standby\"\nprimary_prefix = \"wache1\"\n" + standbyKey)));
    ASSERT_TRUE(standby.StartPhone());
    // A lone modem that does not answer is tried again until shortly before the run's limit:
    // a short one keeps the primary's silent run from holding up the test for minutes. The
    // sender keeps a tenth of it to end in good order, which a loaded machine needs (4 s).
    // Two receivers on one machine need two host names: a standby never takes an event with
    // its own for the primary's.
    ASSERT_TRUE(primary.StartMonitor(
        {{"PAGORA_RUN_LIMIT_MS", c.primaryLimitMs}, {"PAGORA_HOST_NAME", "haupt"}}));
    ASSERT_TRUE(standby.StartMonitor({{"PAGORA_HOST_NAME", "reserve"}}));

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

    ASSERT_TRUE(primary.MakeAlarm("Süd"));
    const auto played = std::chrono::steady_clock::now();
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
    EXPECT_TRUE(JournalHasAny(standby, c.standbyDecisions)) << standby.MonitorErrors();
    if (c.standbyBeforePrimaryEnds) {
        // A dead modem at the primary is not waited out: the standby's SMS is there while the
        // primary's run still goes on.
        ASSERT_TRUE(WaitUntil([&] { return !standby.Pdus().empty(); }, 120s))
            << standby.MonitorErrors();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - played).count();
        EXPECT_FALSE(primary.JournalHas("Sender für Schleife 'Süd' beendet"))
            << primary.MonitorErrors();
        for (const std::string& line : c.standbyDecisions) {
            if (standby.JournalHas(line)) std::cout << line << "\n";
        }
        std::cout << "standby's first SMS " << seconds << " s after the alarm began to play\n";
        RecordProperty("standby_first_sms_seconds", std::to_string(seconds));
    }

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

// Publishes one message (QoS 1, not retained) as a client of its own, as anyone with a login
// of the broker can; true once the broker acknowledged it.
bool Publish(int port, const std::string& topic, const std::string& payload) {
    int acknowledged = 0;
    mosquitto* client = mosquitto_new("forger", true, &acknowledged);
    if (client == nullptr) return false;
    mosquitto_publish_callback_set(
        client, [](mosquitto*, void* count, int) { ++*static_cast<int*>(count); });
    bool sent = mosquitto_connect(client, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
                mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                  payload.data(), 1, false) == MOSQ_ERR_SUCCESS;
    sent = sent && WaitUntil([&] {
               mosquitto_loop(client, 50, 1);
               return acknowledged == 1;
           });
    mosquitto_disconnect(client);
    mosquitto_destroy(client);
    return sent;
}

// A client copies the standby's own alarm event onto the primary's topic the moment it appears,
// with a run start and a confirmed SMS for it. Taken for the primary's, it would keep the
// standby quiet for the length of a run nobody makes; it is not: the primary (absent here) did
// not report the alarm, and the standby sends after its 10 s.
TEST(StandbyReceiverForgery, ACopyOfItsOwnAlarmOnThePrimarysTopicHoldsNothingUp) {
    test::ScratchDirectory brokerDir;
    test::Broker broker(brokerDir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    test::Subscriber watcher(broker.Port(), "#", "watcher");
    ASSERT_TRUE(WaitUntil([&] { return watcher.Subscribed(); }));
    SystemRig standby;
    ASSERT_TRUE(standby.StartSoundServer());
    ASSERT_TRUE(
        standby.Configure(test::ChainConfiguration() +
                          test::MqttTable(broker.Port(), "wache2",
                                          "role = \"standby\"\nprimary_prefix = \"wache1\"\n")));
    ASSERT_TRUE(standby.StartPhone());
    ASSERT_TRUE(standby.StartMonitor({{"PAGORA_HOST_NAME", "reserve"}}));
    ASSERT_TRUE(
        WaitUntil([&] { return standby.JournalHas("MQTT: Verbunden mit dem Broker"); }, 30s))
        << standby.MonitorErrors();

    ASSERT_TRUE(standby.PlayAlarm("Süd"));
    const Received own = watcher.WaitFor("wache2/alarm");
    ASSERT_EQ(own.topic, "wache2/alarm") << standby.MonitorErrors();
    const std::string id = Field(own, "alarm_id");
    ASSERT_FALSE(id.empty()) << own.payload;
    ASSERT_TRUE(Publish(broker.Port(), "wache1/alarm", own.payload));
    ASSERT_TRUE(Publish(
        broker.Port(), "wache1/progress",
        R"({"event":"progress","phase":"started","alarm_id":")" + id + R"(","limit_ms":300000})"));
    ASSERT_TRUE(Publish(broker.Port(), "wache1/progress",
                        R"({"event":"progress","phase":"confirmed","alarm_id":")" + id +
                            R"(","confirmed":1,"due":1})"));

    ASSERT_TRUE(
        WaitUntil([&] { return standby.JournalHas(kDecision + "eigener Versand startet"); }, 60s))
        << standby.MonitorErrors();
    EXPECT_TRUE(standby.JournalHas(kDecision + "eigener Versand startet, der Hauptempfänger hat "
                                               "sie nicht binnen 10 s gemeldet"))
        << standby.MonitorErrors();
    EXPECT_TRUE(standby.JournalHas("trägt den eigenen Rechnernamen oder die eigene Alarmkennung"))
        << standby.MonitorErrors();
    EXPECT_TRUE(WaitUntil([&] { return standby.Pdus().size() == 1; }, 60s))
        << standby.MonitorErrors();
    EXPECT_TRUE(WaitUntil(
        [&] { return standby.JournalHas("Sender für Schleife 'Süd' beendet mit Code 0"); }, 60s))
        << standby.MonitorErrors();
}

}  // namespace
}  // namespace pagora
