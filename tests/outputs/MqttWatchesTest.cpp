// The monitor's watches on a real broker: a test alarm heard or missed under <prefix>/test, the
// input's level and the modems' last look in the retained status.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "outputs/MonitorOutputs.h"
#include "tests/outputs/BrokerFixture.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using test::Broker;
using test::Received;
using test::ScratchDirectory;
using test::Subscriber;
using test::WaitUntil;

// The port is the one setting that differs from test to test; the prefix has to match the
// "wache/#" the clients subscribe to.
OutputSettings LocalOutputs(int port) {
    OutputSettings settings;
    settings.mqtt.enabled = true;
    settings.mqtt.host = "127.0.0.1";
    settings.mqtt.port = port;
    settings.mqtt.topicPrefix = "wache";
    settings.mqtt.clientId = "wache-monitor";
    return settings;
}

// A broker, a client that hears everything under the prefix, and the monitor's outputs on it.
struct OnBroker {
    // The order matters: the broker needs the directory's path when it is built. Destruction runs
    // backwards, so outputs and subscriber go before the broker and the directory goes last.
    ScratchDirectory dir;
    Broker broker{dir.Path()};
    std::unique_ptr<Subscriber> subscriber;
    std::shared_ptr<AlarmOutputs> outputs;

    // Broker, subscriber, outputs, in this order. On false the broker's log helps to find the step
    // that failed, and subscriber or outputs may still be null.
    bool Ready() {
        if (!broker.Start()) return false;
        subscriber = std::make_unique<Subscriber>(broker.Port(), "wache/#", "watcher");
        // A message that is not retained is lost to a client whose subscription is not in place
        // yet, so the outputs are made after it.
        if (!WaitUntil([&] { return subscriber->Subscribed(); })) return false;
        outputs = MakeMonitorOutputs(LocalOutputs(broker.Port()), nullptr);
        return outputs != nullptr;
    }
};

