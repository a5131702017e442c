// Random phone replies on a real pseudo-terminal, read by the sender's side of the AT exchange:
// a wait for a reply, the probe, a command's answer and a whole message submission. Each must
// end; a wait reports a reply exactly when the awaited text lies within the bytes its buffer
// takes; the exchanges that begin with a command never take bytes that were in the line before
// it for its answer, and keep no more of it than their cap.
//
// This file defines the sender's clock (TickCountMs, SleepMs, WaitReadableMs), so the linker
// leaves the real ones out: time passes only while the exchange waits, and a reply that never
// comes costs no real time. The reply bytes are all in the line before the exchange starts.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "modem/ModemError.h"
#include "modem/ModemPort.h"
#include "modem/SenderClock.h"
#include "tests/fuzz/FuzzCheck.h"

namespace pagora {

namespace {
std::uint32_t gClockMs = 0;
// While the phone's thread has not written its whole answer, waiting costs no time of ours: the
// exchange cannot give up before the answer is in the line, whatever the machine's load.
std::atomic<bool> gAnswerPending{false};
}  // namespace

std::uint32_t TickCountMs() { return gClockMs; }
void SleepMs(std::uint32_t milliseconds) { gClockMs += milliseconds; }
void WaitReadableMs(int fd, std::uint32_t milliseconds) {
    if (gAnswerPending) {
        pollfd watched{fd, POLLIN, 0};
        ::poll(&watched, 1, 5);
        return;
    }
    gClockMs += milliseconds < 100 ? milliseconds : 100;
}

}  // namespace pagora

