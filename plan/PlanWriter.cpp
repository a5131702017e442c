#include "plan/PlanWriter.h"

#include "common/FormatConstants.h"
#include "plan/PlanArchive.h"
#include "plan/PlanCipher.h"

namespace pagora {

namespace {

void WriteScrambled(PlanArchiveWriter& archive, const std::string& text) {
    archive.WriteString(TransformPlanText(text));
}

void WriteDatePairs(PlanArchiveWriter& archive, const std::vector<DatePair>& pairs) {
    archive.WriteInt32(static_cast<std::int32_t>(pairs.size()));
    for (const DatePair& pair : pairs) {
        archive.WriteDateTime(pair.first.value);
        archive.WriteDateTime(pair.second.value);
    }
}

void WriteGroup(PlanArchiveWriter& archive, const PlanGroup& group) {
    WriteScrambled(archive, group.Name);
    archive.WriteInt32(group.Active ? 1 : 0);
    archive.WriteInt32(static_cast<std::int32_t>(group.Persons.size()));
    for (const PlanPerson& person : group.Persons) {
        archive.WriteInt32(person.PersonId);
        archive.WriteByte(person.UseNumber1 ? 1 : 0);
        archive.WriteByte(person.UseNumber2 ? 1 : 0);
        WriteScrambled(archive, person.Number1);
        WriteScrambled(archive, person.Number2);
        WriteScrambled(archive, person.Remark);
        WriteScrambled(archive, person.NamePart1);
        WriteScrambled(archive, person.NamePart2);
    }
    WriteDatePairs(archive, group.Periods);
    WriteDatePairs(archive, group.DailyWindows);
    for (bool flag : group.Weekdays) archive.WriteInt32(flag ? 1 : 0);
}

}  // namespace

std::string WritePlan(const AlarmPlan& plan) {
    PlanArchiveWriter archive;
    archive.WriteString(kPlanMagic);
    archive.WriteInt32(kFormatVersion);
    archive.WriteInt32(static_cast<std::int32_t>(plan.Loops.size()));
    for (const PlanLoop& loop : plan.Loops) {
        WriteScrambled(archive, loop.Name);
        archive.WriteCount(static_cast<std::uint32_t>(loop.GroupNames.size()));
        for (const std::string& name : loop.GroupNames) archive.WriteString(name);
    }
    archive.WriteInt32(static_cast<std::int32_t>(plan.Groups.size()));
    for (const PlanGroup& group : plan.Groups) WriteGroup(archive, group);
    archive.WriteInt32(plan.WaitMs);
    archive.WriteInt32(plan.TimeoutMs);
    archive.WriteInt32(plan.ComPort);
    return archive.Bytes();
}

}  // namespace pagora
