/*
 * Appends an HMAC to a JSON event's text and verifies it on arrival. Both sides work on bytes, not
 * on parsed JSON: SignedEvent hashes the text it has just dumped, and CheckSignedEvent cuts the
 * MAC member off, puts the brace back and hashes the rest. The JSON is parsed only once the MAC
 * matches.
 */
#include "outputs/EventSignature.h"

#include <cstdlib>

#include "outputs/HmacSha256.h"

namespace pagora {

namespace {

const std::string kMacMember = ",\"hmac\":\"";
constexpr std::size_t kMacHexLength = 64;

std::string Mac(const std::string& key, const std::string& leaf, const std::string& text) {
    return HexText(HmacSha256(key, leaf + "\n" + text));
}

}  // namespace

std::string SignedEvent(const std::string& key, const std::string& leaf, nlohmann::json body,
                        std::int64_t nowMs) {
    body["signed_ms"] = nowMs;
    // The replace handler swaps invalid UTF-8 for U+FFFD; the default one would throw.
    const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // text ends with '}' and has at least the member above, so the MAC goes in before the brace.
    return text.substr(0, text.size() - 1) + kMacMember + Mac(key, leaf, text) + "\"}";
}

SignatureCheck CheckSignedEvent(const std::string& key, const std::string& leaf,
                                const std::string& payload, std::int64_t nowMs,
                                std::int64_t freshMs) {
    const std::size_t tail = kMacMember.size() + kMacHexLength + 2;  // the member, '"' and '}'
    const std::size_t at = payload.rfind(kMacMember);
    if (at == std::string::npos) return SignatureCheck::Missing;
    // The length test comes first: it proves at least 9 + 64 + 2 = 75 characters, so size() - 2
    // cannot wrap.
    if (at + tail != payload.size() || payload.compare(payload.size() - 2, 2, "\"}") != 0) {
        return SignatureCheck::Wrong;
    }
    const std::string mac = payload.substr(at + kMacMember.size(), kMacHexLength);
    const std::string text = payload.substr(0, at) + "}";
    if (!EqualInConstantTime(mac, Mac(key, leaf, text))) return SignatureCheck::Wrong;
    const nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
    const auto signedAt = body.is_object() ? body.find("signed_ms") : body.end();
    if (!body.is_object() || signedAt == body.end() || !signedAt->is_number_integer()) {
        return SignatureCheck::Wrong;
    }
    // With freshMs 5000, a moment 5000 ms behind or ahead still passes, 5001 does not.
    return std::llabs(nowMs - signedAt->get<std::int64_t>()) <= freshMs ? SignatureCheck::Valid
                                                                        : SignatureCheck::Stale;
}

}  // namespace pagora