TEST(MqttWatchesTest, TestAlarmsGoUnderTestAndTheInputLevelIntoTheStatus) {
    OnBroker rig;
    ASSERT_TRUE(rig.Ready()) << rig.broker.Log();
    Broker& broker = rig.broker;
    Subscriber& subscriber = *rig.subscriber;
    const std::shared_ptr<AlarmOutputs>& outputs = rig.outputs;

    const auto expected = std::chrono::system_clock::from_time_t(1797678000);  // 19.12.2026 11:00Z
    // Every field is filled in, to show what a complete event carries.
    TestAlarmOutcome heard;
    heard.loop = "Süd";
    heard.heard = true;
    heard.expected = expected;
    heard.heardAt = expected + std::chrono::minutes(3);
    // Chosen to show the rounding to one decimal: -17.96 goes out as -18.0.
    heard.levelDbfs = -17.96;
    heard.result = "20 von 20 SMS bestätigt";
    heard.sentence = "Probealarm der Schleife Süd um 12:03:00 gehört";
    outputs->TestAlarm(heard);
    // Without heardAt, levelDbfs and result, which is how an alarm that did not come is handed
    // over.
    TestAlarmOutcome missed;
    missed.loop = "Nord";
    missed.expected = expected;
    missed.sentence = "Probealarm der Schleife Nord ist ausgeblieben";
    outputs->TestAlarm(missed);

    // Both events go to the same topic, so each is picked by its loop and not by its place in the
    // order.
    const auto loopIs = [](const char* loop) {
        return [loop](const Received& message) { return message.Json().value("loop", "") == loop; };
    };
    const nlohmann::json first = subscriber.WaitFor("wache/test", loopIs("Süd")).Json();
    // Has to come before the reads below: after a time-out there is no object, and operator[] on a
    // const value requires that the key exists.
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["event"], "test_alarm");
    EXPECT_EQ(first["heard"], true);
    // Made with the same function as the event, so the test does not depend on the machine's time
    // zone.
    EXPECT_EQ(first["expected"], IsoLocalTime(expected));
    EXPECT_EQ(first["heard_at"], IsoLocalTime(*heard.heardAt));
    EXPECT_EQ(first["level_dbfs"], -18.0);
    EXPECT_EQ(first["result"], "20 von 20 SMS bestätigt");
    EXPECT_EQ(first["sentence"], heard.sentence);
    const nlohmann::json second = subscriber.WaitFor("wache/test", loopIs("Nord")).Json();
    ASSERT_TRUE(second.is_object());
    EXPECT_EQ(second["heard"], false);
    // The keys are there with null, not left out, so a reader finds the same fields in both kinds
    // of event.
    EXPECT_TRUE(second["heard_at"].is_null());
    EXPECT_TRUE(second["level_dbfs"].is_null());
    EXPECT_TRUE(second["result"].is_null());
    EXPECT_EQ(second["sentence"], missed.sentence);

    outputs->InputLevel({.state = "silent",
                         .levelDbfs = std::nullopt,
                         .peakDbfs = std::nullopt,
                         .clippedPercent = 0.0,
                         .minutes = 5});
    // Statuses without an input can come first on this topic; the condition passes over them.
    const Received status = subscriber.WaitFor(
        "wache/status", [](const Received& message) { return message.Json().contains("input"); });
    ASSERT_EQ(status.topic, "wache/status");
    const nlohmann::json input = status.Json()["input"];
    // The test alarm last judged stands in the status too.
    EXPECT_EQ(
        status.Json()["last_test_alarm"],
        (nlohmann::json{{"loop", "Nord"}, {"heard", false}, {"expected", IsoLocalTime(expected)}}));
    EXPECT_EQ(input["state"], "silent");
    EXPECT_TRUE(input["level_dbfs"].is_null());
    EXPECT_EQ(input["minutes"], 5);

    // Retained: a client that comes later still reads the level.
    outputs->InputLevel({.state = "ok",
                         .levelDbfs = -31.04,
                         .peakDbfs = -12.0,
                         .clippedPercent = 0.0,
                         .minutes = 5});
    // Once this status has come back, the broker has taken it. A client connecting earlier could
    // still be given the "silent" one.
    ASSERT_FALSE(subscriber
                     .WaitFor("wache/status",
                              [](const Received& message) {
                                  const nlohmann::json body = message.Json();
                                  return body.contains("input") &&
                                         body["input"].value("state", "") == "ok";
                              })
                     .topic.empty());
    // This client subscribes after the last publication, so what it reads is the copy the broker
    // kept.
    Subscriber later(broker.Port(), "wache/status", "later");
    const Received retained = later.WaitFor("wache/status");
    // The broker sets this flag when it hands a kept message to a new subscription.
    EXPECT_TRUE(retained.retained);
    // Rounded to one decimal again: -31.04 becomes -31.0.
    EXPECT_EQ(retained.Json()["input"]["level_dbfs"], -31.0);
    EXPECT_EQ(retained.Json()["input"]["peak_dbfs"], -12.0);

    // One modem with every value and one that gave no answer, to show both shapes of an entry.
    ModemStatus weak;
    weak.device = "/dev/ttyUSB0";
    weak.answered = true;
    weak.registered = true;
    weak.operatorName = "Telekom.de";
    weak.signalDbm = -107;
    weak.checkedAt = expected;
    weak.roundTrip = std::chrono::milliseconds(8400);
    // Two hours before the check, so that swapping the two times in the status would be noticed.
    weak.roundTripAt = expected - std::chrono::hours(2);
    ModemStatus silent;
    silent.device = "/dev/ttyUSB1";
    silent.checkedAt = expected;
    outputs->ModemState({weak, silent});
    // The first status with modems is enough, because ModemState is called once in this test.
    const Received withModems = subscriber.WaitFor(
        "wache/status", [](const Received& message) { return message.Json().contains("modems"); });
    const nlohmann::json modems = withModems.Json()["modems"];
    ASSERT_EQ(modems.size(), 2u) << modems.dump();
    // Compares the whole object, so a key too many fails as well as a missing one.
    EXPECT_EQ(modems[0], (nlohmann::json{{"device", "/dev/ttyUSB0"},
                                         {"answered", true},
                                         {"registered", true},
                                         {"operator", "Telekom.de"},
                                         {"signal_dbm", -107},
                                         {"checked_at", IsoLocalTime(expected)},
                                         {"round_trip_ms", 8400},
                                         {"round_trip_at", IsoLocalTime(weak.roundTripAt)}}));
    EXPECT_EQ(modems[1]["answered"], false);
    EXPECT_TRUE(modems[1]["operator"].is_null());
    EXPECT_TRUE(modems[1]["signal_dbm"].is_null());
    // Unlike operator and signal, the round trip is left out altogether when there was none.
    EXPECT_FALSE(modems[1].contains("round_trip_ms"));
    // The level stays beside the modems.
    EXPECT_EQ(withModems.Json()["input"]["state"], "ok");
}

