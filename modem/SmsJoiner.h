#pragma once
// Puts the parts of concatenated SMS together, in the order of their part numbers whatever order
// the modem had them in. Parts belong together by sender, reference and total. What waits is
// bounded: at most MaxPendingSets sets, none older than MaxAge; a set given up for room or age
// comes out incomplete with what it has, so that no reply is lost without a word. One joiner per
// modem: the store places it hands back are that modem's.

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "modem/DeliverPdu.h"

namespace pagora {

struct JoinedSms {
    std::string sender;
    SenderKind kind = SenderKind::National;
    std::uint8_t senderType = 0;
    std::string serviceCentre;
    SmsTimestamp timestamp;  // the lowest part's at hand
    std::string text;        // UTF-8, the parts at hand in order
    int total = 1;           // parts of the message
    int missing = 0;         // parts that never came (given up for room or age)
    // The store place of every PDU that went into it, a repeated part's too: all of them may be
    // deleted once the message is kept.
    std::vector<int> storeIndexes;

    bool Complete() const { return missing == 0; }
};

struct SmsJoinerLimits {
    std::size_t maxPendingSets = 32;
    std::chrono::steady_clock::duration maxAge = std::chrono::minutes(10);
};

class SmsJoiner {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit SmsJoiner(SmsJoinerLimits limits = {});

    // One decoded PDU from store place storeIndex. Returns what is finished now: the message
    // itself when it is not concatenated, the set this part completes, sets given up because
    // they grew too old by now or to make room for a new one.
    std::vector<JoinedSms> Add(const DeliverPdu& pdu, int storeIndex, TimePoint now);

    // Sets waiting longer than MaxAge, given up incomplete.
    std::vector<JoinedSms> TakeExpired(TimePoint now);

    std::size_t PendingSets() const { return mSets.size(); }

private:
    struct SetKey {
        std::string sender;
        std::uint16_t reference = 0;
        int total = 0;
        auto operator<=>(const SetKey&) const = default;
    };
    struct PendingSet {
        TimePoint firstArrival;
        std::map<int, DeliverPdu> parts;  // by part number
        std::vector<int> storeIndexes;
    };

    static JoinedSms Joined(const PendingSet& set, int total);

    SmsJoinerLimits mLimits;
    std::map<SetKey, PendingSet> mSets;
};

}  // namespace pagora
