/*
 * Gathers message parts in a map and turns a set into one message when it is complete, too old or
 * pushed out. Add first expires old sets, then passes a single message straight through or files
 * the part. Nothing runs on a timer: age is checked only when a caller brings the current time.
 */
#include "modem/SmsJoiner.h"

#include <algorithm>

namespace pagora {

SmsJoiner::SmsJoiner(SmsJoinerLimits limits) : mLimits(limits) {
    // With a limit of 0, Add would seek the oldest set in an empty map and dereference its end.
    mLimits.maxPendingSets = std::max<std::size_t>(mLimits.maxPendingSets, 1);
}

JoinedSms SmsJoiner::Joined(const PendingSet& set, int total) {
    // Needs at least one part; Add puts one in as soon as it creates a set.
    const DeliverPdu& lowest = set.parts.begin()->second;
    JoinedSms joined;
    joined.sender = lowest.sender;
    joined.kind = lowest.kind;
    joined.senderType = lowest.senderType;
    joined.serviceCentre = lowest.serviceCentre;
    joined.timestamp = lowest.timestamp;
    for (const auto& [number, part] : set.parts) joined.text += part.text;
    joined.total = total;
    // Parts 1 and 3 of 3 give 1 missing; the text joins them without a mark at the gap.
    joined.missing = total - static_cast<int>(set.parts.size());
    joined.storeIndexes = set.storeIndexes;
    return joined;
}

std::vector<JoinedSms> SmsJoiner::TakeExpired(TimePoint now) {
    std::vector<JoinedSms> expired;
    for (auto it = mSets.begin(); it != mSets.end();) {
        if (now - it->second.firstArrival > mLimits.maxAge) {
            expired.push_back(Joined(it->second, it->first.total));
            it = mSets.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

std::vector<JoinedSms> SmsJoiner::Add(const DeliverPdu& pdu, int storeIndex, TimePoint now) {
    std::vector<JoinedSms> finished = TakeExpired(now);
    if (!pdu.concatenation) {
        PendingSet single{now, {{1, pdu}}, {storeIndex}};
        finished.push_back(Joined(single, 1));
        return finished;
    }
    const SmsConcatenation& part = *pdu.concatenation;
    const SetKey key{pdu.sender, part.reference, part.total};
    auto it = mSets.find(key);
    if (it == mSets.end()) {
        // Room is made before the new set goes in, so the newcomer cannot be the one given up.
        if (mSets.size() >= mLimits.maxPendingSets) {
            auto oldest = std::min_element(mSets.begin(), mSets.end(), [](auto& a, auto& b) {
                return a.second.firstArrival < b.second.firstArrival;
            });
            finished.push_back(Joined(oldest->second, oldest->first.total));
            mSets.erase(oldest);
        }
        it = mSets.emplace(key, PendingSet{now, {}, {}}).first;
    }
    PendingSet& set = it->second;
    set.parts.emplace(part.part, pdu);  // a repeated part keeps the first copy
    set.storeIndexes.push_back(storeIndex);
    if (static_cast<int>(set.parts.size()) == part.total) {
        finished.push_back(Joined(set, part.total));
        mSets.erase(it);
    }
    return finished;
}

}  // namespace pagora
