/*
 * Loads the alarm plan: LoadPlan fetches the file's bytes, ParsePlan turns them into an AlarmPlan,
 * and PlanLoadMessage supplies the text that is shown when this fails. The helpers take the fields
 * off one shared archive reader, so the order of their calls is the file format and must match
 * WritePlan. ArchiveEnded may be thrown at any depth and is caught in one place, in ParsePlan.
 */
#include "plan/PlanLoader.h"

#include "common/FileText.h"
#include "common/FormatConstants.h"
#include "common/ProgramInfo.h"
#include "plan/PlanArchive.h"
#include "plan/PlanCipher.h"

namespace pagora {

namespace {

DateEntry ReadDateEntry(PlanArchiveReader& archive) {
    // Taken over by calendar parts to the second; null stays null, invalid stays invalid.
    const DateEntry raw(archive.ReadDateTime());
    DateEntry entry;
    entry = raw;
    return entry;
}

// A count of zero or below gives an empty list. One that is too large ends in ArchiveEnded once
// the data runs out, since a pair takes 24 bytes (twice a 4-byte status and an 8-byte value).
std::vector<DatePair> ReadDatePairs(PlanArchiveReader& archive) {
    std::vector<DatePair> pairs;
    const std::int32_t count = archive.ReadInt32();
    for (std::int32_t i = 0; i < count; ++i) {
        // Two statements fix the order of the reads; as arguments of one call they could be
        // evaluated in either order, swapping start and end.
        DateEntry start = ReadDateEntry(archive);
        DateEntry end = ReadDateEntry(archive);
        pairs.emplace_back(start, end);
    }
    return pairs;
}

PlanPerson ReadPerson(PlanArchiveReader& archive, int /*version*/) {
    PlanPerson person;
    person.personId = archive.ReadInt32();
    // These two flags are single bytes, unlike the 32-bit flags of a group. Reading the wrong
    // width would shift each field after it.
    person.useNumber1 = archive.ReadByte() != 0;
    person.useNumber2 = archive.ReadByte() != 0;
    person.number1 = ReadPlanString(archive);
    person.number2 = ReadPlanString(archive);
    person.remark = ReadPlanString(archive);
    person.namePart1 = ReadPlanString(archive);
    person.namePart2 = ReadPlanString(archive);
    return person;
}

PlanGroup ReadGroup(PlanArchiveReader& archive, int version) {
    PlanGroup group;
    group.name = ReadPlanString(archive);
    group.active = archive.ReadInt32() != 0;
    const std::int32_t persons = archive.ReadInt32();
    for (std::int32_t i = 0; i < persons; ++i)
        group.persons.push_back(ReadPerson(archive, version));
    group.periods = ReadDatePairs(archive);
    group.dailyWindows = ReadDatePairs(archive);
    // No count precedes the weekday flags; the size of the array decides how many 32-bit values
    // are consumed.
    for (bool& flag : group.weekdays) flag = archive.ReadInt32() != 0;
    return group;
}

PlanLoop ReadLoop(PlanArchiveReader& archive, int /*version*/) {
    PlanLoop loop;
    loop.name = ReadPlanString(archive);
    // This list has the 16-bit count with its escape, whereas the other lists of the plan have
    // plain 32-bit counts.
    const std::uint32_t count = archive.ReadCount();
    // Group names inside a loop are stored unscrambled, so they bypass ReadPlanString, which would
    // garble them.
    for (std::uint32_t i = 0; i < count; ++i) loop.groupNames.push_back(archive.ReadString());
    return loop;
}

}  // namespace

// The length prefix is not scrambled, so the string is first read whole and then passed through
// the cipher.
std::string ReadPlanString(PlanArchiveReader& archive) {
    return TransformPlanText(archive.ReadString());
}

PlanLoadResult ParsePlan(std::string_view bytes, AlarmPlan& plan) {
    try {
        PlanArchiveReader archive(bytes);
        // Data too short to hold the magic throws and ends as Invalid too, through the catch
        // below.
        if (archive.ReadString() != kPlanMagic) return PlanLoadResult::Invalid;
        const std::int32_t version = archive.ReadInt32();
        // Both version checks come before the body is touched, because the helpers know the layout
        // of kFormatVersion alone.
        if (version > kFormatVersion) return PlanLoadResult::Newer;
        if (version < kFormatVersion) return PlanLoadResult::Older;

        // Filled separately and moved into the caller's plan after the last field, so a stream
        // that breaks off halfway changes nothing there. Bytes after the port are not looked at.
        AlarmPlan read;
        const std::int32_t loops = archive.ReadInt32();
        for (std::int32_t i = 0; i < loops; ++i) read.loops.push_back(ReadLoop(archive, version));
        const std::int32_t groups = archive.ReadInt32();
        for (std::int32_t i = 0; i < groups; ++i)
            read.groups.push_back(ReadGroup(archive, version));
        read.waitMs = archive.ReadInt32();
        read.timeoutMs = archive.ReadInt32();
        read.comPort = archive.ReadInt32();
        plan = std::move(read);
        return PlanLoadResult::Loaded;
    } catch (const ArchiveEnded&) {
        return PlanLoadResult::Invalid;
    }
}

// Loaded and Older lead to the empty text, which LoadPlan takes as the sign to show nothing.
// Without a default label, compilers can warn when a new result has no case here.
std::string PlanLoadMessage(PlanLoadResult result) {
    switch (result) {
        case PlanLoadResult::Missing:
            return "'Zelvano Pagora' ist noch nicht korrekt für den Betrieb konfiguriert.\n\n"
                   "Grund: Kann Konfigurationsdatei von 'Zelvano' für 'Zelvano Pagora' nicht "
                   "finden.\nBitte schreiben Sie die Konfiguration mit 'pagora-admin "
                   "write-config'.";
        case PlanLoadResult::Invalid:
            return "Es wurde eine ungültige Datendatei gefunden.\nDiese Datei kann nicht geladen "
                   "werden.";
        case PlanLoadResult::Newer:
            return std::string(
                       "Es wurde eine Datei von einer weiterentwickelten Zelvano-Version "
                       "gefunden.\nDiese Zelvano-Version ist nicht in der Lage, die Datei zu "
                       "öffnen.\nLaden Sie sich die aktuelle Zelvano Pagora Version von unserer "
                       "Homepage '") +
                   kHomepageUrl +
                   "' herunter, installieren Sie diese und versuchen Sie den\nVorgang erneut.";
        case PlanLoadResult::Loaded:
        case PlanLoadResult::Older:
            break;
    }
    return {};
}

PlanLoadResult LoadPlan(const std::string& path, AlarmPlan& plan, MessageReporter& reporter) {
    // Starts as Missing, so any outcome of the read other than Ok keeps that result and ParsePlan
    // is not called.
    PlanLoadResult result = PlanLoadResult::Missing;
    std::string bytes;
    int failure = 0;
    // A directory, a FIFO or a read error counts as missing, like an absent file.
    if (ReadDataFile(path, bytes, failure) == FileRead::Ok) result = ParsePlan(bytes, plan);
    const std::string message = PlanLoadMessage(result);
    if (!message.empty()) reporter.Show(kProductCaption, message, MessageIcon::Error);
    return result;
}

}  // namespace pagora
