#pragma once
// A tiny HTTP receiver on 127.0.0.1 for webhook tests: answers each request with the next
// scripted status (200 when the script is used up) and records what came.

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace pagora::test {

struct Request {
    std::string head;  // request line and headers
    std::string body;
    nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
};

class Receiver {
public:
    explicit Receiver(std::deque<int> answers = {});
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    std::string Url(const std::string& path) const;
    std::vector<Request> Requests() const;
    // Connections taken, with or without a request in them.
    int Connections() const { return mConnections.load(); }

private:
    void Serve();
    void Handle(int client);

    int mListener = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<int> mConnections{0};
    mutable std::mutex mMutex;
    std::deque<int> mAnswers;
    std::vector<Request> mRequests;
    std::thread mThread;
};

}  // namespace pagora::test
