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
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "sender/transport/CSMSException.h"
#include "sender/transport/CSMSSerialPort.h"
#include "sender/transport/SenderClock.h"
#include "tests/fuzz/FuzzCheck.h"

namespace pagora {

namespace {
std::uint32_t gClockMs = 0;
}

std::uint32_t TickCountMs() { return gClockMs; }
void SleepMs(std::uint32_t milliseconds) { gClockMs += milliseconds; }
void WaitReadableMs(int /*fd*/, std::uint32_t milliseconds) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Line& line = TheLine();
    FuzzedDataProvider input(data, size);
    const int operation = input.ConsumeIntegralInRange(0, 3);
    // The exchange takes the awaited text as a C string.
    const std::string wanted = input.ConsumeRandomLengthString(8).c_str();
    const std::int32_t bufferSize = input.ConsumeIntegralInRange<std::int32_t>(-4, 600);
    const std::uint32_t timeoutMs = input.ConsumeIntegralInRange<std::uint32_t>(0, 3000);
    CSMSMessage message;
    message.Text = input.ConsumeRandomLengthString(40);
    message.DestinationNumber = "12345";
    message.DestinationType = kNumberTypeUnknown;
    const std::string reply = input.ConsumeRemainingBytesAsString().substr(0, kMaxReply);

    CSMSSerialPort port;
    port.OpenPort(1);  // starts with empty buffers
    DrainPhoneSide(line);
    SendReply(line, reply);

    std::string_view remaining = reply;
    switch (operation) {
        case 0: {
            const bool expected = ModelWait(remaining, wanted, bufferSize);
            FUZZ_CHECK(port.AwaitReply(wanted.c_str(), timeoutMs, bufferSize) == expected);
            break;
        }
        case 1: {
            bool answered = false;
            try {
                answered = port.ProbePhone(timeoutMs);
            } catch (const CSMSException&) {
            }
            FUZZ_CHECK(!answered);
            break;
        }
        case 2: {
            const std::string answer = port.Exchange("AT+CPIN?\r", timeoutMs);
            FUZZ_CHECK(answer.empty());
            break;
        }
        default: {
            FUZZ_CHECK(!port.SubmitMessage(message, timeoutMs, timeoutMs));
            break;
        }
    }
    port.ClosePort();
    DrainPhoneSide(line);
    return 0;
}
