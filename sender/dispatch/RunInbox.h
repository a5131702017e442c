#pragma once
// The members' replies during a run: while the sender holds the ports the modem watch hears
// nothing, so between two SMS each modem's store is read (at once, then at most every EveryMs,
// and once more at the modem's end), every message put into the spool and then deleted; the
// monitor hands them on from the spool. The watch's daily SMS to the own number stays in the
// store for the watch.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "modem/InboxReader.h"
#include "modem/SenderClock.h"

namespace pagora {

class RunInbox {
public:
    // journal: a German line for the sender's standard error (the monitor's journal).
    RunInbox(std::string spoolPath, SenderClock& clock, std::uint32_t everyMs,
             std::function<void(const std::string&)> journal);

    // ModemPoolOptions::BetweenMessages; any modem's thread.
    void BetweenMessages(ModemPort& port, const std::string& device, bool last);

    // The replies put into the spool so far.
    int Kept() const;

private:
    struct Modem {
        InboxReader reader;
        bool read = false;  // once at least
        std::uint32_t lastMs = 0;
    };

    std::string mSpoolPath;
    SenderClock& mClock;
    std::uint32_t mEveryMs;
    std::function<void(const std::string&)> mJournal;
    mutable std::mutex mMutex;
    std::map<std::string, Modem> mModems;
    int mKept = 0;
};

}  // namespace pagora
