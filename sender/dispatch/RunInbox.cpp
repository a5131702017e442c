#include "sender/dispatch/RunInbox.h"

#include <chrono>

namespace pagora {

namespace {

// A store's whole listing during a run: long enough for a full store, short beside the run.
constexpr std::uint32_t kListTimeoutMs = 10000;

}  // namespace

RunInbox::RunInbox(std::string spoolPath, SenderClock& clock, std::uint32_t everyMs,
                   std::function<void(const std::string&)> journal)
    : mSpoolPath(std::move(spoolPath)),
      mClock(clock),
      mEveryMs(everyMs),
      mJournal(std::move(journal)) {}

void RunInbox::BetweenMessages(ModemPort& port, const std::string& device, bool last) {
    Modem* modem = nullptr;
    {
        std::lock_guard lock(mMutex);
        auto found = mModems.find(device);
        if (found == mModems.end()) {
            found = mModems.try_emplace(device, Modem{InboxReader(device, mSpoolPath)}).first;
        }
        modem = &found->second;
    }
    // Only this modem's thread reaches its entry: no lock while its port talks.
    const std::uint32_t now = mClock.TickMs();
    if (modem->read && !last && now - modem->lastMs < mEveryMs) return;
    modem->read = true;
    modem->lastMs = now;
    const auto choose = [](const JoinedSms& sms) {
        return sms.text.rfind(kSelfTestSmsPrefix, 0) == 0 ? StoredChoice::Leave
                                                          : StoredChoice::Reply;
    };
    const InboxPass pass =
        modem->reader.Read(port, kListTimeoutMs, choose,
                           std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count(),
                           std::chrono::steady_clock::now());
    for (const std::string& note : pass.notes) {
        if (mJournal) mJournal(note);
    }
    std::lock_guard lock(mMutex);
    mKept += static_cast<int>(pass.kept.size());
}

int RunInbox::Kept() const {
    std::lock_guard lock(mMutex);
    return mKept;
}

}  // namespace pagora
