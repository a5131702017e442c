#pragma once
// A stand-in for systemd's notify socket: a datagram socket bound at a path, whose notices
// ("READY=1", "WATCHDOG=1", "STATUS=…") a test takes one by one.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

namespace pagora::test {

class NotifySocket {
public:
    explicit NotifySocket(std::string path) : mPath(std::move(path)) {
        mFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, mPath.c_str(), sizeof address.sun_path - 1);
        ::unlink(mPath.c_str());
        mBound = mFd >= 0 &&
                 ::bind(mFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() {
        if (mFd >= 0) ::close(mFd);
        ::unlink(mPath.c_str());
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool Bound() const { return mBound; }
    const std::string& Path() const { return mPath; }

    // The next notice, or nothing when none came within the limit.
    std::optional<std::string> Next(std::chrono::milliseconds limit) {
        pollfd ready{mFd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::recv(mFd, buffer, sizeof buffer, 0);
        if (n < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    // Takes notices until one begins with `prefix`; false when none did within the limit.
    bool AwaitNotice(const std::string& prefix, std::chrono::milliseconds limit,
                     std::string* notice = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            const std::optional<std::string> next = Next(left);
            if (!next) return false;
            if (next->rfind(prefix, 0) == 0) {
                if (notice != nullptr) *notice = *next;
                return true;
            }
        }
    }

private:
    std::string mPath;
    int mFd = -1;
    bool mBound = false;
};

}  // namespace pagora::test
