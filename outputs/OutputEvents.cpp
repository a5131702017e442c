/*
 * Turns the monitor's events and states into the JSON bodies that the outputs send, and supplies
 * the host name, times and alarm id they share. Each ToJson overload builds one body from its
 * argument alone, apart from those that add the current time. Loop names and run logs of alarm and
 * run events are converted from Cp1252 to UTF-8 on the way, while incident and test alarm texts go
 * in as they are. Depending on the field, a missing value is either null or its key is left out,
 * and receivers depend on which.
 */
#include "outputs/OutputEvents.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "common/Cp1252.h"
#include "common/LocalTime.h"

namespace pagora {

// Whole seconds in local time with the zone offset valid at that moment, so summer and winter
// dates carry different offsets. Where milliseconds matter the events carry detected_ms beside it.
std::string IsoLocalTime(WallClock::time_point time) {
    const std::time_t seconds = WallClock::to_time_t(time);
    const std::tm local = LocalPartsOrZero(seconds);
    char text[40] = "";
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // %z gives +0100; ISO 8601's extended form wants +01:00.
    const long offset = local.tm_gmtoff;
    // The sign is split off first, because dividing a negative offset would put a minus into the
    // minutes as well. 3600 gives +01:00, and -12600 gives 3 hours and 1800 / 60 = 30 minutes, so
    // -03:30.
    const long magnitude = offset < 0 ? -offset : offset;
    char zone[48] = "";
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                  magnitude % 3600 / 60);
    return std::string(text) + zone;
}

// The name goes into the default topic prefix, the default client id and the event bodies, so
// changing it moves the topics that subscribers listen to. An empty environment variable counts as
// not set.
std::string HostName() {
    // Two receivers on one machine (the system tests) need two names.
    if (const char* name = std::getenv("PAGORA_HOST_NAME"); name != nullptr && name[0] != '\0') {
        return name;
    }
    char name[HOST_NAME_MAX + 1] = "";
    if (gethostname(name, sizeof name) != 0 || name[0] == '\0') {
        return "localhost";
    }
    // gethostname need not terminate a name it had to cut off.
    name[HOST_NAME_MAX] = '\0';
    return name;
}

std::string ProgramVersion() { return PAGORA_VERSION; }

