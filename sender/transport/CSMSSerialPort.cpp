#include "sender/transport/CSMSSerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "sender/transport/CSMSException.h"
#include "sender/transport/SenderClock.h"

namespace pagora {

namespace {

constexpr std::uint32_t kPollStepMs = 100;
// A write that makes no progress for this long (flow control held by a dead phone) is dropped,
// so a stuck line cannot hang a run. Measured on the real tick: the stall is the line's, not a
// wait of the exchange.
constexpr std::uint32_t kWriteStallMs = 10000;

std::mutex gPatternMutex;
std::vector<std::string> gPatterns;
std::atomic<bool> gSoftwareFlowControl{false};

}  // namespace

void SetComDevicePatterns(std::vector<std::string> patterns) {
    std::lock_guard lock(gPatternMutex);
    gPatterns = std::move(patterns);
}

std::vector<std::string> ComDevicePatterns() {
    std::lock_guard lock(gPatternMutex);
    return gPatterns;
}

void SetComDevicePattern(const std::string& pattern) {
    SetComDevicePatterns(pattern.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{pattern});
}

std::string ComDevicePattern() {
    std::lock_guard lock(gPatternMutex);
    return gPatterns.empty() ? std::string() : gPatterns.front();
}

std::string ComDevicePath(int port) { return ComDevicePath(ComDevicePattern(), port); }

std::vector<std::string> ComDevicePaths(int port) {
    std::vector<std::string> patterns = ComDevicePatterns();
    if (patterns.empty()) patterns.emplace_back();
    std::vector<std::string> paths;
    for (const std::string& pattern : patterns) paths.push_back(ComDevicePath(pattern, port));
    return paths;
}

void SetSoftwareFlowControl(bool on) { gSoftwareFlowControl = on; }

std::string ComDevicePath(const std::string& pattern, int port) {
    // A negative number is no port at all (the send form's empty list).
    if (port < 0) return {};
    std::string path = pattern;
    if (path.empty()) {
        // COM ports count from 1; COM1 is the first serial port.
        return port < 1 ? std::string() : "/dev/ttyS" + std::to_string(port - 1);
    }
    // One device for every port: a plan that left the port at its default still reaches it.
    if (path.find("%d") == std::string::npos) return path;
    if (port < 1) return {};
    const std::string number = std::to_string(port);
    for (std::size_t at = path.find("%d"); at != std::string::npos;
         at = path.find("%d", at + number.size())) {
        path.replace(at, 2, number);
    }
    return path;
}

std::string PortFailureDetail(const std::string& path, int port, int error) {
    if (path.empty()) {
        return "COM-Port " + std::to_string(port) + ": keine g\xFCltige Portnummer (ab 1)";
    }
    std::string reason;
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            reason = "nicht vorhanden";
            break;
        case ENXIO:
        case ENODEV:
            reason = "nicht vorhanden (kein Ger\xE4t an diesem Anschluss)";
            break;
        case EBUSY:
        case EWOULDBLOCK:
            reason =
                "belegt (ein anderes Programm hat es ge\xF6"
                "ffnet)";
            break;
        case EACCES:
        case EPERM:
            reason = "keine Berechtigung (Benutzer in der Gruppe des Ger\xE4ts, meist dialout?)";
            break;
        default:
            reason = std::strerror(error);
            break;
    }
    return "Ger\xE4t " + path + ": " + reason;
}

CSMSSerialPort::~CSMSSerialPort() { ClosePort(); }

void CSMSSerialPort::OpenPort(int port) {
    ClosePort();
    const std::string path = ComDevicePath(port);
    if (path.empty()) {
        throw CSMSException(kPortOpenErrorText, PortFailureDetail(path, port, 0));
    }
    // Non-blocking so that a modem without carrier cannot hold up the open.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw CSMSException(kPortOpenErrorText, PortFailureDetail(path, port, errno));
    }
    // One user of the port at a time: the lock binds every process (root too), TIOCEXCL keeps
    // out other programs that do not take the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        throw CSMSException(kPortOpenErrorText, PortFailureDetail(path, port, error));
    }
    ::ioctl(fd, TIOCEXCL);
    mFd = fd;

    // Reads return at once with what is there.
    termios tio{};
    if (::tcgetattr(mFd, &tio) != 0) throw CSMSException(kPortTimeoutErrorText);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(mFd, TCSANOW, &tio) != 0) throw CSMSException(kPortTimeoutErrorText);

    // Raw 19200 8N1; hardware flow control stays as the driver has it. Software flow control
    // goes off unless the settings ask for it: Linux leaves IXON on where the phones were used
    // to it off, and a single XOFF
    // byte in a modem's reply would then stall our next write. Failures here go unreported: a
    // phone that does not understand us shows up as a missing answer.
    const tcflag_t flowControl = tio.c_cflag & CRTSCTS;
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (gSoftwareFlowControl) tio.c_iflag |= IXON | IXOFF;
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD | flowControl;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    ::tcsetattr(mFd, TCSANOW, &tio);
    // A fresh port starts with empty buffers; leftovers of an earlier user are not ours.
    ::tcflush(mFd, TCIOFLUSH);
}

