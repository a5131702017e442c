#pragma once
// What the station display shows, kept from the outputs' calls: the readiness between alarms
// (modems, input, test alarms, open faults, the last alarms) and the alarm view (the incident's
// loops, tally and responders, the re-alarm, the recording). Plain data without Qt or locks:
// its owner serialises the calls and takes a snapshot as JSON for the page.

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/AlarmOutputs.h"
#include "settings/SystemSettings.h"

namespace pagora {

class DisplayState {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    static constexpr std::size_t kLastAlarms = 5;

    // alarmMinutes: how long the alarm view stays after its incident's last event;
    // incidentSeconds: alarms this close together belong to one view before the replies say so.
    DisplayState(int alarmMinutes, int incidentSeconds,
                 std::vector<ExpectedAlarmSettings> expectedAlarms);

    void AlarmRaised(const std::string& loopCp1252, TimePoint when);
    void CaptureState(bool listening);
    void Fault(const std::string& kind, const std::string& subject, const std::string& sentence,
               TimePoint now);
    void FaultCleared(const std::string& kind, const std::string& subject);
    void ModemState(const std::vector<ModemStatus>& modems);
    void InputLevel(const InputLevelStatus& level);
    void TestAlarm(const TestAlarmOutcome& outcome);
    // The recording's number for its address (/mitschnitt/<n>); 0 when it belongs to no alarm
    // of the alarm view.
    int Recording(const RecordingOutcome& recording);
    void IncidentChanged(const IncidentStatus& incident, TimePoint now);

    // Whether the alarm view is up at `now`, and how many alarm views have begun so far.
    bool AlarmViewActive(TimePoint now) const;
    int AlarmViewsStarted() const { return mViewsStarted; }
    // The file of a recording number handed out by Recording; empty for any other number.
    std::string RecordingPath(int number) const;

    // Texts as they came (members write what they like): whoever dumps it replaces bytes that
    // are no UTF-8.
    nlohmann::json Snapshot(TimePoint now) const;

private:
    struct ShownAlarm {
        std::string loop;  // UTF-8
        TimePoint at;
        bool test = false;
    };
    struct OpenFault {
        std::string kind;
        std::string subject;
        std::string sentence;
        TimePoint since;
    };
    struct AlarmView {
        std::vector<std::string> loops{};  // UTF-8
        TimePoint firstAlarm{};
        TimePoint lastEvent{};
        std::optional<IncidentStatus> incident{};
        int recording = 0;  // 0: none kept yet
        std::string recordingName{};
    };

    const std::chrono::minutes mAlarmMinutes;
    const std::chrono::seconds mIncidentSeconds;
    const std::vector<ExpectedAlarmSettings> mExpectedAlarms;
    std::deque<ShownAlarm> mAlarms;  // newest first
    std::optional<bool> mListening;
    std::vector<OpenFault> mFaults;
    std::vector<ModemStatus> mModems;
    std::optional<InputLevelStatus> mInput;
    std::optional<TestAlarmOutcome> mLastTest;
    std::optional<AlarmView> mView;
    std::map<int, std::string> mRecordings;  // number → file, the last few
    int mNextRecording = 1;
    int mViewsStarted = 0;
};

}  // namespace pagora