namespace {

using namespace pagora;

// Well below the line discipline's 4 KiB input buffer, so that nothing is dropped.
constexpr std::size_t kMaxReply = 2048;

// The phone's end of the line and a second descriptor on the port's end, which keeps the line
// up between runs and shows how many reply bytes have arrived there.
struct Line {
    int phone = -1;
    int watch = -1;
};

const Line& TheLine() {
    static const Line line = [] {
        Line opened;
        opened.phone = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        FUZZ_CHECK(opened.phone >= 0 && ::grantpt(opened.phone) == 0 &&
                   ::unlockpt(opened.phone) == 0);
        const std::string path = ::ptsname(opened.phone);
        opened.watch = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        FUZZ_CHECK(opened.watch >= 0);
        // A line without software flow control, so that every reply byte is data; the port
        // keeps the flow control it finds.
        termios settings{};
        FUZZ_CHECK(::tcgetattr(opened.watch, &settings) == 0);
        settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        FUZZ_CHECK(::tcsetattr(opened.watch, TCSANOW, &settings) == 0);
        ::fcntl(opened.phone, F_SETFL, ::fcntl(opened.phone, F_GETFL) | O_NONBLOCK);
        pagora::SetComDevicePattern(path);
        return opened;
    }();
    return line;
}

// Discards what the port wrote to the phone.
void DrainPhoneSide(const Line& line) {
    char buffer[4096];
    while (::read(line.phone, buffer, sizeof buffer) > 0) {
    }
}

// Writes the reply and waits (in real time, bounded) until the port's end holds all of it.
void SendReply(const Line& line, std::string_view reply) {
    // libFuzzer's timer signal may cut a write short.
    for (std::string_view rest = reply; !rest.empty();) {
        const ssize_t written = ::write(line.phone, rest.data(), rest.size());
        FUZZ_CHECK(written >= 0 || errno == EINTR || errno == EAGAIN);
        if (written > 0) rest.remove_prefix(static_cast<std::size_t>(written));
    }
    for (int tries = 0; tries < 100000; ++tries) {
        int waiting = 0;
        FUZZ_CHECK(::ioctl(line.watch, FIONREAD, &waiting) == 0);
        if (waiting == static_cast<int>(reply.size())) return;
        const timespec pause{0, 20000};
        ::nanosleep(&pause, nullptr);
    }
    FUZZ_CHECK(!"the reply did not arrive at the port");
}

// What one wait takes from the remaining reply: everything there up to the buffer's capacity
// in a single read; true when wanted lies within it (zero bytes read as blanks).
bool ModelWait(std::string_view& remaining, std::string_view wanted, std::int32_t bufferSize) {
    const std::size_t capacity = bufferSize > 1 ? static_cast<std::size_t>(bufferSize) - 1 : 0;
    std::string taken(remaining.substr(0, capacity));
    remaining.remove_prefix(taken.size());
    if (taken.empty()) return false;
    for (char& c : taken) {
        if (c == '\0') c = ' ';
    }
    return taken.find(wanted) != std::string::npos;
}

// The phone's side of one command: waits (in real time, bounded) for the command's carriage
// return, then writes the whole answer.
std::thread AnswerAfterCommand(const Line& line, const std::string& answer) {
    gAnswerPending = true;
    return std::thread([&line, answer] {
        bool commanded = false;
        for (int tries = 0; tries < 200000 && !commanded; ++tries) {
            char byte = 0;
            const ssize_t got = ::read(line.phone, &byte, 1);
            if (got == 1) {
                commanded = byte == '\r';
            } else {
                const timespec pause{0, 20000};
                ::nanosleep(&pause, nullptr);
            }
        }
        FUZZ_CHECK(commanded);
        for (std::string_view rest = answer; !rest.empty();) {
            const ssize_t written = ::write(line.phone, rest.data(), rest.size());
            FUZZ_CHECK(written >= 0 || errno == EINTR || errno == EAGAIN);
            if (written > 0) rest.remove_prefix(static_cast<std::size_t>(written));
        }
        gAnswerPending = false;
    });
}

// The lines the port takes from an answer: ended by CR or LF, empty ones skipped, zero bytes as
// blanks, each cut to the port's line cap; an unfinished last line is no line.
std::vector<std::string> ModelLines(std::string_view answer) {
    std::vector<std::string> lines;
    std::string current;
    for (char c : answer) {
        if (c == '\r' || c == '\n') {
            if (!current.empty()) lines.push_back(current);
            current.clear();
        } else if (current.size() < ModemPort::kMaxLineBytes) {
            current += c == '\0' ? ' ' : c;
        }
    }
    return lines;
}

std::string_view ModelTrimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

bool ModelFinal(std::string_view line) {
    return line == "OK" || line == "ERROR" || line.rfind("+CME ERROR:", 0) == 0 ||
           line.rfind("+CMS ERROR:", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Line& line = TheLine();
    FuzzedDataProvider input(data, size);
    const int operation = input.ConsumeIntegralInRange(0, 3);
    // The answer comes after the command, or it was in the line before (and is no answer).
    const bool answered = input.ConsumeBool();
    // The exchange takes the awaited text as a C string.
    const std::string wanted = input.ConsumeRandomLengthString(8).c_str();
    const std::int32_t bufferSize = input.ConsumeIntegralInRange<std::int32_t>(-4, 600);
    const std::uint32_t timeoutMs = input.ConsumeIntegralInRange<std::uint32_t>(0, 3000);
    SmsMessage message;
    message.text = input.ConsumeRandomLengthString(40);
    message.destinationNumber = "12345";
    message.destinationType = kNumberTypeUnknown;
    const std::string reply = input.ConsumeRemainingBytesAsString().substr(0, kMaxReply);

    ModemPort port;
    port.OpenPort(1);  // starts with empty buffers
    DrainPhoneSide(line);
    // An unencodable message writes no command at all, so nothing could be answered.
    const bool commands = operation != 3 || !message.BuildSubmitPdu().empty();
    std::thread phone;
    if (operation != 0 && answered && commands) {
        phone = AnswerAfterCommand(line, reply);
    } else {
        SendReply(line, reply);
    }
    // A time-out of 0 waits for nothing, so an answer that follows the command is not seen.
    const std::vector<std::string> lines =
        phone.joinable() && timeoutMs > 0 ? ModelLines(reply) : std::vector<std::string>{};

    std::string_view remaining = reply;
    switch (operation) {
        case 0: {
            const bool expected = ModelWait(remaining, wanted, bufferSize);
            FUZZ_CHECK(port.AwaitReply(wanted.c_str(), timeoutMs, bufferSize) == expected);
            break;
        }
        case 1: {
            bool expected = false;
            for (const std::string& text : lines) expected = expected || ModelTrimmed(text) == "OK";
            bool ok = false;
            try {
                ok = port.ProbePhone(timeoutMs);
            } catch (const ModemError&) {
            }
            FUZZ_CHECK(ok == expected);
            break;
        }
        case 2: {
            std::string expected;
            for (const std::string& text : lines) {
                expected += text + "\r\n";
                if (ModelFinal(ModelTrimmed(text))) break;
            }
            const std::string answer = port.Exchange("AT+CPIN?\r", timeoutMs);
            FUZZ_CHECK(answer == expected);
            FUZZ_CHECK(answer.size() <= ModemPort::kMaxAnswerBytes);
            break;
        }
        default: {
            // Only the first command is answered: PDU mode, the prompt and the confirmation
            // never come.
            FUZZ_CHECK(!port.SubmitMessage(message, timeoutMs, timeoutMs));
            break;
        }
    }
    if (phone.joinable()) phone.join();
    port.ClosePort();
    DrainPhoneSide(line);
    return 0;
}
