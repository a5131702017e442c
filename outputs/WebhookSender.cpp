/*
 * Delivers events as HTTP POSTs to configured webhook targets, each served by its own worker
 * thread, so a slow or dead target delays no other. The Send methods turn an event into JSON text
 * and queue it at the endpoints that want its kind; the caller never waits for the network. A
 * worker takes the delivery that is due first, posts it without holding the lock, and on failure
 * queues it again with a growing pause until its time is used up. The probe and the test message
 * bypass queues and workers and run in the caller's thread.
 */
#include "outputs/WebhookSender.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/SecretFile.h"
#include "outputs/RecordingEvent.h"

namespace pagora {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The constructor calls this before it starts a worker, and OpenHandle again for the probe and the
// test, which need no WebhookSender. The global setup must not run twice at once.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Without a write function libcurl would print the answer to stdout. Returning less than size *
// count would make the transfer fail.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// A non-zero return aborts the transfer, so a worker inside curl_easy_perform notices the shutdown
// before its time limit. The flag is null for the probe and the test, which end by their limit
// alone.
int Progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
    return flag != nullptr && flag->load() ? 1 : 0;
}

std::string ReplaceToken(std::string value, const std::string& token) {
    const std::string mark = "{token}";
    // The search goes on behind the inserted token, so a token that itself contains the mark
    // cannot loop for ever. In "Bearer {token}" the mark is at 7; with a token of 3 characters the
    // next search starts at 10. An empty token just removes the mark.
    for (std::size_t at = value.find(mark); at != std::string::npos;
         at = value.find(mark, at + token.size())) {
        value.replace(at, mark.size(), token);
    }
    return value;
}

// A handle for the target's address (http and https only), within the time limit, with its CA
// file and a way to cancel.
CURL* OpenHandle(const WebhookTarget& target, std::chrono::milliseconds requestLimit,
                 const std::atomic<bool>* cancel) {
    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, target.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Timeouts must not use signals here, since several workers run transfers at the same time.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(requestLimit.count()));
    // Connecting gets at most 5 s of the whole limit: 30000 ms gives 5000, 2000 ms gives 2000.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min<long>(requestLimit.count(), 5000)));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    // libcurl calls the progress function only when progress is switched on; without this line
    // cancelling would have no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    if (!target.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, target.caFile.c_str());
    return curl;
}

