/*
 * Turns one listing of the modem's store into spool entries, and into deletions once those entries
 * are written. Each stored PDU is decoded and fed to a joiner that lives for a single pass, so the
 * parts of an unfinished set are read from the store again next time. Only mFirstSeen carries over
 * between passes; it gives those parts their age. The caller's choice then decides for each joined
 * message whether it is spooled, dropped or left.
 */
#include "modem/InboxReader.h"

#include <algorithm>
#include <set>

#include "modem/DeliverPdu.h"
#include "modem/ModemPort.h"
#include "modem/ReplySpool.h"
#include "modem/SmsInbox.h"

namespace pagora {

InboxReader::InboxReader(std::string modem, std::string spoolPath,
                         std::chrono::steady_clock::duration partsWaitAtMost)
    : mModem(std::move(modem)), mSpoolPath(std::move(spoolPath)), mPartsWait(partsWaitAtMost) {}

InboxPass InboxReader::Read(ModemPort& port, std::uint32_t timeoutMs, const Choose& choose,
                            std::int64_t nowSeconds, SteadyTime now) {
    InboxPass pass;
    // Without a listing the pass ends before mFirstSeen is touched, so waiting parts keep their
    // age.
    std::optional<std::vector<StoredPdu>> listing = ListStoredPdus(port, timeoutMs);
    if (!listing) return pass;
    pass.listed = true;
    std::map<std::string, SteadyTime> seen;
    for (const StoredPdu& stored : *listing) {
        const auto earlier = mFirstSeen.find(stored.hex);
        // Rebuilding the map from the listing forgets PDUs that have left the store. The key is
        // the hex text, not the store index, so identical PDUs share one time.
        seen.emplace(stored.hex, earlier == mFirstSeen.end() ? now : earlier->second);
    }
    mFirstSeen = std::move(seen);
    // The oldest first: a set's age is that of its first part seen.
    std::stable_sort(listing->begin(), listing->end(),
                     [this](const StoredPdu& a, const StoredPdu& b) {
                         // Every listed hex is in the map by now, so operator[] inserts nothing
                         // here. PDUs first seen in the same pass compare equal and keep the
                         // listing's order.
                         return mFirstSeen[a.hex] < mFirstSeen[b.hex];
                     });

    SmsJoinerLimits limits;
    // One more than the sets this listing could form, even if every PDU began its own.
    limits.maxPendingSets = listing->size() + 1;  // the store bounds what waits
    limits.maxAge = mPartsWait;
    SmsJoiner joiner(limits);
    std::vector<JoinedSms> finished;
    std::vector<SpoolEntry> entries;
    std::vector<int> toDelete;
    for (const StoredPdu& stored : *listing) {
        const DeliverReading reading = ReadDeliverPdu(stored.hex);
        if (!reading.Ok()) {
            SpoolEntry broken;
            broken.sms.key = BrokenPduKey(mModem, stored.hex);
            broken.sms.modem = mModem;
            broken.sms.receivedAt = nowSeconds;
            broken.brokenPdu = stored.hex;
            broken.fault = std::string(DeliverFaultText(reading.fault));
            entries.push_back(std::move(broken));
            toDelete.push_back(stored.index);
            pass.notes.push_back("Unlesbare SMS im Modem " + mModem + " (Platz " +
                                 std::to_string(stored.index) +
                                 "): " + std::string(DeliverFaultText(reading.fault)) +
                                 "; so wie sie kam gespeichert und gelöscht.");
            continue;
        }
        for (JoinedSms& sms : joiner.Add(reading.pdu, stored.index, mFirstSeen[stored.hex])) {
            finished.push_back(std::move(sms));
        }
    }
    // Comes after all parts were added, so a last part that has just arrived can still complete
    // its set.
    for (JoinedSms& sms : joiner.TakeExpired(now)) finished.push_back(std::move(sms));
    std::set<int> handled(toDelete.begin(), toDelete.end());
    for (const JoinedSms& sms : finished) {
        // An empty choose treats every message as a reply.
        const StoredChoice choice = choose ? choose(sms) : StoredChoice::Reply;
        if (choice == StoredChoice::Leave) {
            // Marked as handled but not for deletion, so it stays stored without counting as
            // waiting.
            handled.insert(sms.storeIndexes.begin(), sms.storeIndexes.end());
            continue;
        }
        if (choice == StoredChoice::Reply) {
            SpoolEntry entry;
            entry.sms.key = ReceivedSmsKey(mModem, sms);
            entry.sms.modem = mModem;
            entry.sms.sender = sms.sender;
            entry.sms.text = sms.text;
            entry.sms.receivedAt = nowSeconds;
            entry.sms.sentAt = UtcSeconds(sms.timestamp).value_or(nowSeconds);
            entry.parts = sms.total;
            entry.missing = sms.missing;
            pass.kept.push_back(entry.sms);
            entries.push_back(std::move(entry));
        }
        // Reached for Drop too, which deletes without a spool entry.
        toDelete.insert(toDelete.end(), sms.storeIndexes.begin(), sms.storeIndexes.end());
        handled.insert(sms.storeIndexes.begin(), sms.storeIndexes.end());
    }
    for (const StoredPdu& stored : *listing) {
        if (handled.count(stored.index) == 0) ++pass.waiting;
    }
    std::string problem;
    if (!AppendToSpool(mSpoolPath, entries, problem)) {
        // Not on the disk: nothing is deleted, the next pass tries again.
        pass.kept.clear();
        pass.notes.push_back(problem);
        return pass;
    }
    std::sort(toDelete.begin(), toDelete.end());
    // Each index is deleted once, and the sorted order is what binary_search below relies on.
    toDelete.erase(std::unique(toDelete.begin(), toDelete.end()), toDelete.end());
    for (const int index : toDelete) {
        // A failed deletion is only left out of the count; the loop goes on with the next index.
        if (DeleteStoredMessage(port, index, timeoutMs)) ++pass.deleted;
    }
    for (const StoredPdu& stored : *listing) {
        if (std::binary_search(toDelete.begin(), toDelete.end(), stored.index)) {
            mFirstSeen.erase(stored.hex);
        }
    }
    return pass;
}

}  // namespace pagora
