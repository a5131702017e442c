#pragma once
// The one error type of the SMS transport. Its text is Windows-1252, like everything the run
// log holds; convert with Cp1252ToUtf8 before showing it in Qt or on standard error.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace pagora {

// The transport's texts, as Windows-1252 bytes (0xF6 is ö).
inline constexpr const char* kPortOpenErrorText =
    "Fehler: Angegebener Serieller COM-Port kann nicht ge\xF6"
    "ffnet werden";
inline constexpr const char* kPortTimeoutErrorText =
    "Fehler: Timeout an COM-Port kann nicht gesetzt werden";
inline constexpr const char* kNoPhoneAnswerText = "Fehler: Keine Antwort vom Mobilfunktelefon";

class ModemError : public std::runtime_error {
public:
    explicit ModemError(const std::string& message, std::string detail = {})
        : std::runtime_error(message), mMessage(message), mDetail(std::move(detail)) {}

    std::string GetMessageText() const { return mMessage; }
    // What the operator needs to mend it (which device, and why), or empty; Windows-1252.
    const std::string& Detail() const { return mDetail; }

private:
    std::string mMessage;
    std::string mDetail;
};

}  // namespace pagora
