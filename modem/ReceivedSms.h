#pragma once
// A received SMS as the modem watch hands it on, once it is on disk.

#include <cstdint>
#include <functional>
#include <string>

namespace pagora {

struct ReceivedSms { std::string key; std::string modem; std::string sender; std::string text; /*UTF-8*/
                     std::int64_t sentAt; std::int64_t receivedAt; };
using ReceivedSmsSink = std::function<void(const ReceivedSms&)>;

}  // namespace pagora
