#include "outputs/WebhookSender.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>

#include "outputs/MonitorOutputs.h"
#include "tests/outputs/HttpReceiver.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using test::Receiver;
using test::Request;
using test::ScratchDirectory;
using test::WaitUntil;

class Journal {
public:
    std::function<void(const std::string&)> Sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mMutex);
            mLines.push_back(line);
        };
    }
    bool Contains(const std::string& part) const {
        std::lock_guard lock(mMutex);
        for (const auto& line : mLines) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }
    std::string Text() const {
        std::lock_guard lock(mMutex);
        std::string text;
        for (const auto& line : mLines) text += line + "\n";
        return text;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mLines;
};

WebhookTarget Target(const std::string& url,
                     std::set<WebhookEvent> events = {WebhookEvent::Alarm, WebhookEvent::Run,
                                                      WebhookEvent::Fault}) {
    WebhookTarget target;
    target.url = url;
    target.events = std::move(events);
    return target;
}

WebhookTiming QuickTiming() {
    WebhookTiming timing;
    timing.firstRetry = std::chrono::milliseconds(20);
    timing.longestPause = std::chrono::milliseconds(100);
    timing.giveUpAfter = std::chrono::milliseconds(5000);
    return timing;
}

// The journal and the check show scheme, host and path only: never a login, a query or a
// fragment, also when the password holds the signs that usually end those parts.
TEST(WebhookSenderTest, ShownAddressesKeepNoSecret) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://app.example.org/api/alarm", "https://app.example.org/api/alarm"},
        {"https://app.example.org:8443/api?token=geheim#frag", "https://app.example.org:8443/api"},
        {"https://wehr:geheim@app.example.org/api", "https://app.example.org/api"},
        {"https://wehr@app.example.org/api", "https://app.example.org/api"},
        {"https://wehr:ge?heim@app.example.org/api?x=1", "https://app.example.org/api"},
        {"https://wehr:ge#heim@app.example.org/api", "https://app.example.org/api"},
        {"https://wehr:ge/heim@app.example.org/api", "https://app.example.org/api"},
        {"https://wehr:ge@heim@app.example.org/api#f", "https://app.example.org/api"},
        {"https://wehr:9?x@app.example.org/", "https://app.example.org/"},
        {"http://[::1]:8080/hook?k=v", "http://[::1]:8080/hook"},
        {"http://anzeige.lan/a?mail=x@y.de", "http://anzeige.lan/a"},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(ShownWebhookUrl(url), shown) << url;
        for (const char* secret : {"geheim", "heim", "token", "9?x"}) {
            EXPECT_EQ(ShownWebhookUrl(url).find(secret), std::string::npos) << url;
        }
    }
}

TEST(WebhookSenderTest, EachEndpointGetsTheEventsItWantsAsJsonWithItsHeaders) {
    ScratchDirectory dir;
    std::ofstream(dir.Path("token")) << "s3cr3t\n";
    ::chmod(dir.Path("token").c_str(), 0600);
    Receiver receiver;
    WebhookTarget all = Target(receiver.Url("/alle"));
    all.tokenFile = dir.Path("token");
    all.headers = {{"X-Wache", "Nord"}};
    WebhookTarget faults = Target(receiver.Url("/stoerung"), {WebhookEvent::Fault});
    faults.tokenFile = dir.Path("token");
    faults.headers = {{"X-Token", "{token}"}};

    {
        WebhookSender sender({all, faults}, QuickTiming());
        const auto when = WallClock::now();
        sender.SendAlarm(
            {"S\xfc"
             "d",
             when, "fw-pc"});
        sender.SendRun(
            {"S\xfc"
             "d",
             2, 2, 0, "a.log", when, "fw-pc"});
        sender.SendFault({"capture", "default", "Aufnahme gestört", when, "fw-pc"});
        ASSERT_TRUE(WaitUntil([&] { return receiver.Requests().size() == 4; }))
            << receiver.Requests().size();
    }
    std::map<std::string, std::vector<std::string>> eventsByPath;
    for (const Request& request : receiver.Requests()) {
        const std::string path = request.head.substr(5, request.head.find(' ', 5) - 5);
        eventsByPath[path].push_back(request.Json()["event"]);
        EXPECT_NE(request.head.find("Content-Type: application/json"), std::string::npos);
        if (path == "/alle") {
            EXPECT_NE(request.head.find("Authorization: Bearer s3cr3t"), std::string::npos);
            EXPECT_NE(request.head.find("X-Wache: Nord"), std::string::npos);
            if (request.Json()["event"] != "fault") {
                EXPECT_EQ(request.Json()["loop"], "Süd");
            }
        } else {
            EXPECT_NE(request.head.find("X-Token: s3cr3t"), std::string::npos);
            EXPECT_EQ(request.head.find("Authorization"), std::string::npos);
            EXPECT_EQ(request.Json()["sentence"], "Aufnahme gestört");
        }
    }
    EXPECT_EQ(eventsByPath["/alle"], (std::vector<std::string>{"alarm", "run", "fault"}));
    EXPECT_EQ(eventsByPath["/stoerung"], (std::vector<std::string>{"fault"}));
}

