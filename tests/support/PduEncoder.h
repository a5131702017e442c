#pragma once
// gammu as an independent writer of SMS-DELIVER PDUs: what a phone network hands the modem for a
// member's message, through tests/modem/encode_deliver_pdus.py. The reverse of
// PduDecoder.h, run the same way.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/PduDecoder.h"
#include "tests/support/TabScript.h"

namespace pagora::test {

struct DeliverRequest {
    std::string entry = "Text";  // gammu's: Text, ConcatenatedTextLong, ConcatenatedTextLong16bit
    std::string coding = "gsm";  // gsm, ucs2, 8bit
    std::string sender, centre;  // as gammu takes them: "+49…", "0170…", "Leitstelle"
    std::string header = "-";    // a user-data header of our own as hex; "-": gammu's
    std::string stamp = "2027-01-04 15:30:12";
    std::string text;  // UTF-8 (8bit: the octets)
};

struct EncodedDeliver {
    std::size_t request = 0;                    // index into the requests
    std::string pdu;                            // hex, service-centre field in front
    std::string text;                           // the part's text as gammu split it
    int reference = -1, part = -1, total = -1;  // gammu's concatenation; -1: none
};

inline std::string HexOf(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kHex[c >> 4];
        hex += kHex[c & 0x0F];
    }
    return hex;
}

// Every PDU gammu writes for the requests, in order; a request gammu refuses fails the test.
inline std::vector<EncodedDeliver> EncodeDeliverPdus(const std::vector<DeliverRequest>& requests,
                                                     const char* encoderScript) {
    std::vector<std::string> input;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const DeliverRequest& r = requests[i];
        input.push_back(std::to_string(i) + '\t' + r.entry + '\t' + r.coding + '\t' +
                        HexOf(r.sender) + '\t' + HexOf(r.centre) + '\t' + r.header + '\t' +
                        r.stamp + '\t' + HexOf(r.text));
    }
    std::vector<EncodedDeliver> results;
    for (const TabLine& out : RunTabScript(encoderScript, input)) {
        const std::vector<std::string>& fields = out.fields;
        if (fields.size() != 6) {
            ADD_FAILURE() << "gammu: " << out.line;
            continue;
        }
        results.push_back({std::stoul(fields[0]), fields[1], BytesFromHex(fields[2]),
                           std::stoi(fields[3]), std::stoi(fields[4]), std::stoi(fields[5])});
    }
    return results;
}

// One member's short SMS as the network hands it to the modem; empty when the encoder fails.
inline std::string MemberSmsPdu(const std::string& text, const std::string& sender,
                                const char* encoder) {
    DeliverRequest request;
    request.text = text;
    request.sender = sender;
    request.centre = "+491710760000";
    const auto encoded = EncodeDeliverPdus({request}, encoder);
    return encoded.size() == 1 ? encoded.front().pdu : std::string();
}

}  // namespace pagora::test
