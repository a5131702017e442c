#pragma once
// The station display's server: the page (compiled in), its state as JSON and an event stream
// (server-sent events) that pushes every change, on a thread of its own with its own event loop, so
// that nothing of it runs on the capture path or the window thread. Read-only: GET on its own
// paths, every other request refused; a token (when set) is asked for every piece of data;
// connections and request bytes are bounded. It also switches the station's screen on and off.

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "monitor/display/DisplayOutputs.h"
#include "settings/DisplaySettings.h"

namespace pagora {

class DisplayServer {
public:
    static constexpr int kMaxConnections = 32;
    // What one connection may send: a few page requests; the page sends nothing on its stream.
    static constexpr long long kMaxRequestBytes = 64 * 1024;
    static constexpr const char* kTokenCookie = "pagora_anzeige";

    struct Options {
        std::string host = "127.0.0.1";
        int port = 8080;    // 0: any free port (tests)
        std::string token;  // empty: the page asks none (this machine only)
        std::vector<DailySpan> stayOn;
        std::string displayOn;  // empty: none
        std::string displayOff;
        int maxConnections = kMaxConnections;
        // What a page may leave unread before the server lets it go.
        long long maxUnsentBytes = 1024 * 1024;
        // Each page gets the state at least this often: it tells a page that its monitor is
        // still there and keeps its clock in step.
        std::chrono::milliseconds heartbeat{10000};
    };

    DisplayServer(std::shared_ptr<DisplayOutputs> outputs, Options options);
    ~DisplayServer();
    DisplayServer(const DisplayServer&) = delete;
    DisplayServer& operator=(const DisplayServer&) = delete;

    // Starts the thread and listens; false with a German sentence when the address is taken or
    // cannot be used.
    bool Start(std::string& error);
    int Port() const { return mPort; }

private:
    struct Home;
    struct Relay;
    // The display thread's life: listens, says so through `ready`, runs its loop until stopped.
    void Run(const std::shared_ptr<Relay>& relay, std::promise<std::string>& ready);
    const std::shared_ptr<DisplayOutputs> mOutputs;
    const Options mOptions;
    std::unique_ptr<Home> mHome;
    int mPort = 0;
};

// The options of [system.display]: the token read from its file. False with the sentence when
// the token file breaks the secret files' rule or cannot be read.
bool DisplayServerOptions(const DisplaySettings& settings, DisplayServer::Options& options,
                          std::string& error);

}  // namespace pagora
