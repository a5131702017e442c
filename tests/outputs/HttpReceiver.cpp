/*
 * Answers HTTP on a loopback port from a thread of its own, one connection at a time. The
 * constructor binds and listens before it starts that thread, so a URL works as soon as the object
 * exists. The thread accepts a client, reads one request, records it and replies with the next
 * scripted status. The mutex guards the script and the recorded requests, which the test reads
 * while the thread writes; the stop flag and the connection count are atomic instead.
 */
#include "tests/outputs/HttpReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace pagora::test {

Receiver::Receiver(std::deque<int> answers) : mAnswers(std::move(answers)) {
    mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the kernel picks a free one; getsockname below reads back
    // which.
    bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(mListener, 16);
    socklen_t length = sizeof address;
    getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
    mThread = std::thread([this] { Serve(); });
}

Receiver::~Receiver() {
    // The thread polls the listener until it sees this flag, so the descriptor is closed only
    // after the join.
    mStop = true;
    mThread.join();
    close(mListener);
}

std::string Receiver::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

std::vector<Request> Receiver::Requests() const {
    std::lock_guard lock(mMutex);
    return mRequests;
}

void Receiver::Serve() {
    while (!mStop) {
        pollfd ready{mListener, POLLIN, 0};
        // The 20 ms limit is how long an idle thread takes to notice mStop.
        if (poll(&ready, 1, 20) <= 0) continue;
        const int client = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++mConnections;
        Handle(client);
        close(client);
    }
}

void Receiver::Handle(int client) {
    std::string data;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    while (true) {
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const std::string head = data.substr(0, headEnd);
                std::string lower = head;
                for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
                const std::size_t at = lower.find("content-length:");
                // 15 is the length of "content-length:". Lowering keeps positions, so the offset
                // found in the copy fits the original.
                if (at != std::string::npos) bodyLength = std::stoul(head.substr(at + 15));
            }
        }
        // A head of 100 bytes with a body of 12 is complete at 116 bytes; without a length, the
        // blank line ends the request.
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + bodyLength) break;
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        // A client that leaves early is neither recorded nor answered, and uses up no scripted
        // status.
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 200;
    {
        // Recorded before the answer goes out, so a client that has its answer finds its request
        // in Requests().
        std::lock_guard lock(mMutex);
        mRequests.push_back({data.substr(0, headEnd), data.substr(headEnd + 4, bodyLength)});
        if (!mAnswers.empty()) {
            status = mAnswers.front();
            mAnswers.pop_front();
        }
    }
    const std::string answer = "HTTP/1.1 " + std::to_string(status) +
                               " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
}

}  // namespace pagora::test
