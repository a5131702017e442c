// A finished recording on its way out: the webhook that asked for it gets the event's JSON and,
// with attach_recording, the file itself as a multipart form (the real HTTP receiver reads it).

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "outputs/WebhookSender.h"
#include "tests/outputs/HttpReceiver.h"
#include "tests/outputs/RecordingSample.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

TEST(RecordingOutputTest, AWebhookGetsTheEventAndTheFileItAskedFor) {
    test::ScratchDirectory dir;
    // Any bytes do: the upload does not look into the file. A zero byte and a would-be boundary
    // must pass unharmed.
    const std::string bytes = std::string("OggS\0\x01--x\r\n", 11) + std::string(70'000, 'a');
    const RecordingOutcome recording =
        test::SampleRecording(dir.Write("2026-03-14-09-26-53-Süd.opus", bytes));

    test::Receiver receiver;
    std::vector<WebhookTarget> targets(3);
    targets[0].url = receiver.Url("/mit-datei");
    targets[0].events = {WebhookEvent::Alarm, WebhookEvent::Recording};
    targets[0].attachRecording = true;
    targets[1].url = receiver.Url("/nur-json");
    targets[1].events = {WebhookEvent::Recording};
    targets[2].url = receiver.Url("/ohne");  // the default events: no recordings
    {
        WebhookSender sender(targets);
        sender.SendRecording(recording, "wache");
        ASSERT_TRUE(test::WaitUntil([&] { return receiver.Requests().size() >= 2; }));
    }
    const std::vector<test::Request> requests = receiver.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const test::Request& request : requests) {
        SCOPED_TRACE(request.head);
        const bool form = request.head.find("/mit-datei") != std::string::npos;
        EXPECT_NE(request.head.find(form ? "/mit-datei" : "/nur-json"), std::string::npos);
        std::string json = request.body;
        if (form) {
            EXPECT_NE(request.head.find("multipart/form-data"), std::string::npos);
            EXPECT_NE(request.body.find("name=\"event\""), std::string::npos);
            EXPECT_NE(request.body.find("name=\"recording\""), std::string::npos);
            EXPECT_NE(request.body.find("Content-Type: audio/ogg\r\n\r\n" + bytes + "\r\n--"),
                      std::string::npos)
                << "the file, whole and unchanged";
            const std::size_t start = request.body.find("Content-Type: application/json\r\n\r\n");
            ASSERT_NE(start, std::string::npos);
            json = request.body.substr(start + 34);
            json = json.substr(0, json.find("\r\n--"));
        }
        const nlohmann::json event = nlohmann::json::parse(json, nullptr, false);
        ASSERT_FALSE(event.is_discarded()) << json;
        test::ExpectSampleEvent(event);
        EXPECT_EQ(event["host"], "wache");
    }
}

}  // namespace
}  // namespace pagora
