// The monitor's watches on a real broker: a test alarm heard or missed under <prefix>/test, the
// input's level and the modems' last look in the retained status.

#include <gtest/gtest.h>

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

// Only the MQTT part is set; the other outputs keep their defaults. The prefix decides the topics
// the test waits on, such as "wache/test" and "wache/status".
OutputSettings LocalOutputs(int port) {
    OutputSettings settings;
    settings.mqtt.enabled = true;
    settings.mqtt.host = "127.0.0.1";
    settings.mqtt.port = port;
    settings.mqtt.topicPrefix = "wache";
    settings.mqtt.clientId = "wache-monitor";
    return settings;
}

// Follows one set of outputs through a sequence: two judged test alarms, two input levels, then
// the modems. Test alarms are events of their own, while levels and modems are merged into the one
// status, so later steps also check that earlier parts are still in it.
TEST(MqttWatchesTest, TestAlarmsGoUnderTestAndTheInputLevelIntoTheStatus) {
    ScratchDirectory dir;
    Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    Subscriber subscriber(broker.Port(), "wache/#", "watcher");
    // The subscription has to stand before the first event goes out, or it could be missed.
    ASSERT_TRUE(WaitUntil([&] { return subscriber.Subscribed(); }));
    const std::shared_ptr<AlarmOutputs> outputs =
        MakeMonitorOutputs(LocalOutputs(broker.Port()), nullptr);
    ASSERT_NE(outputs, nullptr);

    // A fixed instant keeps the values consistent: three minutes later is 11:03 UTC, which is the
    // 12:03 of German winter time in the sentence below.
    const auto expected = std::chrono::system_clock::from_time_t(1797678000);  // 19.12.2026 11:00Z
    TestAlarmOutcome heard;
    heard.loop = "Süd";
    heard.heard = true;
    heard.expected = expected;
    heard.heardAt = expected + std::chrono::minutes(3);
    heard.levelDbfs = -17.96;
    heard.result = "20 von 20 SMS bestätigt";
    heard.sentence = "Probealarm der Schleife Süd um 12:03:00 gehört";
    outputs->TestAlarm(heard);
    // heardAt, levelDbfs and result stay unset, which is what has to arrive as null.
    TestAlarmOutcome missed;
    missed.loop = "Nord";
    missed.expected = expected;
    missed.sentence = "Probealarm der Schleife Nord ist ausgeblieben";
    outputs->TestAlarm(missed);

    // Both events use the same topic, so they are told apart by their loop.
    const auto loopIs = [](const char* loop) {
        return [loop](const Received& message) { return message.Json().value("loop", "") == loop; };
    };
    const nlohmann::json first = subscriber.WaitFor("wache/test", loopIs("Süd")).Json();
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["event"], "test_alarm");
    EXPECT_EQ(first["heard"], true);
    EXPECT_EQ(first["expected"], IsoLocalTime(expected));
    EXPECT_EQ(first["heard_at"], IsoLocalTime(*heard.heardAt));
    // Levels are sent with one decimal, so -17.96 becomes -18.0, just as -31.04 becomes -31.0
    // further down.
    EXPECT_EQ(first["level_dbfs"], -18.0);
    EXPECT_EQ(first["result"], "20 von 20 SMS bestätigt");
    EXPECT_EQ(first["sentence"], heard.sentence);
    const nlohmann::json second = subscriber.WaitFor("wache/test", loopIs("Nord")).Json();
    ASSERT_TRUE(second.is_object());
    EXPECT_EQ(second["heard"], false);
    // The keys have to be present with a null value: reading a missing key from a const JSON
    // object with [] is not allowed.
    EXPECT_TRUE(second["heard_at"].is_null());
    EXPECT_TRUE(second["level_dbfs"].is_null());
    EXPECT_TRUE(second["result"].is_null());
    EXPECT_EQ(second["sentence"], missed.sentence);

    outputs->InputLevel({.state = "silent",
                         .levelDbfs = std::nullopt,
                         .peakDbfs = std::nullopt,
                         .clippedPercent = 0.0,
                         .minutes = 5});
    // A status without "input" may have been sent on connecting, so waiting for the topic alone
    // could return that one.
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
    // Makes sure the broker has the "ok" status before the next client subscribes; otherwise that
    // client could be given the "silent" one. The contains() check passes over statuses from
    // before the first level.
    ASSERT_FALSE(subscriber
                     .WaitFor("wache/status",
                              [](const Received& message) {
                                  const nlohmann::json body = message.Json();
                                  return body.contains("input") &&
                                         body["input"].value("state", "") == "ok";
                              })
                     .topic.empty());
    Subscriber later(broker.Port(), "wache/status", "later");
    const Received retained = later.WaitFor("wache/status");
    EXPECT_TRUE(retained.retained);
    EXPECT_EQ(retained.Json()["input"]["level_dbfs"], -31.0);
    EXPECT_EQ(retained.Json()["input"]["peak_dbfs"], -12.0);

    // One modem with every value filled in and one with only its device and the time of the look,
    // so both forms appear in one message.
    ModemStatus weak;
    weak.Device = "/dev/ttyUSB0";
    weak.Answered = true;
    weak.Registered = true;
    weak.Operator = "Telekom.de";
    weak.SignalDbm = -107;
    weak.CheckedAt = expected;
    weak.RoundTrip = std::chrono::milliseconds(8400);
    // Two hours before the look, so a mix-up of the two times would show.
    weak.RoundTripAt = expected - std::chrono::hours(2);
    ModemStatus silent;
    silent.Device = "/dev/ttyUSB1";
    silent.CheckedAt = expected;
    outputs->ModemState({weak, silent});
    const Received withModems = subscriber.WaitFor(
        "wache/status", [](const Received& message) { return message.Json().contains("modems"); });
    const nlohmann::json modems = withModems.Json()["modems"];
    ASSERT_EQ(modems.size(), 2u) << modems.dump();
    // Compares the whole object, so an extra or missing key fails as well as a wrong value.
    EXPECT_EQ(modems[0], (nlohmann::json{{"device", "/dev/ttyUSB0"},
                                         {"answered", true},
                                         {"registered", true},
                                         {"operator", "Telekom.de"},
                                         {"signal_dbm", -107},
                                         {"checked_at", IsoLocalTime(expected)},
                                         {"round_trip_ms", 8400},
                                         {"round_trip_at", IsoLocalTime(weak.RoundTripAt)}}));
    EXPECT_EQ(modems[1]["answered"], false);
    EXPECT_TRUE(modems[1]["operator"].is_null());
    EXPECT_TRUE(modems[1]["signal_dbm"].is_null());
    // Unlike the operator and the signal, which are sent as null, a round trip that was never
    // measured is left out altogether.
    EXPECT_FALSE(modems[1].contains("round_trip_ms"));
    // The level stays beside the modems.
    EXPECT_EQ(withModems.Json()["input"]["state"], "ok");
}

}  // namespace
}  // namespace pagora
