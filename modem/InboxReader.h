#pragma once
// One modem's store read through: every PDU decoded, the parts of long messages joined, each
// message written to the spool and only then deleted from the modem. Parts whose set is not
// complete stay in the store (a sender's run and the watch may each see a part) until the set
// is complete or has waited too long, then they go out joined with what came. A PDU that cannot
// be read goes to the spool as it came and is deleted too, so that a full store empties.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "modem/ReceivedSms.h"
#include "modem/SmsJoiner.h"

namespace pagora {

class ModemPort;

// The start of the modem watch's daily SMS to the modem's own number (a nonce follows): the
// watch's own business, no member's reply.
inline constexpr const char* kSelfTestSmsPrefix = "Pagora Selbsttest ";

// What becomes of a message read from the store.
enum class StoredChoice {
    Reply,  // a member's message: to the spool, then deleted
    Drop,   // the reader's own business (the day's SMS to the own number): deleted, not kept
    Leave,  // not this reader's: stays in the store
};

struct InboxPass {
    bool listed = false;            // the modem gave its whole listing
    std::vector<ReceivedSms> kept;  // on the disk now, in the order of the store
    int deleted = 0;
    int waiting = 0;                 // parts of incomplete sets left in the store
    std::vector<std::string> notes;  // German lines for the journal (UTF-8)
};

class InboxReader {
public:
    using Choose = std::function<StoredChoice(const JoinedSms&)>;
    using SteadyTime = std::chrono::steady_clock::time_point;

    // modem: the device, as the messages name it. partsWaitAtMost: how long the parts of a
    // long message may wait in the store for the rest.
    InboxReader(std::string modem, std::string spoolPath,
                std::chrono::steady_clock::duration partsWaitAtMost = std::chrono::minutes(10));

    // One pass on a port in PDU mode. nowSeconds: the wall clock (seconds since 1970 UTC).
    InboxPass Read(ModemPort& port, std::uint32_t timeoutMs, const Choose& choose,
                   std::int64_t nowSeconds, SteadyTime now);

    const std::string& Modem() const { return mModem; }

private:
    std::string mModem;
    std::string mSpoolPath;
    std::chrono::steady_clock::duration mPartsWait;
    // When each PDU still in the store was first seen: the age of a waiting part.
    std::map<std::string, SteadyTime> mFirstSeen;
};

}  // namespace pagora
