#pragma once
// Who has the modems: a sender run or the modem watch. The two share each port's lock; a run
// always wins. A run that is on its way is told here before its sender starts, the watch then
// lets go of the port at once (every wait of its exchange ends) and starts no look until every
// run has ended, so the sender never finds the port busy because of the watch.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "sender/transport/SenderClock.h"

namespace pagora {

class ModemGate {
public:
    ModemGate();
    ~ModemGate();
    ModemGate(const ModemGate&) = delete;
    ModemGate& operator=(const ModemGate&) = delete;

    // A run is on its way (any thread; never waits). Counted: every RunComing has its RunEnded.
    void RunComing();
    void RunEnded();
    // Until the watch holds no port, at most timeout; true when it holds none.
    bool AwaitPortsFree(std::chrono::milliseconds timeout);

    // The watch's side: a look may start (false while a run is on its way or on), and it ended.
    bool TryLook();
    void LookEnded();
    // A run wants the ports: the look in progress ends now.
    bool RunWaiting() const { return mRunWaiting.load(std::memory_order_acquire); }
    // Readable while a run wants the ports: the watch's waits poll it beside the port.
    int WakeDescriptor() const { return mWake[0]; }

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    int mRuns = 0;
    bool mLooking = false;
    std::atomic<bool> mRunWaiting{false};
    int mWake[2] = {-1, -1};
};

// The serial clock of the watch's ports: real time, except that once a run waits every deadline
// has passed and every wait returns at once, so the exchange in progress ends within a read.
class GiveWayClock final : public SenderClock {
public:
    explicit GiveWayClock(const ModemGate& gate) : mGate(gate) {}
    std::uint32_t TickMs() override;
    void Sleep(std::uint32_t milliseconds) override;
    void WaitReadable(int fd, std::uint32_t milliseconds) override;

private:
    const ModemGate& mGate;
    std::uint32_t mJump = 0;
};

}  // namespace pagora
