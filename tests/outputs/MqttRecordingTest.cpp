// A finished recording on a real broker: <prefix>/recording with the loop, the alarm's time, the
// file's name, its length and its peak; not retained (it is news of one alarm).

#include <gtest/gtest.h>

#include "outputs/MonitorOutputs.h"
#include "tests/outputs/BrokerFixture.h"
#include "tests/outputs/RecordingSample.h"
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

    const RecordingOutcome recording = test::SampleRecording(dir / "2026-03-14-09-26-53-Süd.opus");
    outputs->Recording(recording);

    const test::Received received = subscriber.WaitFor("wache/recording");
    ASSERT_EQ(received.topic, "wache/recording");
    EXPECT_FALSE(received.retained);
    const nlohmann::json event = received.Json();
    test::ExpectSampleEvent(event);
}

}  // namespace
}  // namespace pagora
