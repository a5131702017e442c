/*
 * Reports to the service manager over its notify socket: readiness once asked, then a regular ping
 * for as long as no part is past its bound. The target is taken from the environment once per
 * process. Ready starts the thread that asks the ProgressCheck and sends the ping, or withholds it
 * and reports the stuck parts. The destructor wakes and joins that thread, so the ProgressCheck
 * has to outlive this object.
 */
#include "monitor/engine/ServiceWatchdog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pagora {

namespace {

// Reads the service manager's variables and then removes them, so that programs started later do
// not inherit them and speak for the monitor. unsetenv is not thread-safe against other threads
// reading the environment, so the first call belongs early in the process.
ServiceNotifyTarget TakeTarget() {
    ServiceNotifyTarget target;
    if (const char* socket = std::getenv("NOTIFY_SOCKET")) target.socket = socket;
    const char* usec = std::getenv("WATCHDOG_USEC");
    const char* pid = std::getenv("WATCHDOG_PID");
    // A watchdog meant for another process (our parent) is not ours to ping.
    const bool ours = pid == nullptr || std::strtoll(pid, nullptr, 10) == ::getpid();
    if (usec != nullptr && ours) {
        const long long value = std::strtoll(usec, nullptr, 10);
        if (value > 0) target.watchdog = std::chrono::microseconds(value);
    }
    // Only what is there: a process without them (a test) changes no environment.
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) {
        if (std::getenv(name) != nullptr) ::unsetenv(name);
    }
    return target;
}

}  // namespace

const ServiceNotifyTarget& ServiceNotifyTargetOfProcess() {
    // Must be kept: TakeTarget removes the variables, and a second reading would find nothing.
    static const ServiceNotifyTarget target = TakeTarget();
    return target;
}

bool SendServiceNotice(const std::string& socket, const std::string& text) {
    if (socket.empty()) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that fills sun_path completely is refused too, which leaves room for the terminating
    // null from the zeroed address.
    if (socket.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socket.data(), socket.size());
    // A leading @ stands for Linux's abstract namespace, where the name begins with a null byte.
    // Every byte within the length counts there, so the length below covers just the name and no
    // padding.
    if (socket[0] == '@') address.sun_path[0] = '\0';
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket.size());
    // Non-blocking, so a full receiver queue makes the send fail instead of holding up the caller.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const ssize_t sent = ::sendto(fd, text.data(), text.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    return sent == static_cast<ssize_t>(text.size());
}

std::int64_t StuckBoundMs(const ServiceNotifyTarget& target) {
    if (target.watchdog.count() == 0) return 15000;
    // Half the watchdog period, but at least a second: 30 s give 15000 ms, while 1 s gives 500 and
    // is raised to 1000.
    const std::int64_t half =
        std::chrono::duration_cast<std::chrono::milliseconds>(target.watchdog).count() / 2;
    return half < 1000 ? 1000 : half;
}

std::string StuckSentence(const std::vector<ProgressCheck::Stuck>& parts) {
    std::string list;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The last name is joined with "und": three parts read "A, B und C", each with its whole
        // seconds.
        if (i > 0) list += i + 1 == parts.size() ? " und " : ", ";
        list += parts[i].name + " (seit " + std::to_string(parts[i].busyMs / 1000) + " s)";
    }
    return "Der Monitor hängt: " + list + (parts.size() == 1 ? " kommt" : " kommen") +
           " nicht voran; systemd beendet ihn und startet ihn neu.";
}

ServiceWatchdog::ServiceWatchdog(ServiceNotifyTarget target, ProgressCheck& check,
                                 std::function<void(const std::string&)> onStuck)
    : mTarget(std::move(target)), mCheck(check), mOnStuck(std::move(onStuck)) {}

ServiceWatchdog::~ServiceWatchdog() {
    {
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    if (mThread.joinable()) mThread.join();
}

void ServiceWatchdog::Ready() {
    SendServiceNotice(mTarget.socket, "READY=1");
    // A repeated call sends READY=1 again but starts no second thread.
    if (mTarget.socket.empty() || mTarget.watchdog.count() == 0 || mThread.joinable()) return;
    mThread = std::thread([this] { Run(); });
}

void ServiceWatchdog::Run() {
    // Four pings per period: one lost datagram or a late wake-up costs nothing.
    const auto period = mTarget.watchdog / 4;
    bool told = false;
    std::unique_lock lock(mMutex);
    while (!mStop) {
        // The check, the sending and the callback run unlocked, so the destructor can set mStop
        // meanwhile; the wait's predicate then sees it without sleeping.
        lock.unlock();
        const std::vector<ProgressCheck::Stuck> stuck = mCheck.StuckParts(ProgressNowMs());
        if (stuck.empty()) {
            SendServiceNotice(mTarget.socket, "WATCHDOG=1");
            if (told) SendServiceNotice(mTarget.socket, "STATUS=");
            told = false;
        } else if (!told) {
            const std::string sentence = StuckSentence(stuck);
            // Without WATCHDOG=1 the service manager's timeout runs on. Status and callback come
            // once per stuck stretch; if the parts recover, the pings resume, the status is
            // emptied and a later stretch is reported anew.
            SendServiceNotice(mTarget.socket, "STATUS=" + sentence);
            if (mOnStuck) mOnStuck(sentence);
            told = true;
        }
        lock.lock();
        mWake.wait_for(lock, period, [this] { return mStop; });
    }
}

}  // namespace pagora
