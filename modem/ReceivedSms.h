#pragma once
// A member's SMS as the monitor hands it on once it is on disk: read by the modem watch between
// runs or by a running sender between its SMS, joined from its parts, one per message.

#include <cstdint>
#include <functional>
#include <string>

namespace pagora {

struct ReceivedSms {
    // Unique per message (modem, centre's time stamp, sender, text): a message read twice has
    // the same key and counts once.
    std::string key;
    std::string modem;        // the device it came in on
    std::string sender;       // digits, "+" in front for an international number; a name as sent
    std::string text;         // UTF-8
    std::int64_t sentAt = 0;  // the centre's time stamp, seconds since 1970 UTC
    std::int64_t receivedAt = 0;  // when it was read from the modem, seconds since 1970 UTC
};

// Called once per message per monitor life, after the message is on disk; never on the capture
// thread, and it must not wait long.
using ReceivedSmsSink = std::function<void(const ReceivedSms&)>;

}  // namespace pagora
