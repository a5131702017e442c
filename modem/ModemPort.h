#pragma once
// One open serial port of a send attempt, and the AT exchange with the phone on it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "modem/SenderClock.h"
#include "modem/SmsMessage.h"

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

// How the phone took one message.
enum class SubmitOutcome {
    Confirmed,  // "+CMGS: <ref>" and then "OK"
    Refused,    // ERROR or +CMS ERROR, or OK without a reference
    NoAnswer,   // no prompt or no result within its time-out
    PortLost,   // the device went away (unplugged)
    Unencodable,
};

struct SubmitResult {
    SubmitOutcome outcome = SubmitOutcome::NoAnswer;
    std::string reference;  // the network's message reference when confirmed
    std::string detail;     // the phone's error line, or what was missing; Windows-1252
    // The PDU went to the phone: the network may have the message even without a confirmation.
    // Before it, nothing can have left, and a new try cannot send it twice.
    bool pduWritten = false;
};

class ModemPort {
public:
    explicit ModemPort(SenderClock& clock = SystemSenderClock()) : mClock(clock) {}
    ~ModemPort();
    ModemPort(const ModemPort&) = delete;
    ModemPort& operator=(const ModemPort&) = delete;

    // Opens and configures the port (raw 19200 8N1, exclusive); closes an open one first.
    // Throws ModemError with kPortOpenErrorText (its detail names device and reason) or
    // kPortTimeoutErrorText.
    void OpenPort(int port);
    // The same for a device path of its own (one of several modems); port only names it. A port
    // that another program holds is tried again for up to busyWaitMs before it counts as busy:
    // the monitor's modem watch holds it for a moment now and then.
    void OpenDevice(const std::string& path, int port, std::uint32_t busyWaitMs = 0);
    // Closes; returns within a second even where the driver waits for a hung modem (output it
    // does not take is dropped, the close then ends on its own).
    void ClosePort();
    bool IsOpen() const { return mFd >= 0; }
    // The device went away while open (unplugged, hung up): every exchange fails at once.
    bool Lost() const { return mLost; }

    // True once expected occurs among the bytes received within timeoutMs of the call; false
    // when that time passed first. Holds at most bufferSize - 1 bytes; received zero bytes
    // count as blanks.
    bool AwaitReply(const char* expected, std::uint32_t timeoutMs, std::int32_t bufferSize);

    // Writes the bytes; failures are ignored (a lost device is noted).
    void WriteText(std::string_view text);

    // Right after opening: makes the line ours. Waits until the line has been quiet for a moment
    // (never longer than a second), sends Escape (a prompt another owner left) and "AT", and
    // drops everything up to the OK that answers it and a short quiet after it: a late answer
    // meant for the port's last owner is not read as ours. Waits at most timeoutMs for the OK.
    // False when the phone said nothing at all.
    bool TakeOver(std::uint32_t timeoutMs);

    // "AT\r", then a line "OK" within timeoutMs; throws ModemError(kNoPhoneAnswerText)
    // otherwise. Other lines (echo, indications, a talking port) are skipped.
    bool ProbePhone(std::uint32_t timeoutMs);

    // Once per open port before the first message: phase 2 service (AT+CSMS=0), PDU mode
    // (AT+CMGF=0) and, where the phone takes it, the radio link kept between messages
    // (AT+CMMS=2). False when PDU mode was not confirmed.
    bool PrepareSession(std::uint32_t timeoutMs);

    // One message on a prepared port: AT+CMGS=<n>, the prompt within replyTimeoutMs, the PDU
    // and Ctrl-Z, then "+CMGS: <ref>" and "OK" within finalTimeoutMs. Unsolicited lines in
    // between are skipped; a missing prompt or an error before it cancels the command (Escape).
    SubmitResult SendMessage(const SmsMessage& message, std::uint32_t replyTimeoutMs,
                             std::uint32_t finalTimeoutMs);

    // PrepareSession and SendMessage in one, for a port opened for one message: whether the
    // phone confirmed it. An unencodable message writes nothing and returns false.
    bool SubmitMessage(const SmsMessage& message, std::uint32_t replyTimeoutMs,
                       std::uint32_t finalTimeoutMs);

    // Writes command and returns the lines the phone answered up to its final result line
    // ("OK", "ERROR", "+CME ERROR: n", "+CMS ERROR: n"), or what came before timeoutMs passed
    // since the call; at most kMaxAnswerBytes. The answer may hold the echoed command.
    std::string Exchange(std::string_view command, std::uint32_t timeoutMs);

    // Like Exchange, but every line goes to `line` as it comes and the answer has no bound (a
    // store's listing of many messages); returns the final result line, empty when none came
    // within timeoutMs of the call.
    std::string ExchangeLines(std::string_view command, std::uint32_t timeoutMs,
                              const std::function<void(const std::string&)>& line);

    // The open port's descriptor (-1 when closed), to wait for it beside other things.
    int Descriptor() const { return mFd; }
    // Takes what the line holds now without waiting: a port held between runs hears the
    // modem's announcements this way. The lines are dropped once looked at.
    void ReadWaiting();
    // True once after the modem said that an SMS came in (+CMTI) or that its store is full
    // (+CMS ERROR: 322), in any line that passed since the last call, dropped lines and those
    // that came behind the last answer included.
    bool TakeNewSmsNotice();

    // Longest line kept of a reply, and most of an answer kept: a port that keeps talking
    // cannot make us hold more.
    static constexpr std::size_t kMaxLineBytes = 512;
    static constexpr std::size_t kMaxAnswerBytes = 4096;

private:
    // Moves what the line holds into mPending; waits at most waitMs for the first byte. True
    // when a byte arrived.
    bool Fill(std::uint32_t waitMs);
    // The next complete line (without its end, blank lines skipped), or nothing before the
    // deadline (started at `start`, timeoutMs long).
    bool NextLine(std::string& line, std::uint32_t start, std::uint32_t timeoutMs);
    // Forgets what arrived before a new command: a late answer to an earlier one is not ours.
    void Discard();
    bool Expired(std::uint32_t start, std::uint32_t timeoutMs);
    // Looks for the announcements of TakeNewSmsNotice among bytes about to be dropped or taken.
    void NoteNotices(std::string_view bytes);

    SenderClock& mClock;
    int mFd = -1;
    bool mLost = false;
    std::string mPending;  // received bytes not yet taken as lines
    bool mNewSmsNotice = false;
};

}  // namespace pagora
