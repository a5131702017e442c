#pragma once
// gammu as an independent reader of SMS-SUBMIT PDUs: what a phone network would make of the
// bytes the sender wrote, through tests/modem/decode_pdus.py.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
    char inPath[] = "/tmp/pagora-pdus-XXXXXX";
    int fd = mkstemp(inPath);
    EXPECT_GE(fd, 0);
    close(fd);
    {
        std::ofstream in(inPath);
        for (const auto& pdu : pdus) in << pdu << '\n';
    }
    const std::string outPath = std::string(inPath) + ".out";
    const std::string command =
        std::string("/usr/bin/python3 ") + decoderScript + " < " + inPath + " > " + outPath;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<DecodedPdu> results;
    std::ifstream out(outPath);
    for (std::string line; std::getline(out, line);) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
        DecodedPdu decoded;
        if (fields.size() == 5 && fields[0] == "OK") {
            decoded = {true, fields[1], fields[2], fields[3], BytesFromHex(fields[4]), ""};
        } else {
            decoded.error = line;
        }
        results.push_back(decoded);
    }
    std::remove(inPath);
    std::remove(outPath.c_str());
    return results;
}

}  // namespace pagora::test