// attachment: a file sent with the body as a multipart form; empty: the body as JSON.
WebhookResult Post(const WebhookTarget& target, const std::string& body,
                   std::chrono::milliseconds requestLimit, const std::atomic<bool>* cancel,
                   const std::string& attachment = {}) {
    std::string token;
    // Read for each attempt, not once at the start. A failure here is an ordinary failed attempt,
    // so a queued delivery is tried again later.
    if (!target.tokenFile.empty()) {
        std::string error;
        const auto secret = ReadSecretFile(target.tokenFile, error);
        if (!secret) return {false, "Token fehlt: " + error};
        token = *secret;
    }
    // A form sets its own content type with the boundary.
    curl_slist* headers =
        attachment.empty() ? curl_slist_append(nullptr, "Content-Type: application/json") : nullptr;
    // A header that holds the mark decides where the token goes; the Authorization header is added
    // only when none does. With "X-Key: {token}" and the token abc, the target gets "X-Key: abc"
    // and no Bearer line.
    bool tokenPlaced = false;
    for (const auto& [name, value] : target.headers) {
        tokenPlaced = tokenPlaced || value.find("{token}") != std::string::npos;
        headers = curl_slist_append(headers, (name + ": " + ReplaceToken(value, token)).c_str());
    }
    if (!token.empty() && !tokenPlaced) {
        headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    }
    CURL* curl = OpenHandle(target, requestLimit, cancel);
    if (curl == nullptr) {
        curl_slist_free_all(headers);
        return {false, "libcurl nicht verfügbar"};
    }
    const std::string agent = "Pagora/" + ProgramVersion();
    curl_mime* form = nullptr;
    if (attachment.empty()) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy these bytes, so body has to live until curl_easy_perform has
        // returned.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
        form = curl_mime_init(curl);
        curl_mimepart* event = curl_mime_addpart(form);
        curl_mime_name(event, "event");
        curl_mime_data(event, body.data(), body.size());
        curl_mime_type(event, "application/json");
        curl_mimepart* file = curl_mime_addpart(form);
        curl_mime_name(file, "recording");
        curl_mime_type(file, "audio/ogg");
        // This stores the path and checks the file; the content is read during the transfer. A
        // recording must therefore stay on disk until its last attempt, retries included.
        if (curl_mime_filedata(file, attachment.c_str()) != CURLE_OK) {
            curl_mime_free(form);
            curl_easy_cleanup(curl);
            curl_slist_free_all(headers);
            return {false, "Mitschnitt " + attachment + " nicht lesbar"};
        }
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
        // The receiver gets the file at once, without a round of "100 Continue" first.
        headers = curl_slist_append(headers, "Expect:");
    }
    // Set once the list is complete: appending to an empty list returns a new head. libcurl keeps
    // the pointer without copying the list, so it is freed only after the transfer.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_mime_free(form);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) return {false, std::string("keine Antwort: ") + curl_easy_strerror(rc)};
    const std::string answer = "HTTP " + std::to_string(status);
    // Redirects are not followed, so a 302 counts as a failure just like a 500; a 204 is a
    // delivery.
    return {status >= 200 && status < 300, answer};
}

}  // namespace

std::string ShownWebhookUrl(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    std::string rest = url.substr(hostStart);
    // A password may hold "/", "?", "#" or "@" unescaped, so the login cannot be told by the
    // first of them: when there is a login at all, the host starts after the last "@". That
    // may show too little of an address with "@" in its query, never a password.
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, authorityEnd);
    // "user:pass" cut short by such a sign looks like "host:port"; with an "@" further on it is
    // taken for a login.
    const bool colon =
        !authority.empty() && authority.front() != '[' && authority.find(':') != std::string::npos;
    const std::size_t lastAt = rest.rfind('@');
    if (lastAt != std::string::npos && (authority.find('@') != std::string::npos || colon)) {
        rest.erase(0, lastAt + 1);
    }
    return url.substr(0, hostStart) + rest.substr(0, rest.find_first_of("?#"));
}

// The words must match exactly, in lower case; for anything else the caller gets nothing and has
// to handle it.
std::optional<WebhookEvent> ParseWebhookEvent(const std::string& word) {
    if (word == "alarm") return WebhookEvent::Alarm;
    if (word == "run") return WebhookEvent::Run;
    if (word == "fault") return WebhookEvent::Fault;
    if (word == "recording") return WebhookEvent::Recording;
    if (word == "incident") return WebhookEvent::Incident;
    if (word == "reply") return WebhookEvent::Reply;
    return std::nullopt;
}

// Checks that the token file can be read and the server reached, but sends neither token nor path.
// A wrong path or a rejected token therefore still yields "erreichbar".
WebhookResult ProbeWebhook(const WebhookTarget& target, std::chrono::milliseconds limit) {
    if (!target.tokenFile.empty()) {
        std::string error;
        if (!ReadSecretFile(target.tokenFile, error)) return {false, "Token fehlt: " + error};
    }
    CURL* curl = OpenHandle(target, limit, nullptr);
    if (curl == nullptr) return {false, "libcurl nicht verfügbar"};
    // Connection and, for https, the TLS handshake; no request goes out.
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) return {false, std::string("nicht erreichbar: ") + curl_easy_strerror(rc)};
    return {true, "erreichbar"};
}

