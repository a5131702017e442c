#pragma once
// The recipients of one run, shared by the threads of several modems: each takes the next in
// the plan's order, and each recipient gets the SMS once. A modem that fails gives back what it
// held; every recipient goes back at most once, so a message that may have left is not sent a
// third time. A message the phone or the network refused has not left: it goes to the end of
// the queue as often as it is refused, until the run's time is up.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "plan/DispatchPlanning.h"

namespace pagora {

class RecipientQueue {
public:
    explicit RecipientQueue(std::vector<Recipient> recipients);

    // The index of the next recipient to send to. Waits while the queue is empty but other
    // modems still hold recipients they may give back; nothing once all are settled or the
    // queue is closed. `heldByCaller` counts what the caller itself holds: it cannot give those
    // back while it waits here.
    std::optional<std::size_t> Take(std::size_t heldByCaller = 0);
    const Recipient& At(std::size_t index) const { return mRecipients[index]; }

    void Confirmed(std::size_t index);
    // Settled without a confirmation.
    void Unconfirmed(std::size_t index);
    // The modem failed while holding it: back to the front of the queue unless it went back
    // before (then settled unconfirmed). True when it went back.
    bool GiveBack(std::size_t index);
    // Refused, so certainly not sent: to the end of the queue for another try. False when the
    // queue is closed (then settled unconfirmed).
    bool Retry(std::size_t index);

    // The run's time is up: nothing more is handed out.
    void Close();
    // Recipients neither taken nor settled (nobody has them).
    bool HasWaiting() const;
    // Every recipient settled, or the queue closed.
    bool Finished() const;

    int ConfirmedCount() const;
    std::size_t Size() const { return mRecipients.size(); }
    // Recipients still waiting when the queue closed: their SMS did not leave.
    std::vector<std::size_t> Left() const;

private:
    const std::vector<Recipient> mRecipients;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::size_t> mWaiting;  // front first
    std::vector<bool> mReturned;
    std::size_t mHeld = 0;
    int mConfirmed = 0;
    bool mClosed = false;
};

}  // namespace pagora