// Milliseconds since the Unix epoch, independent of the time zone; fractions of a millisecond are
// cut off, not rounded.
std::int64_t UnixMs(WallClock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// Host "wache1", time 1700000000123 and sequence 4 give "wache1:1700000000123:4". The sequence
// separates alarms of the same millisecond. The id is computed anew for alarm and progress
// messages, so host, time and sequence must stay unchanged between them or receivers cannot match
// the messages.
std::string AlarmId(const AlarmEvent& event) {
    return event.host + ":" + std::to_string(UnixMs(event.time)) + ":" +
           std::to_string(event.sequence);
}

namespace {

// An alarm's events name its incident, when it is one of one.
nlohmann::json WithIncident(nlohmann::json body, const std::string& incidentId) {
    // The key is left out, not null, when there is no incident.
    if (!incidentId.empty()) body["incident_id"] = incidentId;
    return body;
}

// Keeps the key in the body and sets it to null when no minutes were given, so 0 minutes and no
// statement stay distinct.
nlohmann::json OptionalMinutes(const std::optional<int>& minutes) {
    return minutes ? nlohmann::json(*minutes) : nlohmann::json(nullptr);
}

}  // namespace

// The double tone is added only when one was measured; other alarms lack the key altogether.
nlohmann::json ToJson(const AlarmEvent& event) {
    nlohmann::json json = {{"event", "alarm"},
                           {"loop", Cp1252ToUtf8(event.loop)},
                           {"time", IsoLocalTime(event.time)},
                           {"host", event.host},
                           {"alarm_id", AlarmId(event)},
                           {"detected_ms", UnixMs(event.time)}};
    if (const std::optional<SirenSignal>& tone = event.doubleTone) {
        // Tenths of a hertz and of a dB: what the measurement holds.
        const auto tenth = [](double value) { return std::round(value * 10.0) / 10.0; };
        // Two numbers in braces become a JSON array, here first and second tone; the levels follow
        // the same order. 1234.56 Hz becomes 1234.6 and -23.47 dB becomes -23.5.
        json["double_tone"] = {{"signal", tone->name},
                               {"silent", tone->silent},
                               {"tones_hz", {tenth(tone->firstHz), tenth(tone->secondHz)}},
                               {"levels_dbfs", {tenth(tone->firstDbfs), tenth(tone->secondDbfs)}},
                               {"length_ms", tone->lengthMs}};
    }
    return WithIncident(std::move(json), event.incidentId);
}

// The counts are taken from the incident as given and not recomputed from the responder list, so
// whoever fills it has to keep both in step.
nlohmann::json ToJson(const IncidentStatus& incident, const std::string& host) {
    nlohmann::json responders = nlohmann::json::array();
    for (const IncidentResponder& r : incident.responders) {
        // An empty answer means no reply yet: "answer" and "replied" are then null, and repliedAt
        // is not looked at.
        responders.push_back(
            {{"person_id", r.personId},
             {"name", r.name},
             {"functions", r.functions},
             {"answer", r.answer.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.answer)},
             {"minutes", OptionalMinutes(r.minutes)},
             {"text", r.text},
             {"replied", r.answer.empty() ? nlohmann::json(nullptr)
                                          : nlohmann::json(IsoLocalTime(r.repliedAt))}});
    }
    // "time" is when this body was built, "first_alarm" when the incident began.
    return {{"event", "incident"},
            {"incident_id", incident.incidentId},
            {"loops", incident.loops},
            {"first_alarm", IsoLocalTime(incident.firstAlarm)},
            {"coming", incident.coming},
            {"later", incident.later},
            {"declined", incident.declined},
            {"unclear", incident.unclear},
            {"open", incident.open},
            {"functions", incident.comingByFunction},
            {"min_functions", incident.minFunctions},
            {"min_responders", incident.minResponders},
            {"escalated", incident.escalated},
            {"responders", responders},
            {"time", IsoLocalTime(WallClock::now())},
            {"host", host}};
}

// Here "time" is the moment of the reply, not of sending, so a message delayed in a queue still
// tells it correctly.
nlohmann::json ToJson(const ReplyStatus& reply, const std::string& host) {
    return {{"event", "reply"},
            {"incident_id", reply.incidentId},
            {"person_id", reply.personId},
            {"name", reply.name},
            {"answer", reply.answer},
            {"minutes", OptionalMinutes(reply.minutes)},
            {"text", reply.text},
            {"time", IsoLocalTime(reply.repliedAt)},
            {"host", host}};
}

// Host, alarm id and incident come from the alarm that caused the run, which lets a receiver
// attach the progress to it. "time" is the start of the run, detected_ms that of the alarm.
nlohmann::json ToJson(const RunStartEvent& event) {
    return WithIncident({{"event", "progress"},
                         {"phase", "started"},
                         {"loop", Cp1252ToUtf8(event.alarm.loop)},
                         {"alarm_id", AlarmId(event.alarm)},
                         {"detected_ms", UnixMs(event.alarm.time)},
                         {"limit_ms", event.limitMs},
                         {"time", IsoLocalTime(event.time)},
                         {"host", event.alarm.host}},
                        event.alarm.incidentId);
}

// Same event name as the run start, told apart by "phase"; carries how many SMS are confirmed out
// of those due.
nlohmann::json ToJson(const SmsConfirmedEvent& event) {
    return WithIncident({{"event", "progress"},
                         {"phase", "confirmed"},
                         {"loop", Cp1252ToUtf8(event.alarm.loop)},
                         {"alarm_id", AlarmId(event.alarm)},
                         {"detected_ms", UnixMs(event.alarm.time)},
                         {"confirmed", event.confirmed},
                         {"due", event.due},
                         {"time", IsoLocalTime(event.time)},
                         {"host", event.alarm.host}},
                        event.alarm.incidentId);
}

