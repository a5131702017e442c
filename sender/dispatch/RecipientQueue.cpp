#include "sender/dispatch/RecipientQueue.h"

namespace pagora {

// The size is read from the member, not the moved-from parameter, which works because mRecipients
// is declared before mReturned.
RecipientQueue::RecipientQueue(std::vector<Recipient> recipients)
    : mRecipients(std::move(recipients)), mReturned(mRecipients.size(), false) {
    for (std::size_t i = 0; i < mRecipients.size(); ++i) mWaiting.push_back(i);
}

std::optional<std::size_t> RecipientQueue::Take(std::size_t heldByCaller) {
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [&] { return mClosed || !mWaiting.empty() || mHeld <= heldByCaller; });
    if (mClosed || mWaiting.empty()) return std::nullopt;
    const std::size_t index = mWaiting.front();
    mWaiting.erase(mWaiting.begin());
    ++mHeld;
    return index;
}

void RecipientQueue::Confirmed(std::size_t /*index*/) {
    {
        std::lock_guard lock(mMutex);
        ++mConfirmed;
        --mHeld;
    }
    // All are woken, because each waiter compares mHeld with its own heldByCaller.
    mChanged.notify_all();
}

void RecipientQueue::Unconfirmed(std::size_t /*index*/) {
    {
        std::lock_guard lock(mMutex);
        --mHeld;
    }
    mChanged.notify_all();
}

bool RecipientQueue::GiveBack(std::size_t index) {
    bool back = false;
    {
        std::lock_guard lock(mMutex);
        --mHeld;
        if (!mReturned[index] && !mClosed) {
            mReturned[index] = true;
            // Those given back go first: they have waited longest.
            std::size_t at = 0;
            while (at < mWaiting.size() && mReturned[mWaiting[at]]) ++at;
            // With 5 and 6 waiting, giving back 2 makes 2, 5, 6, and giving back 3 after it makes
            // 2, 3, 5, 6.
            mWaiting.insert(mWaiting.begin() + static_cast<std::ptrdiff_t>(at), index);
            back = true;
        }
    }
    mChanged.notify_all();
    return back;
}

bool RecipientQueue::Retry(std::size_t index) {
    bool back = false;
    {
        std::lock_guard lock(mMutex);
        --mHeld;
        if (!mClosed) {
            mWaiting.push_back(index);
            back = true;
        }
    }
    mChanged.notify_all();
    return back;
}

void RecipientQueue::Close() {
    {
        std::lock_guard lock(mMutex);
        mClosed = true;
    }
    mChanged.notify_all();
}

bool RecipientQueue::HasWaiting() const {
    std::lock_guard lock(mMutex);
    return !mWaiting.empty() && !mClosed;
}

bool RecipientQueue::Finished() const {
    std::lock_guard lock(mMutex);
    return mClosed || (mWaiting.empty() && mHeld == 0);
}

int RecipientQueue::ConfirmedCount() const {
    std::lock_guard lock(mMutex);
    return mConfirmed;
}

// Indexes still held by a modem are not listed, nor are those given back after Close, which
// GiveBack does not queue again.
std::vector<std::size_t> RecipientQueue::Left() const {
    std::lock_guard lock(mMutex);
    return mWaiting;
}

}  // namespace pagora
