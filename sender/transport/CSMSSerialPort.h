#pragma once
// One open serial port of a send attempt, and the AT exchange with the phone on it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sender/transport/CSMSMessage.h"
#include "sender/transport/SenderClock.h"

namespace pagora {

// Which devices carry COM port n: one pattern per modem from the installation's settings, set
// once by the program entry before any port is opened (none: /dev/ttyS(n-1)).
void SetComDevicePatterns(std::vector<std::string> patterns);
std::vector<std::string> ComDevicePatterns();
// One modem's pattern (empty: none); for callers that know only one.
void SetComDevicePattern(const std::string& pattern);
std::string ComDevicePattern();

// Whether ports open with software flow control (XON/XOFF); off unless the installation's
// settings ask for it. Set by the program entry like the pattern.
void SetSoftwareFlowControl(bool on);

// Device path of COM port n: the pattern with every "%d" replaced by n (a pattern without "%d"
// names one device for every port number from 0 up, the plan's default 0 included); an empty
// pattern gives /dev/ttyS(n-1). Empty where no device belongs to n.
std::string ComDevicePath(int port);
// The same for one pattern.
std::string ComDevicePath(const std::string& pattern, int port);
// The device of every modem for COM port n, in the order of the settings (at least one entry;
// an entry is empty where no device belongs to n).
std::vector<std::string> ComDevicePaths(int port);

// Why a device could not be opened, for the operator (Windows-1252): "Ger\xE4t /dev/ttyUSB0:
// nicht vorhanden" and the like, from the errno of the failed call.
std::string PortFailureDetail(const std::string& path, int port, int error);

class CSMSSerialPort {
public:
    explicit CSMSSerialPort(SenderClock& clock = SystemSenderClock()) : mClock(clock) {}
    ~CSMSSerialPort();
    CSMSSerialPort(const CSMSSerialPort&) = delete;
    CSMSSerialPort& operator=(const CSMSSerialPort&) = delete;

    // Opens and configures the port (raw 19200 8N1, exclusive); closes an open one first.
    // Throws CSMSException with kPortOpenErrorText (its detail names device and reason) or
    // kPortTimeoutErrorText.
    void OpenPort(int port);
    void ClosePort();
    bool IsOpen() const { return mFd >= 0; }

    // True once expected occurs among the bytes received; false after timeoutMs without a new
    // byte. Holds at most bufferSize - 1 bytes; received zero bytes count as blanks.
    bool AwaitReply(const char* expected, std::uint32_t timeoutMs, std::int32_t bufferSize);

    // Writes the bytes; failures are ignored.
    void WriteText(std::string_view text);

    // "AT\r", then "OK" within timeoutMs; throws CSMSException(kNoPhoneAnswerText) otherwise.
    bool ProbePhone(std::uint32_t timeoutMs);

    // AT+CSMS=0, AT+CMGF=0, AT+CMGS=<n>, PDU and Ctrl-Z. Every step runs whatever the replies;
    // returns whether the phone confirmed the message with the final "OK". An unencodable
    // message writes nothing and returns false.
    bool SubmitMessage(const CSMSMessage& message, std::uint32_t replyTimeoutMs,
                       std::uint32_t finalTimeoutMs);

    // Writes command and returns what the phone answered up to its final result line ("OK",
    // "ERROR", "+CME ERROR: n", "+CMS ERROR: n"), or what came before timeoutMs passed without a
    // new byte. The answer may hold the echoed command.
    std::string Exchange(std::string_view command, std::uint32_t timeoutMs);

private:
    SenderClock& mClock;
    int mFd = -1;
};

}  // namespace pagora