nlohmann::json ToJson(const RunEvent& event) {
    // Both counts have to be there before they are compared, since reading an empty optional is
    // undefined.
    const bool countsKnown = event.confirmed && event.due;
    // Exit code 0 is the sender's own word that every SMS due was confirmed.
    const bool allConfirmed =
        event.exitCode == 0 && (!countsKnown || *event.confirmed == *event.due);
    const auto count = [](const std::optional<int>& value) {
        return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    };
    // Unknown counts, alarm id and detection time are sent as null, so the keys are there in each
    // run event; only the incident id may be absent.
    return WithIncident({{"event", "run"},
                         {"loop", Cp1252ToUtf8(event.loop)},
                         {"confirmed", count(event.confirmed)},
                         {"due", count(event.due)},
                         {"all_confirmed", allConfirmed},
                         {"exit_code", event.exitCode},
                         {"run_log", Cp1252ToUtf8(event.runLog)},
                         {"time", IsoLocalTime(event.time)},
                         {"host", event.host},
                         {"alarm_id", event.alarmId.empty() ? nlohmann::json(nullptr)
                                                            : nlohmann::json(event.alarmId)},
                         {"detected_ms", event.detected ? nlohmann::json(UnixMs(*event.detected))
                                                        : nlohmann::json(nullptr)}},
                        event.incidentId);
}

nlohmann::json ToJson(const FaultEvent& event) {
    nlohmann::json body = {{"event", "fault"},
                           {"kind", event.kind},
                           {"subject", event.subject},
                           {"sentence", event.sentence},
                           {"time", IsoLocalTime(event.time)},
                           {"host", event.host}};
    // Only a fault that belongs to an alarm has this key.
    if (!event.alarmId.empty()) body["alarm_id"] = event.alarmId;
    return body;
}

// Repeats kind and subject of the fault so that a receiver can find the open one. "sentence" tells
// of the clearing, "fault" holds the original sentence, and "since" is when the fault began.
nlohmann::json ToJson(const ClearedEvent& event) {
    return {{"event", "cleared"},
            {"kind", event.fault.kind},
            {"subject", event.fault.subject},
            {"sentence", event.sentence},
            {"fault", event.fault.sentence},
            {"since", IsoLocalTime(event.fault.since)},
            {"time", IsoLocalTime(event.time)},
            {"host", event.host}};
}

nlohmann::json ToJson(const StatusEvent& event) {
    // The device may deliver while what it delivers is no sound: the input's own state beside
    // the capture's (silent, stuck, clipping as soon as the input watch sees it).
    nlohmann::json capture = {{"state", event.listening ? "listening" : "down"},
                              {"input", event.input ? event.input->state : "none"}};
    // The start of the outage appears only while capture is down and the moment is known.
    if (!event.listening && event.downSince) {
        capture["since"] = IsoLocalTime(*event.downSince);
    }
    // last_alarm starts as null and is replaced below, so the key exists even before the first
    // alarm. "time" is new with each call, which lets a reader of the retained status judge its
    // age.
    nlohmann::json status = {{"state", event.online ? "online" : "offline"},
                             {"capture", capture},
                             {"last_alarm", nullptr},
                             {"version", event.version},
                             {"host", event.host},
                             {"time", IsoLocalTime(WallClock::now())}};
    if (event.lastAlarm) {
        status["last_alarm"] = {{"loop", Cp1252ToUtf8(event.lastAlarm->loop)},
                                {"time", IsoLocalTime(event.lastAlarm->time)}};
    }
    if (event.input) status["input"] = ToJson(*event.input);
    if (const auto& test = event.lastTestAlarm) {
        status["last_test_alarm"] = {{"loop", test->loop},
                                     {"heard", test->heard},
                                     {"expected", IsoLocalTime(test->expected)}};
    }
    // Tests whether a value exists, not what it is: a difference of 0 ms is still reported.
    if (event.primaryClockDifferenceMs) {
        status["standby"] = {{"primary_clock_difference_ms", *event.primaryClockDifferenceMs}};
    }
    // Set explicitly as an array, so that no open faults reads as [] and not as null. Modems below
    // differ: without any, their key is missing.
    status["faults"] = nlohmann::json::array();
    for (const OpenFault& fault : event.faults) {
        status["faults"].push_back({{"kind", fault.kind},
                                    {"subject", fault.subject},
                                    {"sentence", fault.sentence},
                                    {"since", IsoLocalTime(fault.since)}});
    }
    if (!event.modems.empty()) {
        status["modems"] = nlohmann::json::array();
        for (const ModemStatus& modem : event.modems) status["modems"].push_back(ToJson(modem));
    }
    return status;
}