// One attempt with no retry, whatever kinds of event the target has chosen; blocks the caller for
// up to the limit.
WebhookResult SendWebhookTest(const WebhookTarget& target, std::chrono::milliseconds limit) {
    const std::string body =
        TestEvent(HostName()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return Post(target, body, limit, nullptr);
}

// One target with its queue and thread. The mutex guards pending; target, timing and journal are
// set before the thread starts and only read afterwards. stopping is atomic because Progress reads
// it during a transfer, without the mutex.
struct WebhookSender::Endpoint {
    struct Delivery {
        std::string body;
        std::string attachment;  // a file sent along (multipart); empty: none
        // Stays the same over all attempts, as the time to give up counts from here; next moves on
        // with each failure.
        SteadyClock::time_point first;
        SteadyClock::time_point next;
        int attempts = 0;
    };

    WebhookTarget target;
    WebhookTiming timing;
    std::function<void(const std::string&)> journal;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Delivery> pending;
    std::atomic<bool> stopping{false};
    std::thread worker;

    void Journal(const std::string& sentence) const {
        if (journal) journal(sentence);
    }

    std::string Name() const { return "Webhook " + ShownWebhookUrl(target.url); }

    void Add(std::string body, std::string attachment) {
        std::size_t dropped = 0;
        {
            std::lock_guard lock(mutex);
            const auto now = SteadyClock::now();
            pending.push_back({std::move(body), std::move(attachment), now, now, 0});
            // With a limit of 3 and 3 waiting, the new one makes 4 and the front one goes. A
            // delivery being posted is not in the queue and does not count.
            while (pending.size() > timing.queueLimit) {
                pending.pop_front();
                ++dropped;
            }
        }
        wake.notify_all();
        // Journalled after the lock is released, so a slow journal does not hold up the worker.
        if (dropped > 0) {
            Journal(Name() + ": Warteschlange voll, " + std::to_string(dropped) +
                    " ältestes Ereignis verworfen");
        }
    }

    // Doubles from the first pause up to the longest. With 5 s and 60 s, attempts 1 to 5 are
    // followed by 5, 10, 20, 40 and 60 s.
    std::chrono::milliseconds PauseAfter(int attempts) const {
        auto pause = timing.firstRetry;
        for (int i = 1; i < attempts && pause < timing.longestPause; ++i) pause *= 2;
        return std::min(pause, timing.longestPause);
    }

    // Every delivery waits for its own next attempt, so a failing one holds up no newer one.
    void Run() {
        std::unique_lock lock(mutex);
        while (!stopping.load()) {
            if (pending.empty()) {
                wake.wait(lock, [&] { return stopping.load() || !pending.empty(); });
                continue;
            }
            const auto due = std::min_element(
                pending.begin(), pending.end(),
                [](const Delivery& a, const Delivery& b) { return a.next < b.next; });
            if (due->next > SteadyClock::now()) {
                // A copy, because Add may change the queue during the wait and leave the iterator
                // invalid.
                const auto next = due->next;
                // Whatever ends the wait, the loop looks for the earliest delivery again. A new
                // event is due at once and so goes ahead of a retry still waiting.
                wake.wait_until(lock, next);
                continue;
            }
            // Taken out of the queue before unlocking, so Add can queue or drop others while the
            // transfer runs.
            Delivery delivery = std::move(*due);
            pending.erase(due);
            lock.unlock();
            const WebhookResult result =
                Post(target, delivery.body, timing.requestLimit, &stopping, delivery.attachment);
            ++delivery.attempts;
            const auto now = SteadyClock::now();
            std::string sentence;
            if (result.delivered) {
                if (delivery.attempts > 1) {
                    sentence = Name() + ": zugestellt im " + std::to_string(delivery.attempts) +
                               ". Versuch (" + result.detail + ")";
                }
            } else if (stopping.load()) {
                sentence = Name() + ": beim Beenden nicht zugestellt (" + result.detail + ")";
            } else if (now + PauseAfter(delivery.attempts) - delivery.first > timing.giveUpAfter) {
                sentence = Name() + ": nach " + std::to_string(delivery.attempts) +
                           " Versuchen aufgegeben (" + result.detail + ")";
            } else {
                // Only the first failure is journalled; later ones stay silent until the delivery
                // succeeds or ends.
                if (delivery.attempts == 1) {
                    sentence =
                        Name() + ": nicht zugestellt (" + result.detail + "), neuer Versuch folgt";
                }
                delivery.next = now + PauseAfter(delivery.attempts);
                lock.lock();
                pending.push_back(std::move(delivery));
                lock.unlock();
            }
            if (!sentence.empty()) Journal(sentence);
            lock.lock();
        }
        // The lock is held again here. What still waits is not stored anywhere and is lost; an
        // aborted transfer was already reported above and is not in this count.
        if (!pending.empty()) {
            const std::size_t left = pending.size();
            lock.unlock();
            Journal(Name() + ": beim Beenden " + std::to_string(left) +
                    " Ereignis(se) nicht zugestellt");
        }
    }
};

WebhookSender::WebhookSender(std::vector<WebhookTarget> targets, WebhookTiming timing,
                             std::function<void(const std::string&)> journal) {
    InitCurlOnce();
    // With 0, Add would drop each event it had just queued.
    timing.queueLimit = std::max<std::size_t>(timing.queueLimit, 1);
    for (auto& target : targets) {
        auto endpoint = std::make_unique<Endpoint>();
        endpoint->target = std::move(target);
        endpoint->timing = timing;
        // All endpoints share this callback. Workers and the threads that call Send may run it at
        // the same time, so it must cope with that.
        endpoint->journal = journal;
        // The thread keeps this pointer; it stays valid when mEndpoints grows, as only the owning
        // pointers move.
        Endpoint* raw = endpoint.get();
        endpoint->worker = std::thread([raw] { raw->Run(); });
        mEndpoints.push_back(std::move(endpoint));
    }
}

WebhookSender::~WebhookSender() {
    // All workers are told to stop before the first join, so their transfers abort side by side,
    // not one after the other.
    for (auto& endpoint : mEndpoints) {
        {
            // Without the mutex the flag could be set between a worker's check and its sleep; the
            // wake-up would be missed and join could hang.
            std::lock_guard lock(endpoint->mutex);
            endpoint->stopping.store(true);
        }
        endpoint->wake.notify_all();
    }
    for (auto& endpoint : mEndpoints) endpoint->worker.join();
}

void WebhookSender::Send(WebhookEvent kind, const nlohmann::json& body,
                         const std::string& attachment) {
    // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them and the
    // event would be lost.
    const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (auto& endpoint : mEndpoints) {
        if (endpoint->target.events.count(kind) == 0) continue;
        // An empty attachment makes Post send plain JSON, so targets that do not want the file
        // still learn of the recording.
        endpoint->Add(text, endpoint->target.attachRecording ? attachment : std::string());
    }
}

void WebhookSender::SendAlarm(const AlarmEvent& event) { Send(WebhookEvent::Alarm, ToJson(event)); }

void WebhookSender::SendRun(const RunEvent& event) { Send(WebhookEvent::Run, ToJson(event)); }

void WebhookSender::SendFault(const FaultEvent& event) { Send(WebhookEvent::Fault, ToJson(event)); }

void WebhookSender::SendRecording(const RecordingOutcome& recording, const std::string& host) {
    Send(WebhookEvent::Recording, ToJson(recording, host), recording.path);
}

void WebhookSender::SendIncident(const IncidentStatus& incident, const std::string& host) {
    Send(WebhookEvent::Incident, ToJson(incident, host));
}

void WebhookSender::SendReply(const ReplyStatus& reply, const std::string& host) {
    Send(WebhookEvent::Reply, ToJson(reply, host));
}

}  // namespace pagora