void CSMSSerialPort::ClosePort() {
    if (mFd < 0) return;
    // The exclusive flag outlives us while another descriptor holds the line; give it back.
    ::ioctl(mFd, TIOCNXCL);
    ::close(mFd);
    mFd = -1;
}

void CSMSSerialPort::WriteText(std::string_view text) {
    if (mFd < 0) return;
    std::uint32_t lastProgress = TickCountMs();
    while (!text.empty()) {
        ssize_t written = ::write(mFd, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
            lastProgress = TickCountMs();
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) return;
        if (TickCountMs() - lastProgress > kWriteStallMs) return;
        pollfd pfd{mFd, POLLOUT, 0};
        ::poll(&pfd, 1, static_cast<int>(kPollStepMs));
    }
}

bool CSMSSerialPort::AwaitReply(const char* expected, std::uint32_t timeoutMs,
                                std::int32_t bufferSize) {
    const std::size_t capacity = bufferSize > 1 ? static_cast<std::size_t>(bufferSize) - 1 : 0;
    std::vector<char> buffer(capacity + 1, '\0');
    const std::string_view wanted = expected != nullptr ? expected : "";
    std::size_t filled = 0;
    std::uint32_t mark = mClock.TickMs();
    for (;;) {
        if (mClock.TickMs() - mark > timeoutMs) return false;
        ssize_t count = 0;
        if (mFd >= 0 && filled < capacity) {
            count = ::read(mFd, buffer.data() + filled, capacity - filled);
            if (count < 0) count = 0;
        }
        if (count > 0) {
            mark = mClock.TickMs();
            for (std::size_t i = filled; i < filled + static_cast<std::size_t>(count); ++i) {
                if (buffer[i] == '\0') buffer[i] = ' ';  // a zero byte must not end the text
            }
            filled += static_cast<std::size_t>(count);
            buffer[filled] = '\0';
            if (std::string_view(buffer.data(), filled).find(wanted) != std::string_view::npos) {
                return true;
            }
        } else {
            mClock.Sleep(kPollStepMs);
        }
    }
}

bool CSMSSerialPort::ProbePhone(std::uint32_t timeoutMs) {
    WriteText("AT\r");
    if (!AwaitReply("OK", timeoutMs, 32)) throw CSMSException(kNoPhoneAnswerText);
    return true;
}

bool CSMSSerialPort::SubmitMessage(const CSMSMessage& message, std::uint32_t replyTimeoutMs,
                                   std::uint32_t finalTimeoutMs) {
    const std::string pdu = message.BuildSubmitPdu();
    if (pdu.empty()) return false;
    const int octets = SubmitOctetCount(pdu);

    // Each step runs whatever the phone answered before: a phone that missed a reply may still
    // take the message, and a wait never lasts longer than its time-out.
    WriteText("AT+CSMS=0\r");
    AwaitReply("OK", replyTimeoutMs, 32);
    WriteText("AT+CMGF=0\r");
    AwaitReply("OK", replyTimeoutMs, 32);
    WriteText("AT+CMGS=" + std::to_string(octets) + "\r");
    AwaitReply(">", replyTimeoutMs, 32);
    WriteText(pdu);
    WriteText("\x1A");
    return AwaitReply("OK", finalTimeoutMs, static_cast<std::int32_t>(pdu.size()) + 32);
}

namespace {

// A final result code on a line of its own ends an answer.
bool HoldsFinalResult(std::string_view answer) {
    for (std::size_t start = 0; start < answer.size();) {
        std::size_t end = answer.find_first_of("\r\n", start);
        if (end == std::string_view::npos) break;  // the last line is not complete yet
        const std::string_view line = answer.substr(start, end - start);
        if (line == "OK" || line == "ERROR" || line.rfind("+CME ERROR:", 0) == 0 ||
            line.rfind("+CMS ERROR:", 0) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string CSMSSerialPort::Exchange(std::string_view command, std::uint32_t timeoutMs) {
    WriteText(command);
    std::string answer;
    std::uint32_t mark = mClock.TickMs();
    char chunk[256];
    while (mFd >= 0 && mClock.TickMs() - mark <= timeoutMs) {
        const ssize_t count = ::read(mFd, chunk, sizeof chunk);
        if (count <= 0) {
            mClock.Sleep(kPollStepMs / 5);
            continue;
        }
        mark = mClock.TickMs();
        answer.append(chunk, static_cast<std::size_t>(count));
        if (HoldsFinalResult(answer)) break;
    }
    return answer;
}

}  // namespace pagora
