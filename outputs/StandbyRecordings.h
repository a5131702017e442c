#pragma once
// A standby forwards its recording of an alarm only when its own sender ran for that alarm;
// otherwise the primary sent the SMS and forwards its own recording, and the members would get
// the announcement twice. A recording complete before the standby has decided waits for the
// decision. A recording that matches no alarm of ours goes out: when in doubt, the standby acts.

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/AlarmOutputs.h"

namespace pagora {

class StandbyRecordings {
public:
    using Clock = std::chrono::system_clock;
    struct Released {
        std::vector<RecordingOutcome> forward;
        std::vector<RecordingOutcome> dropped;  // the primary forwards these
    };

    // Our alarm `ticket` of `loop`, raised at `when`.
    void Alarm(int ticket, const std::string& loop, Clock::time_point when);
    // Whether our sender ran for the alarm; releases the recordings that waited for it.
    Released Decided(int ticket, bool sent);
    // A finished recording: forwarded, dropped or held until its alarm is decided.
    Released Offer(const RecordingOutcome& recording);

private:
    struct Own {
        int ticket = 0;
        std::string loop;
        Clock::time_point when;
        std::optional<bool> sent;
        std::vector<RecordingOutcome> held;
    };

    std::mutex mMutex;
    std::deque<Own> mAlarms;  // the latest few, oldest first
};

}  // namespace pagora
