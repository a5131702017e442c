/*
 * Serialises a plan in one pass: magic and version, then the loops, the groups and three closing
 * numbers. The layout exists solely as the order and width of these calls, so a change here needs
 * the same change in ParsePlan and its helpers, and a new kFormatVersion lets the reader tell the
 * layouts apart.
 */
#include "plan/PlanWriter.h"

#include "common/FormatConstants.h"
#include "plan/PlanArchive.h"
#include "plan/PlanCipher.h"

namespace pagora {

namespace {

// The cipher replaces bytes one for one, so the length written is that of the plain text.
void WriteScrambled(PlanArchiveWriter& archive, const std::string& text) {
    archive.WriteString(TransformPlanText(text));
}

void WriteDatePairs(PlanArchiveWriter& archive, const std::vector<DatePair>& pairs) {
    // The reader has no end mark to go by and relies on this count being written before the pairs.
    archive.WriteInt32(static_cast<std::int32_t>(pairs.size()));
    for (const DatePair& pair : pairs) {
        archive.WriteDateTime(pair.first.value);
        archive.WriteDateTime(pair.second.value);
    }
}

void WriteGroup(PlanArchiveWriter& archive, const PlanGroup& group) {
    WriteScrambled(archive, group.name);
    archive.WriteInt32(group.active ? 1 : 0);
    archive.WriteInt32(static_cast<std::int32_t>(group.persons.size()));
    for (const PlanPerson& person : group.persons) {
        archive.WriteInt32(person.personId);
        // One byte for each of these flags, against four bytes for group.active and the weekdays,
        // as ReadPerson and ReadGroup expect.
        archive.WriteByte(person.useNumber1 ? 1 : 0);
        archive.WriteByte(person.useNumber2 ? 1 : 0);
        WriteScrambled(archive, person.number1);
        WriteScrambled(archive, person.number2);
        WriteScrambled(archive, person.remark);
        WriteScrambled(archive, person.namePart1);
        WriteScrambled(archive, person.namePart2);
    }
    WriteDatePairs(archive, group.periods);
    WriteDatePairs(archive, group.dailyWindows);
    // Written without a count; writer and reader both go by the size of the weekdays array.
    for (bool flag : group.weekdays) archive.WriteInt32(flag ? 1 : 0);
}

}  // namespace

std::string WritePlan(const AlarmPlan& plan) {
    PlanArchiveWriter archive;
    archive.WriteString(kPlanMagic);
    archive.WriteInt32(kFormatVersion);
    archive.WriteInt32(static_cast<std::int32_t>(plan.loops.size()));
    for (const PlanLoop& loop : plan.loops) {
        WriteScrambled(archive, loop.name);
        // Takes the 16-bit form that ReadLoop reads: two names are counted as 02 00.
        archive.WriteCount(static_cast<std::uint32_t>(loop.groupNames.size()));
        // Left unscrambled, although the same names are scrambled in the group records.
        for (const std::string& name : loop.groupNames) archive.WriteString(name);
    }
    archive.WriteInt32(static_cast<std::int32_t>(plan.groups.size()));
    for (const PlanGroup& group : plan.groups) WriteGroup(archive, group);
    archive.WriteInt32(plan.waitMs);
    archive.WriteInt32(plan.timeoutMs);
    archive.WriteInt32(plan.comPort);
    return archive.Bytes();
}

}  // namespace pagora
