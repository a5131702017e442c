#pragma once
// The decisions of a dispatch run that need neither the phone nor the clock: whether a group is
// due at a given moment, who gets the SMS, and the text of the SMS.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plan/AlarmPlan.h"

namespace pagora {

struct Recipient {
    std::string digits;
    std::string displayName;
    bool international = false;
    std::int32_t personId = 0;  // 0: a test run's number
};

// (person id, digits) of every recipient queued so far in the run.
using SentList = std::vector<std::pair<std::int32_t, std::string>>;

// group may be null (a name without a group record: never due). weekday is 0 = Sunday ..
// 6 = Saturday, or -1 to skip the weekday test. now is the current local time; only its time
// of day counts.
bool IsGroupDue(const PlanGroup* group, const DateTimeValue& runStart, int weekday,
                const DateTimeValue& now);

// The persons' numbers of a due group, each (person, digits) once per run.
std::vector<Recipient> CollectRecipients(const PlanGroup& group, SentList& sent);

// How many recipients an alarm of the loop can have at most: those of all its groups, due or
// not, each (person, number) once; 0 for a loop the plan does not hold. A run's limit is made
// from it before anyone knows which groups are due.
int LoopRecipientBound(const AlarmPlan& plan, const std::string& loopName);

// The one recipient of a test run, or none when the number holds no digit.
std::vector<Recipient> TestRecipients(const std::string& testNumber);

// At most this many characters...
inline constexpr std::size_t kAlarmTextMaxCharacters = 159;
// ...and septets, so that escape characters cannot push the text beyond one SMS.
inline constexpr int kAlarmTextMaxSeptets = 160;

// "ALARMIERUNG der Schleife: <loop> - dd.mm.YYYY hh:mm:ss", cut to fit one SMS.
std::string BuildAlarmText(const std::string& loopName, const DateTimeValue& runStart);

// The line that tells members how to answer (Windows-1252), added when replies are on.
inline constexpr const char* kReplyHintLine =
    "Antwort: 1/ja = komme, 2 = sp\xE4ter, 0 = nein; mit Minuten: ja 10";

// The same with the answer line below, and with " (<signal>)" after the moment when the siren's
// double tone named one (Windows-1252), still one SMS: a long loop name loses its end, the
// moment, the signal and the answer line stay whole. With neither the text is
// BuildAlarmText's.
std::string BuildAlarmText(const std::string& loopName, const DateTimeValue& runStart,
                           bool replyHint, const std::string& signal = "");

}  // namespace pagora
