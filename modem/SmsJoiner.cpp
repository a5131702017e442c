#include "modem/SmsJoiner.h"

#include <algorithm>

namespace pagora {

SmsJoiner::SmsJoiner(SmsJoinerLimits limits) : mLimits(limits) {
    mLimits.MaxPendingSets = std::max<std::size_t>(mLimits.MaxPendingSets, 1);
}

JoinedSms SmsJoiner::Joined(const PendingSet& set, int total) {
    const DeliverPdu& lowest = set.Parts.begin()->second;
    JoinedSms joined;
    joined.Sender = lowest.Sender;
    joined.Kind = lowest.Kind;
    joined.SenderType = lowest.SenderType;
    joined.ServiceCentre = lowest.ServiceCentre;
    joined.Timestamp = lowest.Timestamp;
    for (const auto& [number, part] : set.Parts) joined.Text += part.Text;
    joined.Total = total;
    joined.Missing = total - static_cast<int>(set.Parts.size());
    joined.StoreIndexes = set.StoreIndexes;
    return joined;
}

std::vector<JoinedSms> SmsJoiner::TakeExpired(TimePoint now) {
    std::vector<JoinedSms> expired;
    for (auto it = mSets.begin(); it != mSets.end();) {
        if (now - it->second.FirstArrival > mLimits.MaxAge) {
            expired.push_back(Joined(it->second, it->first.Total));
            it = mSets.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

std::vector<JoinedSms> SmsJoiner::Add(const DeliverPdu& pdu, int storeIndex, TimePoint now) {
    std::vector<JoinedSms> finished = TakeExpired(now);
    if (!pdu.Concatenation) {
        PendingSet single{now, {{1, pdu}}, {storeIndex}};
        finished.push_back(Joined(single, 1));
        return finished;
    }
    const SmsConcatenation& part = *pdu.Concatenation;
    const SetKey key{pdu.Sender, part.Reference, part.Total};
    auto it = mSets.find(key);
    if (it == mSets.end()) {
        if (mSets.size() >= mLimits.MaxPendingSets) {
            auto oldest = std::min_element(mSets.begin(), mSets.end(), [](auto& a, auto& b) {
                return a.second.FirstArrival < b.second.FirstArrival;
            });
            finished.push_back(Joined(oldest->second, oldest->first.Total));
            mSets.erase(oldest);
        }
        it = mSets.emplace(key, PendingSet{now, {}, {}}).first;
    }
    PendingSet& set = it->second;
    set.Parts.emplace(part.Part, pdu);  // a repeated part keeps the first copy
    set.StoreIndexes.push_back(storeIndex);
    if (static_cast<int>(set.Parts.size()) == part.Total) {
        finished.push_back(Joined(set, part.Total));
        mSets.erase(it);
    }
    return finished;
}

}  // namespace pagora