// The monitor's incidents and replies go to the webhooks that name them, as they go to the
// broker; a webhook with the events of old gets neither.
TEST(WebhookSenderTest, IncidentsAndRepliesReachTheWebhooksThatAskForThem) {
    Receiver receiver;
    OutputSettings settings;
    WebhookOutputSettings asking;
    asking.url = receiver.Url("/einsatz");
    asking.events = {"alarm", "incident", "reply"};
    WebhookOutputSettings older;
    older.url = receiver.Url("/alt");
    settings.webhooks = {asking, older};
    Journal journal;
    const std::shared_ptr<AlarmOutputs> outputs = MakeMonitorOutputs(settings, journal.Sink());
    IncidentStatus incident;
    incident.incidentId = "fw-pc:1:1";
    incident.coming = 1;
    outputs->IncidentChanged(incident);
    outputs->ReplyReceived({"fw-pc:1:1", 7, "Anna Muster", "coming", 10, "Ja, 10", {}});
    // After them, in each endpoint's order: once it is there, they are too where they go.
    outputs->AlarmRaised(2, "Nord", WallClock::now());
    const auto on = [&](const std::string& path) {
        std::vector<std::string> events;
        for (const Request& request : receiver.Requests()) {
            if (request.head.find("POST " + path + " ") == 0) {
                events.push_back(request.Json()["event"].get<std::string>());
            }
        }
        return events;
    };
    ASSERT_TRUE(WaitUntil([&] { return on("/einsatz").size() == 3 && on("/alt").size() == 1; }))
        << receiver.Requests().size();
    EXPECT_EQ(on("/einsatz"), (std::vector<std::string>{"incident", "reply", "alarm"}));
    EXPECT_EQ(on("/alt"), std::vector<std::string>{"alarm"});
    for (const Request& request : receiver.Requests()) {
        const nlohmann::json body = request.Json();
        if (body["event"] == "incident") {
            EXPECT_EQ(body["coming"], 1);
        } else if (body["event"] == "reply") {
            EXPECT_EQ(body["minutes"], 10);
        }
    }
}

TEST(WebhookSenderTest, AReceiverAnswering500TwiceGetsTheEventOnTheThirdTry) {
    Receiver receiver({500, 500});
    Journal journal;
    WebhookSender sender({Target(receiver.Url("/hook"))}, QuickTiming(), journal.Sink());
    sender.SendAlarm({"Nord", WallClock::now(), "fw-pc"});
    ASSERT_TRUE(WaitUntil([&] { return journal.Contains("zugestellt im 3. Versuch"); }))
        << journal.Text();
    const auto requests = receiver.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const Request& request : requests) EXPECT_EQ(request.body, requests[0].body);
    EXPECT_EQ(requests[0].Json()["loop"], "Nord");
    EXPECT_TRUE(journal.Contains("nicht zugestellt (HTTP 500)")) << journal.Text();
}

TEST(WebhookSenderTest, GivesUpAfterItsLimitAndSaysSoWithoutTheSecretPartsOfTheAddress) {
    Receiver receiver(std::deque<int>(1000, 503));
    Journal journal;
    WebhookTiming timing = QuickTiming();
    timing.giveUpAfter = std::chrono::milliseconds(300);
    const WebhookTarget target =
        Target("http://nutzer:kennwort@127.0.0.1:" + receiver.Url("/hook?key=geheim").substr(17));
    WebhookSender sender({target}, timing, journal.Sink());
    sender.SendFault({"sms", "Nord", "x", WallClock::now(), "fw-pc"});
    ASSERT_TRUE(WaitUntil([&] { return journal.Contains("aufgegeben"); })) << journal.Text();
    EXPECT_GE(receiver.Requests().size(), 2u);
    EXPECT_EQ(journal.Text().find("geheim"), std::string::npos) << journal.Text();
    EXPECT_EQ(journal.Text().find("kennwort"), std::string::npos) << journal.Text();
    EXPECT_TRUE(journal.Contains("Webhook http://127.0.0.1:")) << journal.Text();
}

TEST(WebhookSenderTest, AnUnreachableEndpointHoldsUpNeitherTheCallerNorTheOthers) {
    // Port 1 on the loopback refuses every connection; the second endpoint works.
    Receiver good;
    Journal journal;
    WebhookSender sender({Target("http://127.0.0.1:1/weg"), Target(good.Url("/da"))}, QuickTiming(),
                         journal.Sink());
    for (int i = 0; i < 3; ++i) sender.SendAlarm({"Nord", WallClock::now(), "fw-pc"});
    EXPECT_TRUE(WaitUntil([&] { return good.Requests().size() == 3; }));
    EXPECT_TRUE(WaitUntil([&] { return journal.Contains("keine Antwort"); })) << journal.Text();
}

}  // namespace
}  // namespace pagora