namespace {

// Figures with one decimal; nothing (silence, unknown) is null.
nlohmann::json Figure(const std::optional<double>& value) {
    // No value becomes null and not 0, which on a dBFS scale would mean full level.
    if (!value) return nullptr;
    return std::round(*value * 10.0) / 10.0;
}

}  // namespace

// An unknown operator or signal is null.
nlohmann::json ToJson(const ModemStatus& modem) {
    nlohmann::json body = {
        {"device", modem.device},
        {"answered", modem.answered},
        {"registered", modem.registered},
        {"operator",
         modem.operatorName.empty() ? nlohmann::json() : nlohmann::json(modem.operatorName)},
        {"signal_dbm", modem.signalDbm ? nlohmann::json(*modem.signalDbm) : nlohmann::json()},
        {"checked_at", IsoLocalTime(modem.checkedAt)}};
    // Both round trip keys appear together or not at all; roundTripAt means nothing without a
    // measured round trip.
    if (modem.roundTrip) {
        body["round_trip_ms"] = modem.roundTrip->count();
        body["round_trip_at"] = IsoLocalTime(modem.roundTripAt);
    }
    return body;
}

nlohmann::json ToJson(const InputLevelStatus& level) {
    return {{"state", level.state},
            {"level_dbfs", Figure(level.levelDbfs)},
            {"peak_dbfs", Figure(level.peakDbfs)},
            {"clipped_percent", Figure(level.clippedPercent)},
            {"minutes", level.minutes}};
}

// A test alarm that was not heard has a null result, whatever outcome.result holds; the sentence
// is sent in both cases.
nlohmann::json ToJson(const TestAlarmOutcome& outcome, const std::string& host) {
    return {{"event", "test_alarm"},
            {"loop", outcome.loop},
            {"heard", outcome.heard},
            {"expected", IsoLocalTime(outcome.expected)},
            {"heard_at", outcome.heardAt ? nlohmann::json(IsoLocalTime(*outcome.heardAt))
                                         : nlohmann::json(nullptr)},
            {"level_dbfs", Figure(outcome.levelDbfs)},
            {"result", outcome.heard ? nlohmann::json(outcome.result) : nlohmann::json(nullptr)},
            {"sentence", outcome.sentence},
            {"time", IsoLocalTime(WallClock::now())},
            {"host", host}};
}

// Its event name "test" differs from the "test_alarm" of a scheduled outcome, so receivers can
// tell a check of the connection from a heard or missed test alarm.
nlohmann::json TestEvent(const std::string& host) {
    return {{"event", "test"},
            {"sentence", "Prüfung durch pagora-admin check"},
            {"time", IsoLocalTime(WallClock::now())},
            {"host", host}};
}

// Serves as the last will and as the goodbye message. It has no time: a will is handed over when
// connecting, so a time in it would name the start of the connection and not its loss.
nlohmann::json OfflineStatus(const std::string& host) {
    return {{"state", "offline"}, {"host", host}};
}

}  // namespace pagora
