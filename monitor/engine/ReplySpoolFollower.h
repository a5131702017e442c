#pragma once
// Hands the received SMS on from the spool: the modem watch's and a running sender's lines
// alike, each key once per monitor life, on a thread of its own (the sink never runs on the
// capture thread or the watch's). At its start it reads the whole spool, so that after a
// restart the lines not yet counted are handed on again (the counting side skips keys it has);
// then it looks for new lines every second and at once when told.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "modem/ReceivedSms.h"
#include "modem/ReplySpool.h"

namespace pagora {

class ReplySpoolFollower {
public:
    ReplySpoolFollower(std::string spoolPath, ReceivedSmsSink sink,
                       std::chrono::milliseconds lookEvery = std::chrono::seconds(1));
    ~ReplySpoolFollower();
    ReplySpoolFollower(const ReplySpoolFollower&) = delete;
    ReplySpoolFollower& operator=(const ReplySpoolFollower&) = delete;

    void Start();
    void Stop();
    // Lines were appended: look now (any thread; never waits).
    void Notify();

private:
    void HandOn();

    SpoolTail mTail;
    ReceivedSmsSink mSink;
    std::chrono::milliseconds mLookEvery;
    std::set<std::string> mKeys;  // handed on in this life

    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mNotified = false;
    bool mStopping = false;
    std::thread mThread;
};

}  // namespace pagora
