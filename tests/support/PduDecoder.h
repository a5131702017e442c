#pragma once
// gammu as an independent reader of SMS-SUBMIT PDUs: what a phone network would make of the
// bytes the sender wrote, through tests/modem/decode_pdus.py.

#include <string>
#include <vector>

#include "tests/support/TabScript.h"

namespace pagora::test {

struct DecodedPdu {
    bool ok = false;
    // Destination ("+" in front when international), service centre, gammu's name of the
    // relative validity, and the text as UTF-8.
    std::string number, serviceCentre, validity, text, error;
};

inline std::string BytesFromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

inline std::vector<DecodedPdu> DecodePdus(const std::vector<std::string>& pdus,
                                          const char* decoderScript) {
    std::vector<DecodedPdu> results;
    for (const TabLine& out : RunTabScript(decoderScript, pdus)) {
        const std::vector<std::string>& fields = out.fields;
        DecodedPdu decoded;
        if (fields.size() == 5 && fields[0] == "OK") {
            decoded = {true, fields[1], fields[2], fields[3], BytesFromHex(fields[4]), ""};
        } else {
            decoded.error = out.line;
        }
        results.push_back(decoded);
    }
    return results;
}

}  // namespace pagora::test