// Open faults stand in the retained status until their cause goes away; then a "cleared"
// event follows under <prefix>/fault and the list lets go of them. The input's state stands
// beside the capture's.
TEST(MqttWatchesTest, OpenFaultsStayInTheStatusUntilTheyClear) {
    OnBroker rig;
    ASSERT_TRUE(rig.Ready()) << rig.broker.Log();
    AlarmOutputs& outputs = *rig.outputs;
    // The first status a client subscribed from now on sees with so many open faults, the
    // last of them `subject`'s.
    const auto statusWith = [&](const Subscriber& client, std::size_t faults,
                                const std::string& subject) {
        // The client is a parameter because one that has been listening for longer may already
        // hold an older status that fits.
        return client.WaitFor("wache/status", [faults, subject](const Received& message) {
            const nlohmann::json body = message.Json();
            // The count must be at least 1: back() on an empty array is undefined. The size is
            // compared first, so an empty list does not get that far.
            return body.contains("faults") && body["faults"].size() == faults &&
                   body["faults"].back().value("subject", "") == subject;
        });
    };
    // Another subject's fault stays open throughout.
    outputs.Fault("modem", "/dev/ttyUSB1", "Modem 2 (/dev/ttyUSB1) antwortet nicht.");
    // Waits until this fault is in the status, so that it stands first in the list in every round
    // below.
    ASSERT_FALSE(statusWith(*rig.subscriber, 1, "/dev/ttyUSB1").topic.empty());

    // A run that started, ended and returned 0; together with the empty last argument of
    // SenderEnded it counts as all confirmed.
    SenderRun confirmed;
    confirmed.started = confirmed.finished = true;
    confirmed.exitCode = 0;
    struct Case {
        const char* name;
        const char* kind;
        const char* subject;
        const char* sentence;
        // Each row ends its fault in its own way: an explicit clearing, a Fault call with good
        // news, a confirmed run or a heard test alarm. The lambdas refer to outputs, confirmed and
        // heard, which have to outlive the table.
        std::function<void()> clear;
        const char* clearedSentence;
    };
    TestAlarmOutcome heard;
    heard.loop = "Nord";
    heard.heard = true;
    // The umlaut is written as its two UTF-8 bytes. A hex escape swallows any hex digits that
    // follow, so before a letter from a to f the literal would have to be split.
    heard.sentence = "Probealarm der Schleife Nord um 12:03:00 geh\xC3\xB6rt";
    const Case cases[] = {
        {"silence, until sound returns", "capture", "default",
         "Der Eingang vom Ger\xC3\xA4t 'default' liefert seit 10 Minuten nur digitale Stille",
         [&] {
             outputs.FaultCleared("capture", "default",
                                  "Eingang vom Ger\xC3\xA4t 'default' wieder in Ordnung");
         },
         "Eingang vom Ger\xC3\xA4t 'default' wieder in Ordnung"},
        {"an outage, until the all-clear said like a fault", "capture", "hw:1",
         "Die Aufnahme vom Ger\xC3\xA4t 'hw:1' ist seit 60 Sekunden ausgefallen",
         [&] {
             outputs.Fault("capture", "hw:1",
                           "Die Aufnahme vom Ger\xC3\xA4t 'hw:1' l\xC3\xA4uft wieder; Alarme "
                           "werden wieder erkannt.");
         },
         "Die Aufnahme vom Ger\xC3\xA4t 'hw:1' l\xC3\xA4uft wieder; Alarme werden wieder erkannt."},
        {"unconfirmed SMS, until a run confirms all", "sms", "Nord",
         "Nicht alle SMS best\xC3\xA4tigt", [&] { outputs.SenderEnded(7, "Nord", confirmed, ""); },
         "Schleife 'Nord': alle SMS best\xC3\xA4tigt."},
        {"a missed test alarm, until the next is heard", "test-alarm", "Nord",
         "Probealarm der Schleife Nord ist ausgeblieben", [&] { outputs.TestAlarm(heard); },
         "Probealarm der Schleife Nord um 12:03:00 geh\xC3\xB6rt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each round. It has to be subscribed before the fault is raised, and it
        // goes at the end of the round, which frees its id for the next.
        const Subscriber before(rig.broker.Port(), "wache/status", "before");
        ASSERT_TRUE(WaitUntil([&] { return before.Subscribed(); }));
        outputs.Fault(c.kind, c.subject, c.sentence);
        // Two faults: the modem's, which stays, and the one this round has just raised.
        const nlohmann::json open = statusWith(before, 2, c.subject).Json()["faults"];
        ASSERT_EQ(open.size(), 2u) << open.dump();
        // The older fault keeps the first place and the new one is added behind it.
        EXPECT_EQ(open[0]["subject"], "/dev/ttyUSB1");
        EXPECT_EQ(open[1]["kind"], c.kind);
        EXPECT_EQ(open[1]["subject"], c.subject);
        EXPECT_EQ(open[1]["sentence"], c.sentence);
        EXPECT_TRUE(open[1]["since"].is_string());
        // Retained: a client that comes now reads the open faults.
        const Subscriber later(rig.broker.Port(), "wache/status", "later");
        // The whole list is compared, so the kept copy has to agree in the start times too.
        EXPECT_EQ(later.WaitFor("wache/status").Json()["faults"], open);

        c.clear();
        // This subscriber has heard the earlier rounds as well, so kind and subject are both
        // needed: two rows share the kind "capture" and two share the subject "Nord".
        const nlohmann::json cleared =
            rig.subscriber
                ->WaitFor("wache/fault",
                          [&](const Received& message) {
                              const nlohmann::json body = message.Json();
                              return body.value("event", "") == "cleared" &&
                                     body.value("kind", "") == c.kind &&
                                     body.value("subject", "") == c.subject;
                          })
                .Json();
        ASSERT_TRUE(cleared.is_object());
        EXPECT_EQ(cleared["kind"], c.kind);
        // For the SMS row this text is not in the call: SenderEnded gets the loop and the run, and
        // the sentence is made from them.
        EXPECT_EQ(cleared["sentence"], c.clearedSentence);
        // The event names the fault it ends by the sentence that opened it, and the next check
        // wants the same start time.
        EXPECT_EQ(cleared["fault"], c.sentence);
        EXPECT_EQ(cleared["since"], open[1]["since"]);
        // The client from the start of the round will not do: it was given a status with one fault
        // on subscribing, before the new fault was raised, and that one would fit here.
        const Subscriber after(rig.broker.Port(), "wache/status", "after");
        const nlohmann::json left = statusWith(after, 1, "/dev/ttyUSB1").Json()["faults"];
        ASSERT_EQ(left.size(), 1u);
        // The modem's fault has to be the one left; clearing must not take another subject's fault
        // along.
        EXPECT_EQ(left[0]["subject"], "/dev/ttyUSB1");
    }

    // The levels are not set, as there is nothing to measure in silence.
    InputLevelStatus silence;
    silence.state = "silent";
    silence.minutes = 5;
    outputs.InputLevel(silence);
    const Received silent = rig.subscriber->WaitFor(
        "wache/status", [](const Received& message) { return message.Json().contains("input"); });
    // The capture faults from the table have been cleared, so the capture counts as listening
    // although its input is silent: the two states are kept apart.
    EXPECT_EQ(silent.Json()["capture"],
              (nlohmann::json{{"state", "listening"}, {"input", "silent"}}));
}

}  // namespace
}  // namespace pagora
