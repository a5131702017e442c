#pragma once
// What the monitor tells the world outside the PC: every alarm, every sender run's outcome,
// every fault, and its own health. Loop names arrive as the Windows-1252 bytes of the
// configuration files; the JSON carries them as UTF-8.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/AlarmOutputs.h"

namespace pagora {

using WallClock = std::chrono::system_clock;

struct AlarmEvent {
    std::string loop;            // Windows-1252
    WallClock::time_point time;  // of the detection
    std::string host;
    int sequence = 0;             // the monitor's count of alarms since its start
    std::string incidentId = {};  // the incident it belongs to; empty: none
    // The siren's double tone after the call, for a loop that waits for it; nothing: none
    // (or a loop that does not wait).
    std::optional<SirenSignal> doubleTone = std::nullopt;
};

// What names one alarm on the broker: host, detection time and sequence, so that a standby can
// tell the answer to this alarm from the answer to the loop's alarm before it.
std::string AlarmId(const AlarmEvent& event);
// The detection time as Unix milliseconds, which a peer compares without parsing a date.
std::int64_t UnixMs(WallClock::time_point time);

// The sender for an alarm has started (the standby learns how long the run may take).
struct RunStartEvent {
    AlarmEvent alarm;
    std::uint32_t limitMs = 0;
    WallClock::time_point time;
};

// The running sender had an SMS confirmed (under /progress, phase "confirmed").
struct SmsConfirmedEvent {
    AlarmEvent alarm;
    int confirmed = 0;
    int due = 0;
    WallClock::time_point time;
};

struct RunEvent {
    std::string loop;  // Windows-1252
    // From the run log's last line; nothing when it could not be read (sent as null).
    std::optional<int> confirmed;
    std::optional<int> due;
    int exitCode = -1;
    std::string runLog;  // file name of the run log, empty when the sender wrote none
    WallClock::time_point time;
    std::string host;
    std::string alarmId = {};  // the alarm this run answers (AlarmId); empty: unknown
    std::optional<WallClock::time_point> detected = {};  // that alarm's detection
    std::string incidentId = {};                         // that alarm's incident; empty: none
};

struct FaultEvent {
    std::string kind;      // sms, sender, capture, config
    std::string subject;   // loop, device or file, UTF-8 as the fault command gets it
    std::string sentence;  // German, UTF-8 as the fault command gets it
    WallClock::time_point time;
    std::string host;
    std::string alarmId = {};  // the alarm whose run was on (AlarmId); empty: none
};

// A fault whose cause has not gone away yet, kept in the retained status.
struct OpenFault {
    std::string kind;
    std::string subject;
    std::string sentence;
    WallClock::time_point since;
};

// Under <prefix>/fault when the cause of an open fault went away.
struct ClearedEvent {
    OpenFault fault;
    std::string sentence;  // the all-clear (German, UTF-8)
    WallClock::time_point time;
    std::string host;
};

struct StatusEvent {
    bool online = true;
    bool listening = true;  // capture state
    std::optional<WallClock::time_point> downSince;
    std::optional<AlarmEvent> lastAlarm;
    std::optional<InputLevelStatus> input;  // the input watch's last minutes
    std::optional<TestAlarmOutcome> lastTestAlarm;
    std::vector<ModemStatus> modems;  // the modem watch's last look; empty: none yet
    // A standby's measure: the primary's clock minus ours at the last alarm both heard.
    std::optional<std::int64_t> primaryClockDifferenceMs;
    std::vector<OpenFault> faults;  // open, oldest first
    std::string version;
    std::string host;
};

// Local time in ISO 8601 with its offset from UTC, e.g. 2026-12-24T18:30:05+01:00.
std::string IsoLocalTime(WallClock::time_point time);

// This machine's host name; "localhost" when it has none.
std::string HostName();

// The version of these programs.
std::string ProgramVersion();

nlohmann::json ToJson(const AlarmEvent& event);
nlohmann::json ToJson(const RunEvent& event);
nlohmann::json ToJson(const RunStartEvent& event);
nlohmann::json ToJson(const SmsConfirmedEvent& event);
nlohmann::json ToJson(const FaultEvent& event);
nlohmann::json ToJson(const ClearedEvent& event);
nlohmann::json ToJson(const StatusEvent& event);
nlohmann::json ToJson(const InputLevelStatus& level);
nlohmann::json ToJson(const ModemStatus& modem);
// Under <prefix>/test: a test alarm heard in its window (with the run's result) or missed.
nlohmann::json ToJson(const TestAlarmOutcome& outcome, const std::string& host);

// Under <prefix>/incident (retained) and to webhooks: an incident's tally after a change.
nlohmann::json ToJson(const IncidentStatus& incident, const std::string& host);
// Under <prefix>/reply and to webhooks: one reply as it was counted.
nlohmann::json ToJson(const ReplyStatus& reply, const std::string& host);

// What pagora-admin check sends to the broker and, when asked to, to each webhook: plainly a
// test, neither an alarm nor a fault.
nlohmann::json TestEvent(const std::string& host);

// The last will: what the broker publishes on the status topic when we vanish.
nlohmann::json OfflineStatus(const std::string& host);

}  // namespace pagora
