#pragma once
// Alarms, sender runs and faults as JSON posted to the operator's HTTP endpoints (an alarm app,
// a display in the station, a home-automation hub). Each endpoint has a worker thread of its
// own, so one that hangs delays no other; the caller only enqueues. A delivery that fails is
// tried again with a growing pause for up to ten minutes, then given up and reported.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "outputs/OutputEvents.h"

namespace pagora {

enum class WebhookEvent { Alarm, Run, Fault, Recording, Incident, Reply };

// "alarm", "run", "fault", "recording", "incident", "reply"; nothing for another word.
std::optional<WebhookEvent> ParseWebhookEvent(const std::string& word);

// The address as the journal and the check may show it: without a login and without the query,
// where some services put their secret.
std::string ShownWebhookUrl(const std::string& url);

struct WebhookTarget {
    std::string url;  // http:// or https://
    std::set<WebhookEvent> events{WebhookEvent::Alarm, WebhookEvent::Run, WebhookEvent::Fault};
    // Extra header lines as (name, value). "{token}" in a value stands for the first line of
    // token_file, so the secret itself never stands in the settings.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string tokenFile;  // without a header naming {token}: "Authorization: Bearer <token>"
    std::string caFile;     // empty: the system's certificates
    // A recording's event goes with its file: a multipart form of the JSON ("event") and the
    // Ogg Opus file ("recording"), which an alarm app or a messenger bot takes as it is.
    bool attachRecording = false;
};

struct WebhookTiming {
    std::chrono::milliseconds firstRetry{5000};  // doubles after every failure ...
    std::chrono::milliseconds longestPause{120000};
    std::chrono::milliseconds giveUpAfter{600000};  // ... until this long after the event
    std::chrono::milliseconds requestLimit{10000};  // one attempt, connection included
    std::size_t queueLimit = 200;                   // per endpoint; the oldest go first
};

struct WebhookResult {
    bool delivered = false;
    std::string detail;  // "HTTP 200", or why not (German)
};

class WebhookSender {
public:
    // journal: one German sentence (UTF-8) for every delivery given up, every one that needed
    // more than one attempt and every event dropped from a full queue. Never holds a token.
    WebhookSender(std::vector<WebhookTarget> targets, WebhookTiming timing = {},
                  std::function<void(const std::string&)> journal = {});
    // Stops at once: what was not delivered yet is dropped and counted in the journal.
    ~WebhookSender();
    WebhookSender(const WebhookSender&) = delete;
    WebhookSender& operator=(const WebhookSender&) = delete;

    void SendAlarm(const AlarmEvent& event);
    void SendRun(const RunEvent& event);
    void SendFault(const FaultEvent& event);
    void SendRecording(const RecordingOutcome& recording, const std::string& host);
    void SendIncident(const IncidentStatus& incident, const std::string& host);
    void SendReply(const ReplyStatus& reply, const std::string& host);

    struct Endpoint;

private:
    void Send(WebhookEvent kind, const nlohmann::json& body, const std::string& attachment = {});

    std::vector<std::unique_ptr<Endpoint>> mEndpoints;
};

// For pagora-admin check: whether the endpoint takes connections (TCP, and for https the TLS
// handshake with its certificate checked); no request is sent. The token file must be readable as
// well.
WebhookResult ProbeWebhook(const WebhookTarget& target,
                           std::chrono::milliseconds limit = std::chrono::seconds(10));

// Posts one test event (TestEvent) with the endpoint's headers, whatever events it wants.
WebhookResult SendWebhookTest(const WebhookTarget& target,
                              std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace pagora
