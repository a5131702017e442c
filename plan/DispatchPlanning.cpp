#include "plan/DispatchPlanning.h"

#include <algorithm>

#include "common/CivilDate.h"
#include "modem/SmsMessage.h"

namespace pagora {

namespace {

bool NotLater(const DateTimeValue& a, const DateTimeValue& b) {
    return a.IsEarlier(b) || a.IsEqual(b);
}

bool InRange(const DateTimeValue& start, const DateTimeValue& moment, const DateTimeValue& end) {
    if (start.status != DateStatus::Valid || end.status != DateStatus::Valid) return false;
    return NotLater(start, moment) && NotLater(moment, end);
}

// The time of day of a value on 1 January 2000; Invalid when the value has no time of day.
DateTimeValue TimeOfDay(const DateTimeValue& v) {
    DateTimeValue reduced;
    reduced.SetFromParts(2000, 1, 1, v.GetHour(), v.GetMinute(), v.GetSecond());
    return reduced;
}

}  // namespace

bool IsGroupDue(const PlanGroup* group, const DateTimeValue& runStart, int weekday,
                const DateTimeValue& now) {
    if (group == nullptr) return false;
    const bool active = group->active;

    bool weekdayOk = true;
    if (weekday >= 0 && weekday <= 6) {
        weekdayOk = group->weekdays[static_cast<std::size_t>(MondayFirstIndex(weekday))];
    }

    const bool periodOk =
        group->periods.empty() ||
        std::any_of(group->periods.begin(), group->periods.end(), [&](const DatePair& period) {
            return InRange(period.first.value, runStart, period.second.value);
        });

    const DateTimeValue nowOfDay = TimeOfDay(now);
    const bool windowOk = group->dailyWindows.empty() ||
                          std::any_of(group->dailyWindows.begin(), group->dailyWindows.end(),
                                      [&](const DatePair& window) {
                                          if (window.first.value.status != DateStatus::Valid ||
                                              window.second.value.status != DateStatus::Valid) {
                                              return false;
                                          }
                                          return InRange(TimeOfDay(window.first.value), nowOfDay,
                                                         TimeOfDay(window.second.value));
                                      });

    return active && weekdayOk && periodOk && windowOk;
}

std::vector<Recipient> CollectRecipients(const PlanGroup& group, SentList& sent) {
    std::vector<Recipient> queue;
    for (const PlanPerson& person : group.persons) {
        const std::string display =
            person.namePart1 + " " + person.namePart2 + " (" + person.remark + ")";
        const auto consider = [&](bool use, const std::string& number) {
            if (!use) return;
            bool international = false;
            std::string digits = ExtractDigits(number, international);
            if (digits.empty()) return;
            const std::pair<std::int32_t, std::string> key{person.personId, digits};
            if (std::find(sent.begin(), sent.end(), key) != sent.end()) return;
            sent.push_back(key);
            queue.push_back({std::move(digits), display, international, person.personId});
        };
        consider(person.useNumber1, person.number1);
        consider(person.useNumber2, person.number2);
    }
    return queue;
}

int LoopRecipientBound(const AlarmPlan& plan, const std::string& loopName) {
    const PlanLoop* loop = plan.FindLoop(loopName);
    if (loop == nullptr) return 0;
    int recipients = 0;
    SentList sent;
    for (const std::string& groupName : loop->groupNames) {
        if (const PlanGroup* group = plan.FindGroup(groupName)) {
            recipients += static_cast<int>(CollectRecipients(*group, sent).size());
        }
    }
    return recipients;
}

std::vector<Recipient> TestRecipients(const std::string& testNumber) {
    bool international = false;
    std::string digits = ExtractDigits(testNumber, international);
    if (digits.empty()) return {};
    return {{std::move(digits), "TESTPERSON", international}};
}

std::string BuildAlarmText(const std::string& loopName, const DateTimeValue& runStart) {
    const std::string text =
        "ALARMIERUNG der Schleife: " + loopName + " - " + runStart.FormatDateTime(kLogTimeFormat);
    std::size_t length = std::min(text.size(), kAlarmTextMaxCharacters);
    while (length > 0 && CountSeptets(text.substr(0, length)) > kAlarmTextMaxSeptets) --length;
    return text.substr(0, length);
}

std::string BuildAlarmText(const std::string& loopName, const DateTimeValue& runStart,
                           bool replyHint, const std::string& signal) {
    if (!replyHint && signal.empty()) return BuildAlarmText(loopName, runStart);
    // A signal name too long for any SMS is cut itself; it never takes the whole text.
    const std::string tail = " - " + runStart.FormatDateTime(kLogTimeFormat) +
                             (signal.empty() ? "" : " (" + signal.substr(0, 60) + ")") +
                             (replyHint ? std::string("\n") + kReplyHintLine : "");
    std::string loop = loopName;
    for (;;) {
        std::string text = "ALARMIERUNG der Schleife: " + loop + tail;
        if (loop.empty() || (text.size() <= kAlarmTextMaxCharacters &&
                             CountSeptets(text) <= kAlarmTextMaxSeptets)) {
            return text;
        }
        loop.pop_back();  // Windows-1252: one byte, one character
    }
}

}  // namespace pagora
