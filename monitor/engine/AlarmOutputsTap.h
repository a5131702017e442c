#pragma once
// The outputs the alarm dispatch talks to, with the monitor's own watches listening in: the
// expected test alarms hear of every alarm and of every run's end. Every call goes on to the
// real outputs unchanged (none: SMS only).

#include <functional>
#include <memory>
#include <mutex>

#include "common/AlarmOutputs.h"

namespace pagora {

class AlarmOutputsTap final : public ForwardingOutputs {
public:
    struct Listener {
        // On the capture worker with CaptureLock held, right after the alarm's log line. Must
        // not wait.
        std::function<void(int ticket, const std::string& loop,
                           std::chrono::system_clock::time_point when)>
            alarm;
        // On the alarm's launcher thread: how its run ended, in a few German words.
        std::function<void(int ticket, const std::string& result)> runEnded;
    };

    explicit AlarmOutputsTap(std::shared_ptr<AlarmOutputs> inner)
        : ForwardingOutputs(std::move(inner)) {}
    // Launchers may outlive the listener's owner: it cuts itself off with an empty listener.
    void Listen(Listener listener);
    // The tally after each change of an incident, on the replies' owner thread (the window
    // shows it). Must not wait; cut off with an empty function like Listen.
    void ListenIncidents(std::function<void(const IncidentStatus&)> listener);

    void AlarmRaised(int ticket, const std::string& loop,
                     std::chrono::system_clock::time_point when) override;
    bool SenderWanted(int ticket, const std::string& loop) override;
    void AlarmSilent(int ticket, const std::string& loop) override;
    void SenderEnded(int ticket, const std::string& loop, const SenderRun& run,
                     const std::string& runLogPath) override;
    void IncidentChanged(const IncidentStatus& incident) override;

private:
    std::mutex mMutex;
    Listener mListener;
    std::function<void(const IncidentStatus&)> mIncidents;
};

// How a run ended, in a few German words: "20 von 20 SMS bestätigt" from its run log's last
// line, else what ended it ("Code 4", "Sender nicht gestartet", …).
std::string RunResultText(const SenderRun& run, const std::string& runLogPath);

}  // namespace pagora
