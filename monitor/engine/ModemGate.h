#pragma once
// Who has the modems: a sender run or the modem watch. The two share each port's lock; a run
// always wins. A run that is on its way is told here before its sender starts; the watch then
// ends what it has under way cleanly and lets go within kGiveWayLimit (the answer of a question
// in progress is waited for briefly and the question then aborted, a submission or a PIN entry
// already started is finished, bounded), and starts no look until every run has ended, so the
// sender never finds the port busy because of the watch.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "modem/SenderClock.h"

namespace pagora {

class ModemGate {
public:
    // How long a pending answer of a question is still read after a run asked for the ports.
    static constexpr std::chrono::milliseconds kPendingAnswerGrace{300};
    // How long a submission (its prompt and the network's confirmation) or a PIN entry already
    // started is still finished.
    static constexpr std::chrono::milliseconds kFinishGrace{3000};
    // What the watch promises: from RunComing until it holds no port (the grace, the port's
    // bounded close and a margin).
    static constexpr std::chrono::milliseconds kGiveWayLimit{5000};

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

// The serial clock of the watch's ports: real time, except that once a run waits and the grace
// of what is under way has passed, every deadline has passed and every wait returns at once, so
// the exchange in progress ends within a read. One clock serves one thread.
class GiveWayClock final : public SenderClock {
public:
    explicit GiveWayClock(const ModemGate& gate) : mGate(gate) {}
    std::uint32_t TickMs() override;
    void Sleep(std::uint32_t milliseconds) override;
    void WaitReadable(int fd, std::uint32_t milliseconds) override;
    // A wait on this clock was cut short for a run: the command it waited on may still run.
    bool CutShort() const { return mJump != 0; }

    // While one lives, what is under way (a submission, a PIN entry) is finished for up to
    // ModemGate::kFinishGrace after a run asked for the ports.
    class Finishing {
    public:
        explicit Finishing(GiveWayClock& clock) : mClock(clock), mBefore(clock.mGrace) {
            mClock.mGrace = static_cast<std::uint32_t>(ModemGate::kFinishGrace.count());
        }
        ~Finishing() { mClock.mGrace = mBefore; }
        Finishing(const Finishing&) = delete;
        Finishing& operator=(const Finishing&) = delete;

    private:
        GiveWayClock& mClock;
        std::uint32_t mBefore;
    };

private:
    // Milliseconds of grace left while a run waits (0: none left); nothing while none waits.
    std::optional<std::uint32_t> GraceLeft();

    const ModemGate& mGate;
    std::uint32_t mJump = 0;
    std::uint32_t mGrace = static_cast<std::uint32_t>(ModemGate::kPendingAnswerGrace.count());
    std::optional<std::uint32_t> mRunSeenAt;  // real tick when a waiting run was first seen
};

}  // namespace pagora
