/*
 * One thread alternates between reading new spool entries and waiting for a notice, the interval
 * or the stop. The mutex guards the two flags only; the tail and the key set are touched by that
 * thread alone. Stopping is final, as the flag is not cleared again.
 */
#include "monitor/engine/ReplySpoolFollower.h"

namespace pagora {

ReplySpoolFollower::ReplySpoolFollower(std::string spoolPath, ReceivedSmsSink sink,
                                       std::chrono::milliseconds lookEvery)
    : mTail(std::move(spoolPath)), mSink(std::move(sink)), mLookEvery(lookEvery) {}

ReplySpoolFollower::~ReplySpoolFollower() { Stop(); }

void ReplySpoolFollower::Start() {
    if (mThread.joinable()) return;
    mThread = std::thread([this] {
        std::unique_lock lock(mMutex);
        while (!mStopping) {
            // Cleared before the look: a Notify during HandOn sets it again, and the wait below
            // returns at once instead of missing those lines.
            mNotified = false;
            lock.unlock();
            HandOn();
            lock.lock();
            mChanged.wait_for(lock, mLookEvery, [this] { return mStopping || mNotified; });
        }
    });
}

void ReplySpoolFollower::Stop() {
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    if (mThread.joinable()) mThread.join();
}

void ReplySpoolFollower::Notify() {
    {
        std::lock_guard lock(mMutex);
        mNotified = true;
    }
    mChanged.notify_all();
}

void ReplySpoolFollower::HandOn() {
    for (const SpoolEntry& entry : mTail.TakeNew()) {
        // The key is noted before the sink runs; a broken entry is skipped without adding its key.
        if (entry.Broken() || !mKeys.insert(entry.sms.key).second) continue;
        if (mSink) mSink(entry.sms);
    }
}

}  // namespace pagora
