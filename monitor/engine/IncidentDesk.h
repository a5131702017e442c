#pragma once
// The monitor's owner of the incident book: one thread of its own takes the alarms, the
// confirmed SMS of the runs, the replies by SMS and from the broker, keeps the reply logs on the
// disk, starts the re-alarm and the summary at their moments and tells the outputs of every
// change. Nobody else touches the book; the callers only hand over and, where the dispatch
// needs an answer before a run (the numbers an incident reached), wait a little for it.
//
// Which incident an alarm belongs to is decided at once on the caller's thread (the capture
// worker never waits): the incidents' window is a few numbers under a short lock, seeded from
// the book after a start.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/AlarmOutputs.h"
#include "modem/ReceivedSms.h"
#include "monitor/engine/AlarmDispatch.h"
#include "replies/IncidentBook.h"
#include "replies/ReplyLogFile.h"
#include "settings/ReplySettings.h"

namespace pagora {

class AlarmPlan;

struct IncidentDeskOptions {
    std::string folder;  // the reply logs (Rueckmeldungen/ in the data directory)
    ReplySettings settings;
    // The plan's persons as the replies see them, read on the desk's thread at its start and
    // at each alarm (the plan may have been rewritten since).
    std::function<std::vector<ReplyMember>()> members;
    std::shared_ptr<AlarmOutputs> outputs;            // null: none
    std::function<void(const std::string&)> journal;  // German lines, UTF-8
    // Seconds since 1970 (UTC); the system clock when empty.
    std::function<std::int64_t()> now = {};
    LocalTimeOf localTime = {};  // SystemLocalTime when empty
    // The runs after an alarm, in the dispatch's turns (AlarmDispatch::RunAfterAlarm).
    std::function<void(FollowUpRun)> followUp = {};
    // How long a launcher waits for the numbers an incident reached; then it sends to all.
    std::chrono::milliseconds answerWait{5000};
};

// The members of a plan: every person once (the first of their entries), numbers as written,
// functions from the settings.
std::vector<ReplyMember> PlanMembers(const AlarmPlan& plan, const ReplySettings& settings);
// The plan beside the programs (SMSConfig2.dat); no member when it cannot be read.
std::vector<ReplyMember> PlanFileMembers(const std::string& planPath,
                                         const ReplySettings& settings);

// A reply from the broker (JSON person_id, answer, minutes); nothing when it is not one, with
// the reason in German.
struct BrokerReplyRequest {
    std::int32_t personId = 0;
    ReplyAnswer answer = ReplyAnswer::Unclear;
    std::optional<int> minutes;
};
std::optional<BrokerReplyRequest> ParseBrokerReply(const std::string& payload,
                                                   std::string& problem);

class IncidentDesk final : public AlarmIncidents {
public:
    // Reads the reply logs of the last day back (a monitor started during an incident keeps
    // its tally and its re-alarm moment) and starts the thread.
    explicit IncidentDesk(IncidentDeskOptions options);
    ~IncidentDesk() override;
    IncidentDesk(const IncidentDesk&) = delete;
    IncidentDesk& operator=(const IncidentDesk&) = delete;

    // The dispatch's runs after an alarm; set once before the first alarm.
    void SetFollowUp(std::function<void(FollowUpRun)> followUp);

    std::string Alarm(const std::string& alarmId, const std::string& loop,
                      std::optional<std::int64_t> heardAt = std::nullopt) override;
    bool SkipsWhoHadIt() const override;
    std::vector<std::string> SentNumbers(const std::string& incidentId) override;
    void Sent(const std::string& incidentId, std::int32_t personId,
              const std::string& number) override;

    // A received SMS (the modem watch's sink); any thread, never waits.
    void SmsReceived(const ReceivedSms& sms);
    ReceivedSmsSink Sink();
    // A message on <prefix>/reply/set; any thread, never waits.
    void BrokerMessage(const std::string& payload);
    // A reload: windows and rules for the incidents under way as well.
    void SetSettings(ReplySettings settings);
    // The re-alarm moments are looked at again now (the clock of a test moved).
    void Poke();
    // Until every job handed over so far is done (tests, shutdown order).
    void Drain();

private:
    using Job = std::function<void()>;
    void Post(Job job);
    void Run();
    void Restore();
    void RereadMembers();
    void CountReply(const CountedReply& counted);
    void Published(const std::string& incidentId);
    void TakeDue();
    std::int64_t Now() const;
    void Journal(const std::string& line) const;

    IncidentDeskOptions mOptions;
    ReplyLogFile mLogFile;

    // The incidents' window, for the alarm's caller.
    mutable std::mutex mWindowMutex;
    int mWindowSeconds = 0;
    std::string mOpenIncident;
    std::int64_t mOpenLatest = 0;

    // Only the desk's thread touches these.
    IncidentBook mBook;
    std::vector<ReplyMember> mMembers;
    std::set<std::string> mCountedKeys;

    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mIdle;
    std::deque<Job> mJobs;
    bool mBusy = false;
    bool mStopping = false;
    std::function<void(FollowUpRun)> mFollowUp;
    std::thread mThread;
};

}  // namespace pagora
