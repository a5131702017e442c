/*
 * Keeps what the station's page shows and renders it as one JSON object. Events overwrite or
 * extend the stored state; Snapshot only reads it. At the centre is the alarm view, opened by
 * AlarmRaised or IncidentChanged, joined by further loops, recordings and incident updates, and
 * ended by time alone. Times are passed in by the caller, and there is no locking, so calls must
 * be serialized from outside, as DisplayOutputs does.
 */
#include "monitor/display/DisplayState.h"

#include <algorithm>
#include <set>

#include "common/Cp1252.h"
#include "settings/ExpectedAlarmWindows.h"

namespace pagora {

namespace {

using nlohmann::json;

constexpr std::size_t kKeptRecordings = 20;

// The JSON carries times as whole milliseconds since the epoch; the cast drops fractions, so
// 1.9996 s becomes 1999.
long long EpochMs(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// A missing value becomes JSON null, which keeps "not measured" apart from a real 0.
json Optional(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }
json Optional(const std::optional<int>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

DisplayState::DisplayState(int alarmMinutes, int incidentSeconds,
                           std::vector<ExpectedAlarmSettings> expectedAlarms)
    : mAlarmMinutes(alarmMinutes),
      mIncidentSeconds(incidentSeconds),
      mExpectedAlarms(std::move(expectedAlarms)) {}

// Loop names are kept in UTF-8, so this one is converted before it is stored or compared. The list
// runs newest first in order of arrival, and the oldest entry drops out beyond kLastAlarms.
void DisplayState::AlarmRaised(const std::string& loopCp1252, TimePoint when) {
    const std::string loop = Cp1252ToUtf8(loopCp1252);
    mAlarms.push_front({loop, when, false});
    if (mAlarms.size() > kLastAlarms) mAlarms.pop_back();
    // A loop alarmed soon after the view's last alarm joins it, as it joins the incident.
    if (mView && AlarmViewActive(when) && when - mView->lastEvent <= mIncidentSeconds) {
        if (std::find(mView->loops.begin(), mView->loops.end(), loop) == mView->loops.end()) {
            mView->loops.push_back(loop);
        }
        // An alarm reported late with an earlier time must not shorten the view.
        mView->lastEvent = std::max(mView->lastEvent, when);
        return;
    }
    // Replaces the whole view, so the loops, recording and incident of the previous one are gone
    // from it. Paths in mRecordings stay and can still be fetched by number.
    mView = AlarmView{.loops = {loop}, .firstAlarm = when, .lastEvent = when};
    // Lets a reader notice a new view even when the one before it was still active and the active
    // flag never changed.
    ++mViewsStarted;
}

void DisplayState::CaptureState(bool listening) { mListening = listening; }

void DisplayState::Fault(const std::string& kind, const std::string& subject,
                         const std::string& sentence, TimePoint now) {
    // Kind and subject together identify a fault. A repeat only renews the sentence and keeps the
    // original start time, so there is one entry per pair, which FaultCleared relies on no further
    // than removing every match.
    for (OpenFault& fault : mFaults) {
        if (fault.kind == kind && fault.subject == subject) {
            fault.sentence = sentence;
            return;
        }
    }
    mFaults.push_back({kind, subject, sentence, now});
}

void DisplayState::FaultCleared(const std::string& kind, const std::string& subject) {
    std::erase_if(mFaults, [&](const OpenFault& fault) {
        return fault.kind == kind && fault.subject == subject;
    });
}

void DisplayState::ModemState(const std::vector<ModemStatus>& modems) { mModems = modems; }

void DisplayState::InputLevel(const InputLevelStatus& level) { mInput = level; }

void DisplayState::TestAlarm(const TestAlarmOutcome& outcome) {
    mLastTest = outcome;
    // A test that was not heard changes only mLastTest; there is no alarm to mark.
    if (!outcome.heard || !outcome.heardAt) return;
    // The alarm it was is already in the list: shown in the test alarms' colour from now on.
    for (ShownAlarm& alarm : mAlarms) {
        // Heard at 12:00:30, the test matches an alarm of its loop from 11:59:30 to 12:00:35. The
        // list is newest first, so the break leaves only the latest match marked. The loop is
        // compared unconverted and must already be UTF-8.
        if (alarm.loop == outcome.loop && alarm.at <= *outcome.heardAt + std::chrono::seconds(5) &&
            alarm.at >= *outcome.heardAt - std::chrono::seconds(60)) {
            alarm.test = true;
            break;
        }
    }
}

// Returns the number under which the file can be fetched, or 0 when there is no view or the
// recording does not belong to it. The view need not be active any more: a recording finished late
// still counts.
int DisplayState::Recording(const RecordingOutcome& recording) {
    if (!mView) return 0;
    const std::string loop = Cp1252ToUtf8(recording.loop);
    // With a first alarm at 12:00:00 and a last event at 12:03:00, alarm times from 11:59:55 to
    // 12:03:05 fit. Incident updates move lastEvent and so widen this range.
    const bool ours =
        std::find(mView->loops.begin(), mView->loops.end(), loop) != mView->loops.end() &&
        recording.alarmTime >= mView->firstAlarm - std::chrono::seconds(5) &&
        recording.alarmTime <= mView->lastEvent + std::chrono::seconds(5);
    if (!ours) return 0;
    const int number = mNextRecording++;
    mRecordings[number] = recording.path;
    // Numbers rise, so the lowest key is the oldest recording; its number then yields an empty
    // path.
    if (mRecordings.size() > kKeptRecordings) mRecordings.erase(mRecordings.begin());
    // The first loop's announcement is the one the crew wants to hear.
    if (mView->recording == 0) {
        mView->recording = number;
        mView->recordingName = recording.fileName;
    }
    return number;
}

void DisplayState::IncidentChanged(const IncidentStatus& incident, TimePoint now) {
    // Once the view has an incident, only the same id matches. Before that, time decides: with 300
    // s and a view whose only alarm was at 12:00:00, an incident first alarmed from 11:59:55 to
    // 12:05:00 is taken as its own.
    const bool same =
        mView && ((mView->incident && mView->incident->incidentId == incident.incidentId) ||
                  (!mView->incident && incident.firstAlarm <= mView->lastEvent + mIncidentSeconds &&
                   incident.firstAlarm + std::chrono::seconds(5) >= mView->firstAlarm));
    if (!same) {
        // An incident the view has not seen (a monitor started during it): it opens its view.
        if (mView && incident.firstAlarm < mView->firstAlarm) return;  // an older one
        // Starts at the incident's own time; the last line of this method then moves lastEvent up
        // to now, so an incident joined late still gets the full view time.
        mView = AlarmView{.firstAlarm = incident.firstAlarm, .lastEvent = incident.firstAlarm};
        ++mViewsStarted;
    }
    mView->incident = incident;
    // Loops are only added, so one the view already had stays even if the incident does not list
    // it.
    for (const std::string& loop : incident.loops) {
        if (std::find(mView->loops.begin(), mView->loops.end(), loop) == mView->loops.end()) {
            mView->loops.push_back(loop);
        }
    }
    mView->firstAlarm = std::min(mView->firstAlarm, incident.firstAlarm);
    // Every accepted update prolongs the view: with 30 minutes of view time, an alarm at 12:00 and
    // a reply at 12:10 keep it until 12:40.
    mView->lastEvent = std::max(mView->lastEvent, now);
}

bool DisplayState::AlarmViewActive(TimePoint now) const {
    // The end itself is excluded. An expired view stays in mView, where recordings and incident
    // updates can still reach it.
    return mView && now < mView->lastEvent + mAlarmMinutes;
}

std::string DisplayState::RecordingPath(int number) const {
    const auto found = mRecordings.find(number);
    // An empty path means unknown or dropped; the page server answers it with "not found".
    return found == mRecordings.end() ? std::string() : found->second;
}

json DisplayState::Snapshot(TimePoint now) const {
    json out;
    out["now"] = EpochMs(now);
    // Null until the first CaptureState call, so the page can tell "unknown" from "not listening".
    out["listening"] = mListening ? json(*mListening) : json(nullptr);
    out["modems"] = json::array();
    for (const ModemStatus& modem : mModems) {
        out["modems"].push_back({{"device", json(modem.device)},
                                 {"answered", modem.answered},
                                 {"registered", modem.registered},
                                 {"operator", json(modem.operatorName)},
                                 {"dbm", Optional(modem.signalDbm)},
                                 {"checkedAt", EpochMs(modem.checkedAt)}});
    }
    out["input"] = nullptr;
    if (mInput) {
        out["input"] = {{"state", mInput->state},
                        {"levelDbfs", Optional(mInput->levelDbfs)},
                        {"peakDbfs", Optional(mInput->peakDbfs)},
                        {"minutes", mInput->minutes}};
    }
    out["lastTest"] = nullptr;
    if (mLastTest) {
        out["lastTest"] = {
            {"loop", json(mLastTest->loop)},
            {"heard", mLastTest->heard},
            {"expected", EpochMs(mLastTest->expected)},
            {"at", mLastTest->heardAt ? json(EpochMs(*mLastTest->heardAt)) : json(nullptr)},
            {"result", json(mLastTest->result)},
            {"sentence", json(mLastTest->sentence)}};
    }
    out["nextTests"] = json::array();
    const std::time_t nowSeconds = std::chrono::system_clock::to_time_t(now);
    for (const ExpectedAlarmSettings& entry : mExpectedAlarms) {
        if (const auto window = NextExpectedWindow(entry, nowSeconds)) {
            // The window's middle is in seconds and is scaled to the milliseconds used elsewhere;
            // widening first keeps the product from overflowing.
            out["nextTests"].push_back({{"loop", json(entry.loop)},
                                        {"at", static_cast<long long>(window->middle) * 1000},
                                        {"text", json(ExpectedWindowText(entry, *window))}});
        }
    }
    // Entries were added in settings order; the page gets the soonest first.
    std::sort(out["nextTests"].begin(), out["nextTests"].end(),
              [](const json& a, const json& b) { return a["at"] < b["at"]; });
    out["faults"] = json::array();
    for (const OpenFault& fault : mFaults) {
        out["faults"].push_back({{"kind", fault.kind},
                                 {"subject", json(fault.subject)},
                                 {"sentence", json(fault.sentence)},
                                 {"since", EpochMs(fault.since)}});
    }
    out["alarms"] = json::array();
    for (const ShownAlarm& alarm : mAlarms) {
        out["alarms"].push_back(
            {{"loop", json(alarm.loop)}, {"at", EpochMs(alarm.at)}, {"test", alarm.test}});
    }
    out["alarm"] = nullptr;
    // Without an active view "alarm" stays null, while the rest of the state is still sent.
    if (!AlarmViewActive(now)) return out;
    // These defaults stand while no incident is attached, so every key is present either way. A
    // recording of 0 means there is none yet.
    json view = {{"loops", json::array()},
                 {"firstAlarm", EpochMs(mView->firstAlarm)},
                 {"until", EpochMs(mView->lastEvent + mAlarmMinutes)},
                 {"recording", mView->recording},
                 {"tally", nullptr},
                 {"escalated", false},
                 {"functions", json::array()},
                 {"minResponders", 0},
                 {"responders", json::array()}};
    for (const std::string& loop : mView->loops) view["loops"].push_back(json(loop));
    if (const std::optional<IncidentStatus>& incident = mView->incident) {
        view["tally"] = {{"coming", incident->coming},
                         {"later", incident->later},
                         {"declined", incident->declined},
                         {"unclear", incident->unclear},
                         {"open", incident->open}};
        view["escalated"] = incident->escalated;
        view["minResponders"] = incident->minResponders;
        // The union of required and coming functions, each once and in sorted order. If A needs 2
        // and only one B is coming, A shows 0 of 2 and B shows 1 of 0.
        std::set<std::string> functions;
        for (const auto& [name, count] : incident->minFunctions) functions.insert(name);
        for (const auto& [name, count] : incident->comingByFunction) functions.insert(name);
        for (const std::string& name : functions) {
            const auto coming = incident->comingByFunction.find(name);
            const auto least = incident->minFunctions.find(name);
            view["functions"].push_back(
                {{"name", json(name)},
                 {"coming", coming == incident->comingByFunction.end() ? 0 : coming->second},
                 {"min", least == incident->minFunctions.end() ? 0 : least->second}});
        }
        for (const IncidentResponder& responder : incident->responders) {
            json functionNames = json::array();
            for (const std::string& function : responder.functions) {
                functionNames.push_back(json(function));
            }
            json entry = {{"id", responder.personId},
                          {"name", json(responder.name)},
                          {"functions", functionNames},
                          {"answer", responder.answer},
                          {"minutes", Optional(responder.minutes)},
                          {"text", json(responder.text)},
                          {"repliedAt", EpochMs(responder.repliedAt)},
                          {"arrival", nullptr}};
            // Only these answers have an arrival: a reply at 12:00 with 10 minutes gives 12:10,
            // and without minutes the reply time itself.
            if (responder.answer == "coming" || responder.answer == "later") {
                entry["arrival"] = EpochMs(responder.repliedAt +
                                           std::chrono::minutes(responder.minutes.value_or(0)));
            }
            view["responders"].push_back(entry);
        }
    }
    out["alarm"] = view;
    return out;
}

}  // namespace pagora
