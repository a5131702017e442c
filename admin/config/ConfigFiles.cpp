/*
 * Converts one AdminConfig into the two configuration files of a directory and back. On writing,
 * the configuration is checked, both files are built in memory, and ReplaceFiles gets them with a
 * callback that decodes what was written and compares it with what was meant. On reading, the
 * monitor file supplies detector settings and tones, the plan supplies groups and sender settings,
 * and the loops of both are joined by name. The two directions depend on each other: settings and
 * person fields are copied by position, so a change of order on one side needs the same change on
 * the other.
 */
#include "admin/config/ConfigFiles.h"

#include <algorithm>
#include <set>

#include "admin/base/FileIo.h"
#include "admin/config/TomlConfig.h"
#include "common/Cp1252.h"
#include "common/FormatConstants.h"
#include "detector/Configuration.h"
#include "detector/ConfigurationWriter.h"
#include "plan/PlanLoader.h"
#include "plan/PlanWriter.h"

namespace pagora {

namespace {

// Time-of-day entries carry the plan's day 0; only hour, minute and second count.
constexpr int kDayZeroYear = 1899, kDayZeroMonth = 12, kDayZeroDay = 30;

// Carries the three states of a date over one by one, so that an open bound (Null) does not turn
// into an unreadable one (Invalid) or the reverse on the way to the plan.
DateEntry ToEntry(const AdminDate& date) {
    DateEntry entry;
    switch (date.status) {
        case AdminDate::Status::Null:
            entry.value.status = DateStatus::Null;
            break;
        case AdminDate::Status::Invalid:
            entry.value = DateTimeValue(0.0, DateStatus::Invalid);
            break;
        case AdminDate::Status::Valid:
            entry.value.SetFromParts(date.at.year, date.at.month, date.at.day, date.at.hour,
                                     date.at.minute, date.at.second);
            break;
    }
    return entry;
}

// Reverse of ToEntry. The status of a readable date is not set here, so the result keeps the one a
// new AdminDate starts with. With `timeOfDay` the year, month and day also keep their initial
// values.
AdminDate FromEntry(const DateEntry& entry, bool timeOfDay) {
    AdminDate date;
    // Must come before GetParts: whatever fails there is reported as Invalid, and an open bound
    // has to stay Null.
    if (entry.value.status == DateStatus::Null) return {AdminDate::Status::Null};
    CivilDateTime parts;
    if (!entry.value.GetParts(parts)) return {AdminDate::Status::Invalid};
    // For a daily window the date part is merely the plan's day 0 and would otherwise show up as a
    // date in 1899.
    if (!timeOfDay) {
        date.at.year = parts.year;
        date.at.month = parts.month;
        date.at.day = parts.day;
    }
    date.at.hour = parts.hour;
    date.at.minute = parts.minute;
    date.at.second = parts.second;
    return date;
}

int SecondOfDay(const AdminDate& date) {
    return date.at.hour * 3600 + date.at.minute * 60 + date.at.second;
}

AdminDate TimeOfDay(int hour, int minute, int second) {
    return {AdminDate::Status::Valid,
            {kDayZeroYear, kDayZeroMonth, kDayZeroDay, hour, minute, second}};
}

// Takes the window by value because both bounds are rewritten before the comparison; the caller's
// configuration stays as it is.
void AppendWindows(std::vector<DatePair>& windows, AdminRange window) {
    for (AdminDate* bound : {&window.start, &window.end}) {
        // Null and invalid bounds have no clock time to move to day 0 and go into the plan with
        // their status unchanged.
        if (bound->status != AdminDate::Status::Valid) continue;
        *bound = TimeOfDay(bound->at.hour, bound->at.minute, bound->at.second);
    }
    // Strictly greater: equal bounds stay one window, and so does a window with an open bound. For
    // 22:00 to 06:00 the comparison is 79200 > 21600, so it wraps.
    const bool wraps = window.start.status == AdminDate::Status::Valid &&
                       window.end.status == AdminDate::Status::Valid &&
                       SecondOfDay(window.start) > SecondOfDay(window.end);
    if (!wraps) {
        windows.emplace_back(ToEntry(window.start), ToEntry(window.end));
        return;
    }
    // 22:00 to 06:00 is stored as 22:00:00 to 23:59:59 and 00:00:00 to 06:00:00. FromPlanGroup
    // does not join the halves again, so a configuration read back shows two windows.
    windows.emplace_back(ToEntry(window.start), ToEntry(TimeOfDay(23, 59, 59)));
    windows.emplace_back(ToEntry(TimeOfDay(0, 0, 0)), ToEntry(window.end));
}

PlanGroup ToPlanGroup(const AdminGroup& group) {
    PlanGroup out;
    out.name = group.name;
    out.active = group.active;
    out.weekdays = group.weekdays;
    for (const AdminRange& period : group.periods) {
        out.periods.emplace_back(ToEntry(period.start), ToEntry(period.end));
    }
    for (const AdminRange& window : group.dailyWindows) AppendWindows(out.dailyWindows, window);
    for (const AdminPerson& person : group.persons) {
        // Filled by position, and the order differs from the one FromPlanGroup uses: here the two
        // switches precede the numbers and the name parts come last. Swapping two strings or two
        // switches would still compile.
        out.persons.push_back({person.personId, person.useNumber1, person.useNumber2,
                               person.number1, person.number2, person.remark, person.namePart1,
                               person.namePart2});
    }
    return out;
}

AdminGroup FromPlanGroup(const PlanGroup& group) {
    AdminGroup out;
    out.name = group.name;
    out.active = group.active;
    out.weekdays = group.weekdays;
    for (const DatePair& period : group.periods) {
        out.periods.push_back({FromEntry(period.first, false), FromEntry(period.second, false)});
    }
    for (const DatePair& window : group.dailyWindows) {
        out.dailyWindows.push_back({FromEntry(window.first, true), FromEntry(window.second, true)});
    }
    for (const PlanPerson& person : group.persons) {
        // AdminPerson's own order: name parts directly after the id, switches at the end.
        out.persons.push_back({person.personId, person.namePart1, person.namePart2, person.remark,
                               person.number1, person.number2, person.useNumber1,
                               person.useNumber2});
    }
    return out;
}

// Shared by ReadConfigFiles and the read-back check, so both see the monitor file in the same
// form. Loops are appended, so `config` should come in without any.
void FromMonitorFile(const Configuration& monitor, AdminConfig& config) {
    const DetectorSettings& s = monitor.settings;
    // The order must match the pointer list in ToMonitorConfiguration, because the array carries
    // no names.
    config.detector = {s.frequencyTolerance, s.minimumFrequency, s.hitsPerTone,
                       s.sequenceTimeoutMs,  s.peaksExamined,    s.magnitudeThreshold,
                       s.holdOffMs,          s.cpuHighPercent,   s.cpuLowPercent,
                       s.restartPeriodMs};
    for (const LoopEntry& entry : monitor.loops) {
        // The monitor file yields just name and tones here; ReadConfigFiles adds the groups from
        // the plan afterwards.
        config.loops.push_back({entry.name, TonesOf(entry), {}, {}, false, {}});
    }
}

// Reads what was written back as monitor and sender will, before it replaces the old files:
// a fault in our writers must not reach an installation that works.
void CheckWrittenFiles(const AdminConfig& config, const std::string& monitorPath,
                       const std::string& planPath, const std::string& planBytes) {
    const std::string failed =
        "Die geschriebenen Dateien lesen sich nicht so zurück, wie "
        "sie gemeint sind (";
    ConfigurationResult monitor = DecodeConfigurationFile(ReadWholeFile(monitorPath));
    AdminConfig back;
    // If decoding failed, `back` stays empty and the problem code alone leads to the exception
    // below.
    if (monitor.problem == ConfigurationProblem::None) FromMonitorFile(monitor.configuration, back);
    // What the monitor file should give back: loops without tones are left out, and the members
    // FromMonitorFile leaves empty are emptied here too. Otherwise a loop with groups would count
    // as a difference.
    std::vector<AdminLoop> expected;
    for (const AdminLoop& loop : config.loops) {
        if (!loop.tones.empty()) expected.push_back({loop.name, loop.tones, {}, {}, false, {}});
    }
    // The vectors are compared in order, so a missing, cut or moved loop fails just as a changed
    // frequency does.
    if (monitor.problem != ConfigurationProblem::None || back.detector != config.detector ||
        back.loops != expected) {
        throw AdminError(failed + "SMSConfig1.dat); die alten Dateien bleiben.");
    }
    AlarmPlan plan;
    // Writing the parsed plan again and comparing the bytes covers its fields without listing
    // them. WritePlan runs only after ParsePlan has filled `plan`.
    if (ParsePlan(ReadWholeFile(planPath), plan) != PlanLoadResult::Loaded ||
        WritePlan(plan) != planBytes) {
        throw AdminError(failed + kPlanFileName + "); die alten Dateien bleiben.");
    }
}

}  // namespace

std::string MonitorFilePath(const std::string& dir) { return dir + "/" + kMonitorConfigFileName; }
std::string PlanFilePath(const std::string& dir) { return dir + "/" + kPlanFileName; }

AlarmPlan ToPlan(const AdminConfig& config) {
    AlarmPlan plan;
    plan.waitMs = config.waitMs;
    plan.timeoutMs = config.timeoutMs;
    plan.comPort = config.comPort;
    // Loops without tones are included, with their group names; tones are not part of the plan.
    for (const AdminLoop& loop : config.loops) plan.loops.push_back({loop.name, loop.groups});
    for (const AdminGroup& group : config.groups) plan.groups.push_back(ToPlanGroup(group));
    return plan;
}

Configuration ToMonitorConfiguration(const AdminConfig& config) {
    Configuration monitor;
    DetectorSettings& s = monitor.settings;
    // One pointer per element of `config.detector`, in the order FromMonitorFile reads them. A
    // setting added to the array needs its pointer here, or the loop below runs past the end.
    std::int32_t* const settings[] = {
        &s.frequencyTolerance, &s.minimumFrequency,   &s.hitsPerTone, &s.sequenceTimeoutMs,
        &s.peaksExamined,      &s.magnitudeThreshold, &s.holdOffMs,   &s.cpuHighPercent,
        &s.cpuLowPercent,      &s.restartPeriodMs};
    for (std::size_t i = 0; i < config.detector.size(); ++i) *settings[i] = config.detector[i];
    for (const AdminLoop& loop : config.loops) {
        LoopEntry entry;
        entry.name = loop.name;
        // The rules refuse longer loops before anything is written; the read-back check would
        // catch a cut one.
        const std::size_t count = std::min<std::size_t>(loop.tones.size(), kMaxTonesPerLoop);
        entry.toneCount = static_cast<std::int32_t>(count);
        for (std::size_t i = 0; i < count; ++i) {
            entry.tones[i].frequency = loop.tones[i].frequency;
            // A missing alternative is stored as 0 with `hasAlt` false. TonesOf looks at the flag,
            // so the 0 does not come back as a frequency.
            entry.tones[i].altFrequency = loop.tones[i].altFrequency.value_or(0);
            entry.tones[i].hasAlt = loop.tones[i].altFrequency.has_value();
        }
        monitor.loops.push_back(std::move(entry));
    }
    return monitor;
}

std::vector<std::string> WriteConfigFiles(const AdminConfig& config, const std::string& dir,
                                          const std::vector<ReplacedFile>& alongside) {
    // Throws when a rule is broken, before any bytes are built or a file is touched.
    std::vector<std::string> warnings = ValidateConfig(config);
    std::string monitorBytes;
    try {
        monitorBytes = BuildConfigurationFile(ToMonitorConfiguration(config));
    } catch (const ConfigurationWriteError& error) {
        // Callers are promised AdminError, so the writer's own exception type ends here.
        throw AdminError(error.what());
    }
    const std::string planBytes = WritePlan(ToPlan(config));
    // The plan first: a running monitor reloads when SMSConfig1.dat is replaced and then
    // checks that the plan knows every loop, so the plan must already be the new one.
    std::vector<ReplacedFile> files = {{PlanFilePath(dir), planBytes},
                                       {MonitorFilePath(dir), std::move(monitorBytes)}};
    // Appended behind the two configuration files, because the callback below finds the plan at
    // index 0 and the monitor file at index 1.
    files.insert(files.end(), alongside.begin(), alongside.end());
    ReplaceFiles(files, [&config, &planBytes](const std::vector<std::string>& written) {
        CheckWrittenFiles(config, written[1], written[0], planBytes);
    });
    return warnings;
}

std::vector<AdminTone> TonesOf(const LoopEntry& loop) {
    std::vector<AdminTone> tones;
    // Bounded by the stored count and by the size of the array, since the count comes from a file.
    // A count of 0 or less gives no tones.
    for (int i = 0; i < loop.toneCount && i < kMaxTonesPerLoop; ++i) {
        const ToneEntry& tone = loop.tones[i];
        tones.push_back(
            {tone.frequency, tone.hasAlt ? std::optional(tone.altFrequency) : std::nullopt});
    }
    return tones;
}

Configuration ReadMonitorFile(const std::string& dir, std::vector<std::string>& notes) {
    const std::string path = MonitorFilePath(dir);
    ConfigurationResult result = DecodeConfigurationFile(ReadWholeFile(path));
    if (result.problem == ConfigurationProblem::Damaged) {
        throw AdminError(path + " ist beschädigt oder keine Monitor-Konfiguration.");
    }
    if (result.problem == ConfigurationProblem::UnknownVersion) {
        throw AdminError(path + " hat die Formatversion " +
                         std::to_string(result.configuration.version) +
                         "; gelesen wird Version 100.");
    }
    // The loader's notes are in Windows-1252. They are passed on only once the file has been
    // accepted.
    for (const std::string& note : result.notes) notes.push_back(Cp1252ToUtf8(note));
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // configuration would be copied.
    return std::move(result.configuration);
}

AdminConfig ReadConfigFiles(const std::string& dir, std::vector<std::string>& notes) {
    const Configuration monitor = ReadMonitorFile(dir, notes);

    const std::string planPath = PlanFilePath(dir);
    AlarmPlan plan;
    switch (ParsePlan(ReadWholeFile(planPath), plan)) {
        case PlanLoadResult::Loaded:
            break;
        case PlanLoadResult::Newer:
        case PlanLoadResult::Older:
            throw AdminError(planPath + " hat eine andere Formatversion als 100.");
        // Whatever result is neither loaded nor a version mismatch is reported as damage.
        default:
            throw AdminError(planPath + " ist beschädigt oder kein Alarmplan.");
    }

    AdminConfig config;
    FromMonitorFile(monitor, config);
    std::set<std::string> monitorLoops;
    for (AdminLoop& loop : config.loops) {
        monitorLoops.insert(loop.name);
        // A loop the plan does not know keeps an empty group list instead of failing the read.
        if (const PlanLoop* planLoop = plan.FindLoop(loop.name)) loop.groups = planLoop->groupNames;
    }
    for (const PlanLoop& planLoop : plan.loops) {
        // With loops A and B in the monitor file and B and C in the plan, the result is A, B, C: A
        // without groups, C without tones.
        if (monitorLoops.count(planLoop.name) == 0) {
            config.loops.push_back({planLoop.name, {}, planLoop.groupNames, {}, false, {}});
        }
    }
    config.waitMs = plan.waitMs;
    config.timeoutMs = plan.timeoutMs;
    config.comPort = plan.comPort;
    for (const PlanGroup& group : plan.groups) config.groups.push_back(FromPlanGroup(group));
    return config;
}

}  // namespace pagora
