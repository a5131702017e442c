#pragma once
// The primary's events signed with a key both receivers share (hmac_key_file), so that a
// standby believes only what its primary said, and said just now. The signature covers the
// topic's last part, the event's text and the moment of signing ("signed_ms", Unix ms): an
// event cannot be moved to another topic, changed, or replayed later for a new alarm.
//
// On the wire the event stays one JSON object: {...,"signed_ms":N,"hmac":"<64 hex>"}; the MAC
// is taken over "<leaf>\n" and the object's text without its "hmac" member.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace pagora {

// The event as published: body with "signed_ms" and "hmac" added.
std::string SignedEvent(const std::string& key, const std::string& leaf, nlohmann::json body,
                        std::int64_t nowMs);

enum class SignatureCheck {
    Valid,
    Missing,  // no signature at all
    Wrong,    // a signature the key does not give: changed, moved or signed with another key
    Stale,    // well signed, but not within freshMs of our clock
};

SignatureCheck CheckSignedEvent(const std::string& key, const std::string& leaf,
                                const std::string& payload, std::int64_t nowMs,
                                std::int64_t freshMs);

}  // namespace pagora
