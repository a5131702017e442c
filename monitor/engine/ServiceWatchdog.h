#pragma once
// The monitor as a service of systemd: READY=1 once it listens, WATCHDOG=1 while its parts get
// on (ProgressCheck), over the datagram socket systemd names in NOTIFY_SOCKET. A stuck part ends
// the pings: systemd then kills the monitor after WatchdogSec and starts it again, and the new
// one reports why (the stuck part is noted in the alarm queue's file first).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/engine/ProgressCheck.h"

namespace pagora {

struct ServiceNotifyTarget {
    std::string socket;                     // empty: not started by systemd with Type=notify
    std::chrono::microseconds watchdog{0};  // 0: no watchdog (WATCHDOG_USEC unset or not ours)
};

// NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID of our environment, read once (the first call,
// made by main before any thread runs, also takes them out of the environment, so that no
// sender or fault command pretends to be the service). Later calls return the same.
const ServiceNotifyTarget& ServiceNotifyTargetOfProcess();

// One notice ("READY=1", "WATCHDOG=1", "STATUS=…") to the socket: a path, or "@name" for an
// abstract one. False when it could not be sent.
bool SendServiceNotice(const std::string& socket, const std::string& text);

// How long a part may take before the monitor counts as stuck: half the watchdog's period, at
// least a second; 15 s without a watchdog.
std::int64_t StuckBoundMs(const ServiceNotifyTarget& target);

class ServiceWatchdog {
public:
    // onStuck: once per stretch of being stuck, on the watchdog's thread, with a German sentence
    // naming the stuck parts.
    ServiceWatchdog(ServiceNotifyTarget target, ProgressCheck& check,
                    std::function<void(const std::string& sentence)> onStuck);
    ~ServiceWatchdog();
    ServiceWatchdog(const ServiceWatchdog&) = delete;
    ServiceWatchdog& operator=(const ServiceWatchdog&) = delete;

    // READY=1 (once everything listens) and, with a watchdog, the pings from now on.
    void Ready();

private:
    void Run();

    const ServiceNotifyTarget mTarget;
    ProgressCheck& mCheck;
    const std::function<void(const std::string&)> mOnStuck;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStop = false;
    std::thread mThread;
};

// "die Erfassung (seit 12 s)" and so on, joined: the sentence of a stuck monitor.
std::string StuckSentence(const std::vector<ProgressCheck::Stuck>& parts);

}  // namespace pagora
