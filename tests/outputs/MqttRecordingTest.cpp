// A finished recording on a real broker: <prefix>/recording with the loop, the alarm's time, the
// file's name, its length and its peak; not retained (it is news of one alarm).

#include <gtest/gtest.h>

#include "outputs/MonitorOutputs.h"
#include "tests/outputs/BrokerFixture.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

TEST(MqttRecordingTest, AFinishedRecordingGoesUnderRecording) {
    test::ScratchDirectory dir;
    test::Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    test::Subscriber subscriber(broker.Port(), "wache/#", "watcher");
    ASSERT_TRUE(test::WaitUntil([&] { return subscriber.Subscribed(); }));
    OutputSettings settings;
    settings.mqtt.enabled = true;
    settings.mqtt.host = "127.0.0.1";
    settings.mqtt.port = broker.Port();
    settings.mqtt.topicPrefix = "wache";
    settings.mqtt.clientId = "wache-monitor";
    const std::shared_ptr<AlarmOutputs> outputs = MakeMonitorOutputs(settings, nullptr);
    ASSERT_NE(outputs, nullptr);

    RecordingOutcome recording;
    recording.loop =
        "S\xFC"
        "d";
    recording.alarmTime = std::chrono::system_clock::from_time_t(1'773'480'413);
    recording.path = dir / "2026-03-14-09-26-53-Süd.opus";
    recording.fileName = "2026-03-14-09-26-53-Süd.opus";
    recording.seconds = 14.84;
    recording.peakDbfs = -10.46;
    outputs->Recording(recording);

    const test::Received received = subscriber.WaitFor("wache/recording");
    ASSERT_EQ(received.topic, "wache/recording");
    EXPECT_FALSE(received.retained);
    const nlohmann::json event = received.Json();
    EXPECT_EQ(event["event"], "recording");
    EXPECT_EQ(event["loop"], "Süd");
    EXPECT_EQ(event["file"], recording.fileName);
    EXPECT_EQ(event["duration_s"], 14.8);
    EXPECT_EQ(event["peak_dbfs"], -10.5);
    EXPECT_EQ(event["detected_ms"], 1'773'480'413'000LL);
    EXPECT_FALSE(event.contains("path")) << "the broker learns no path of this PC";
}

}  // namespace
}  // namespace pagora
