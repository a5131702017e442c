#pragma once
// A real mosquitto broker on 127.0.0.1 at a free port, started and stopped by the test, and a
// subscriber that records what arrives.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct mosquitto;

namespace pagora::test {

// A port on 127.0.0.1 that nobody listens on right now.
int FreePort();

// Starts argv[0] (a path) with argv, output appended to outputFile; -1 when it failed.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputFile);

class Broker {
public:
    // extraConfig: more lines for mosquitto.conf (password file, persistence).
    Broker(const std::string& directory, const std::string& extraConfig = "");
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Starts mosquitto and waits until it takes connections; false with the reason in Log().
    bool Start();
    void Stop();  // SIGTERM and wait: a clean end, persistence written
    int Port() const { return mPort; }
    std::string Log() const;

private:
    std::string mDirectory;
    int mPort;
    pid_t mPid = -1;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
    nlohmann::json Json() const { return nlohmann::json::parse(payload, nullptr, false); }
};

class Subscriber {
public:
    // A persistent session (cleanSession false) keeps its subscription in the broker while it
    // is away, so QoS 1 messages wait for it.
    Subscriber(int port, const std::string& filter, const std::string& clientId,
               bool cleanSession = true);
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    std::vector<Received> Messages() const;
    std::vector<Received> On(const std::string& topic) const;
    // Waits until a message on topic satisfies the test; returns it (empty topic: none came).
    Received WaitFor(const std::string& topic,
                     const std::function<bool(const Received&)>& test = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(15)) const;
    bool Subscribed() const;

private:
    mosquitto* mClient = nullptr;
    std::string mFilter;
    mutable std::mutex mMutex;
    mutable std::condition_variable mArrived;
    std::vector<Received> mMessages;
    bool mSubscribed = false;
};

// Lines a callback hands over from another thread.
class Lines {
public:
    void Add(const std::string& line);
    std::vector<std::string> All() const;
    bool Contains(const std::string& part) const;
    std::function<void(const std::string&)> Sink() {
        return [this](const std::string& line) { Add(line); };
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mLines;
};

}  // namespace pagora::test
