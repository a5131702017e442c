#include "modem/ModemPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "modem/ModemError.h"
#include "modem/SenderClock.h"

namespace pagora {

namespace {

constexpr std::uint32_t kPollStepMs = 100;
// Taking over a port: how long the line must be quiet before we speak, at most how long we wait
// for that, and the quiet after our OK that lets an answer right behind it pass.
constexpr std::uint32_t kQuietBeforeMs = 250;
constexpr std::uint32_t kQuietLimitMs = 1000;
constexpr std::uint32_t kQuietAfterMs = 100;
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

namespace {

constexpr std::uint32_t kBusyLookMs = 200;

// The open, locked descriptor; -1 with errno set (EBUSY when another program holds the port).
int TryOpenExclusive(const std::string& path) {
    // Non-blocking so that a modem without carrier cannot hold up the open.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // One user of the port at a time: the lock binds every process (root too), TIOCEXCL keeps
    // out other programs that do not take the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

ModemPort::~ModemPort() { ClosePort(); }

void ModemPort::OpenPort(int port) { OpenDevice(ComDevicePath(port), port); }

void ModemPort::OpenDevice(const std::string& path, int port, std::uint32_t busyWaitMs) {
    ClosePort();
    if (path.empty()) {
        throw ModemError(kPortOpenErrorText, PortFailureDetail(path, port, 0));
    }
    const std::uint32_t start = mClock.TickMs();
    int fd = -1;
    for (;;) {
        fd = TryOpenExclusive(path);
        const int error = errno;
        if (fd >= 0) break;
        if (error != EBUSY || mClock.TickMs() - start >= busyWaitMs) {
            throw ModemError(kPortOpenErrorText, PortFailureDetail(path, port, error));
        }
        mClock.Sleep(kBusyLookMs);
    }
    ::ioctl(fd, TIOCEXCL);
    mFd = fd;
    mLost = false;
    mPending.clear();

    // Reads return at once with what is there.
    termios tio{};
    if (::tcgetattr(mFd, &tio) != 0) throw ModemError(kPortTimeoutErrorText);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(mFd, TCSANOW, &tio) != 0) throw ModemError(kPortTimeoutErrorText);

    // Raw 19200 8N1; hardware flow control stays as the driver has it. Software flow control
    // goes off unless the settings ask for it: Linux leaves IXON on where the phones were used
    // to it off, and a single XOFF byte in a modem's reply would then stall our next write.
    // Failures here go unreported: a phone that does not understand us shows up as a missing
    // answer.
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

namespace {

// What a caller waits at most for the last bytes to leave, and for a port's close.
constexpr std::uint32_t kDrainLimitMs = 200;
constexpr std::chrono::milliseconds kCloseLimit{500};

// A tty's close waits until its output has drained, up to the driver's closing wait (30 s on
// USB serial ports): a hung modem that takes no more bytes holds it that long. The last bytes
// (an Escape that leaves the prompt) get a moment to leave; what is still queued then is stuck
// and dropped. What blocks all the same (bytes already with the USB driver) finishes on a
// thread of its own, and the caller goes on after kCloseLimit. The port's lock goes with the
// close, so the next open finds the port busy until then.
void CloseBounded(int fd) {
    int queued = 0;
    for (std::uint32_t waited = 0;
         ::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && waited < kDrainLimitMs;
         waited += 20) {
        ::poll(nullptr, 0, 20);
    }
    if (queued > 0) ::tcflush(fd, TCOFLUSH);
    struct Closing {
        std::mutex mutex;
        std::condition_variable done;
        bool closed = false;
    };
    auto closing = std::make_shared<Closing>();
    try {
        std::thread([fd, closing] {
            ::close(fd);
            std::lock_guard lock(closing->mutex);
            closing->closed = true;
            closing->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        ::close(fd);  // no thread to be had: wait for it here
        return;
    }
    std::unique_lock lock(closing->mutex);
    closing->done.wait_for(lock, kCloseLimit, [&closing] { return closing->closed; });
}

}  // namespace

void ModemPort::ClosePort() {
    if (mFd < 0) return;
    // The exclusive flag outlives us while another descriptor holds the line; give it back.
    ::ioctl(mFd, TIOCNXCL);
    CloseBounded(mFd);
    mFd = -1;
    mPending.clear();
}

namespace {

// Errors that mean the device itself is gone, not a passing condition of the line.
bool DeviceGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

}  // namespace

void ModemPort::WriteText(std::string_view text) {
    if (mFd < 0 || mLost) return;
    std::uint32_t lastProgress = TickCountMs();
    while (!text.empty()) {
        ssize_t written = ::write(mFd, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
            lastProgress = TickCountMs();
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && DeviceGone(errno)) {
            mLost = true;
            return;
        }
        if (written < 0 && errno != EAGAIN) return;
        if (TickCountMs() - lastProgress > kWriteStallMs) return;
        pollfd pfd{mFd, POLLOUT, 0};
        ::poll(&pfd, 1, static_cast<int>(kPollStepMs));
    }
}

bool ModemPort::Expired(std::uint32_t start, std::uint32_t timeoutMs) {
    return mClock.TickMs() - start >= timeoutMs;
}

bool ModemPort::Fill(std::uint32_t waitMs) {
    if (mFd < 0 || mLost) return false;
    char chunk[256];
    ssize_t count = ::read(mFd, chunk, sizeof chunk);
    if (count == 0 || (count < 0 && errno == EAGAIN)) {
        mClock.WaitReadable(mFd, waitMs);
        count = ::read(mFd, chunk, sizeof chunk);
    }
    if (count < 0) {
        if (DeviceGone(errno)) mLost = true;
        return false;
    }
    for (ssize_t i = 0; i < count; ++i) {
        // A zero byte must not end a text; an endless line is cut, not kept.
        const char byte = chunk[i] == '\0' ? ' ' : chunk[i];
        const std::size_t lineStart = mPending.find_last_of("\r\n");
        const std::size_t lineLength =
            lineStart == std::string::npos ? mPending.size() : mPending.size() - lineStart - 1;
        if (byte != '\r' && byte != '\n' && lineLength >= kMaxLineBytes) continue;
        mPending += byte;
    }
    // Lines nobody asked for (a talking port) are dropped from the front.
    if (mPending.size() > kMaxAnswerBytes) {
        NoteNotices(std::string_view(mPending).substr(0, mPending.size() - kMaxAnswerBytes));
        mPending.erase(0, mPending.size() - kMaxAnswerBytes);
    }
    return count > 0;
}

bool ModemPort::NextLine(std::string& line, std::uint32_t start, std::uint32_t timeoutMs) {
    for (;;) {
        for (std::size_t end = mPending.find_first_of("\r\n"); end != std::string::npos;
             end = mPending.find_first_of("\r\n")) {
            line = mPending.substr(0, end);
            mPending.erase(0, end + 1);
            NoteNotices(line);
            if (!line.empty()) return true;
        }
        if (mLost || mFd < 0 || Expired(start, timeoutMs)) return false;
        Fill(timeoutMs - (mClock.TickMs() - start));
    }
}

void ModemPort::NoteNotices(std::string_view bytes) {
    if (bytes.find("+CMTI:") != std::string_view::npos ||
        bytes.find("+CMS ERROR: 322") != std::string_view::npos) {
        mNewSmsNotice = true;
    }
}

bool ModemPort::TakeNewSmsNotice() {
    // Lines that came behind the last answer wait here, and no wait on the port wakes for them.
    NoteNotices(mPending);
    const bool notice = mNewSmsNotice;
    mNewSmsNotice = false;
    return notice;
}

void ModemPort::ReadWaiting() {
    // A port that keeps talking cannot hold the caller.
    for (int rounds = 0; rounds < 64 && Fill(0); ++rounds) {
    }
    // A line still on its way stays for the next look.
    const std::size_t end = mPending.find_last_of("\r\n");
    if (end == std::string::npos) return;
    NoteNotices(std::string_view(mPending).substr(0, end));
    mPending.erase(0, end + 1);
}

void ModemPort::Discard() {
    NoteNotices(mPending);
    mPending.clear();
    if (mFd < 0) return;
    char sink[256];
    for (int rounds = 0; rounds < 64; ++rounds) {
        const ssize_t count = ::read(mFd, sink, sizeof sink);
        if (count > 0) {
            NoteNotices(std::string_view(sink, static_cast<std::size_t>(count)));
            continue;
        }
        if (count < 0 && DeviceGone(errno)) mLost = true;
        return;
    }
}

bool ModemPort::AwaitReply(const char* expected, std::uint32_t timeoutMs, std::int32_t bufferSize) {
    const std::size_t capacity = bufferSize > 1 ? static_cast<std::size_t>(bufferSize) - 1 : 0;
    std::vector<char> buffer(capacity + 1, '\0');
    const std::string_view wanted = expected != nullptr ? expected : "";
    std::size_t filled = 0;
    // The time-out counts from the call: a port that keeps talking cannot hold us longer.
    const std::uint32_t start = mClock.TickMs();
    for (;;) {
        if (Expired(start, timeoutMs) && timeoutMs > 0) return false;
        ssize_t count = 0;
        if (mFd >= 0 && filled < capacity) {
            count = ::read(mFd, buffer.data() + filled, capacity - filled);
            if (count < 0) count = 0;
        }
        if (count > 0) {
            for (std::size_t i = filled; i < filled + static_cast<std::size_t>(count); ++i) {
                if (buffer[i] == '\0') buffer[i] = ' ';  // a zero byte must not end the text
            }
            filled += static_cast<std::size_t>(count);
            buffer[filled] = '\0';
            if (std::string_view(buffer.data(), filled).find(wanted) != std::string_view::npos) {
                return true;
            }
        } else {
            if (timeoutMs == 0) return false;
            mClock.Sleep(kPollStepMs);
        }
    }
}

namespace {

bool IsError(std::string_view line) {
    return line == "ERROR" || line.rfind("+CME ERROR:", 0) == 0 ||
           line.rfind("+CMS ERROR:", 0) == 0;
}

bool IsFinal(std::string_view line) { return line == "OK" || IsError(line); }

std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    return line;
}

}  // namespace

bool ModemPort::TakeOver(std::uint32_t timeoutMs) {
    // A port needs a moment after it opens before it listens, and an answer still on its way
    // to the last owner comes now: wait for a quiet moment, but a port that keeps talking
    // cannot hold us.
    std::uint32_t start = mClock.TickMs();
    std::uint32_t lastByte = start;
    bool heard = false;
    while (!mLost && mFd >= 0 && !Expired(start, kQuietLimitMs) &&
           !Expired(lastByte, kQuietBeforeMs)) {
        if (Fill(kQuietBeforeMs - (mClock.TickMs() - lastByte))) {
            lastByte = mClock.TickMs();
            heard = true;
        }
        NoteNotices(mPending);
        mPending.clear();
    }
    // Escape leaves a prompt; a phone still busy with a command of the last owner cuts it short
    // (or answers it first). Everything up to our OK, and what follows at once, is not ours.
    WriteText("\x1B");
    WriteText("AT\r");
    start = mClock.TickMs();
    std::optional<std::uint32_t> okAt;
    for (;;) {
        if (Expired(start, timeoutMs) || (okAt && Expired(*okAt, kQuietAfterMs))) break;
        const std::uint32_t wait = okAt ? kQuietAfterMs - (mClock.TickMs() - *okAt)
                                        : timeoutMs - (mClock.TickMs() - start);
        std::string line;
        if (!NextLine(line, mClock.TickMs(), wait)) {
            if (mLost || mFd < 0) break;
            continue;
        }
        heard = true;
        const std::string_view text = Trimmed(line);
        // A second answer right behind ours (Escape's own OK): wait past it too.
        if (text == "OK" || (okAt && IsError(text))) okAt = mClock.TickMs();
    }
    NoteNotices(mPending);
    mPending.clear();
    return heard;
}

bool ModemPort::ProbePhone(std::uint32_t timeoutMs) {
    Discard();
    WriteText("AT\r");
    const std::uint32_t start = mClock.TickMs();
    for (std::string line; NextLine(line, start, timeoutMs);) {
        if (Trimmed(line) == "OK") return true;
    }
    throw ModemError(kNoPhoneAnswerText);
}

std::string ModemPort::Exchange(std::string_view command, std::uint32_t timeoutMs) {
    Discard();
    WriteText(command);
    std::string answer;
    const std::uint32_t start = mClock.TickMs();
    for (std::string line; NextLine(line, start, timeoutMs);) {
        if (answer.size() + line.size() + 2 > kMaxAnswerBytes) answer.clear();
        answer += line;
        answer += "\r\n";
        if (IsFinal(Trimmed(line))) break;
    }
    return answer;
}

std::string ModemPort::ExchangeLines(std::string_view command, std::uint32_t timeoutMs,
                                     const std::function<void(const std::string&)>& line) {
    Discard();
    WriteText(command);
    const std::uint32_t start = mClock.TickMs();
    for (std::string text; NextLine(text, start, timeoutMs);) {
        if (IsFinal(Trimmed(text))) return std::string(Trimmed(text));
        line(text);
    }
    return {};
}

bool ModemPort::PrepareSession(std::uint32_t timeoutMs) {
    // The phase 2 service and the kept link are wishes: phones that refuse them still send.
    Exchange("AT+CSMS=0\r", timeoutMs);
    const std::string pduMode = Exchange("AT+CMGF=0\r", timeoutMs);
    Exchange("AT+CMMS=2\r", timeoutMs);
    return pduMode.find("\r\nOK\r\n") != std::string::npos || pduMode.rfind("OK\r\n", 0) == 0;
}

SubmitResult ModemPort::SendMessage(const SmsMessage& message, std::uint32_t replyTimeoutMs,
                                    std::uint32_t finalTimeoutMs) {
    SubmitResult result;
    const std::string pdu = message.BuildSubmitPdu();
    if (pdu.empty()) {
        result.outcome = SubmitOutcome::Unencodable;
        return result;
    }
    const auto lost = [&result] {
        result.outcome = SubmitOutcome::PortLost;
        result.detail = "Verbindung zum Ger\xE4t verloren";
        return result;
    };
    Discard();
    WriteText("AT+CMGS=" + std::to_string(SubmitOctetCount(pdu)) + "\r");

    // The prompt "> " ends no line: look for it in what has arrived so far.
    std::uint32_t start = mClock.TickMs();
    for (;;) {
        const std::size_t prompt = mPending.find('>');
        if (prompt != std::string::npos) {
            mPending.erase(0, prompt + 1);
            break;
        }
        const std::size_t end = mPending.find_first_of("\r\n");
        if (end != std::string::npos) {
            const std::string line(Trimmed(std::string_view(mPending).substr(0, end)));
            mPending.erase(0, end + 1);
            if (IsError(line)) {
                // A prompt may still follow (a late error of an earlier command): Escape
                // leaves it, so that the phone hears the next command.
                WriteText("\x1B");
                result.outcome = SubmitOutcome::Refused;
                result.detail = line;
                return result;
            }
            continue;
        }
        if (mLost) return lost();
        if (Expired(start, replyTimeoutMs)) {
            WriteText("\x1B");  // leaves the phone's PDU prompt, so the next command is heard
            result.detail = "keine Eingabeaufforderung auf AT+CMGS";
            return result;
        }
        Fill(replyTimeoutMs - (mClock.TickMs() - start));
    }

    WriteText(pdu);
    WriteText("\x1A");
    result.pduWritten = true;
    start = mClock.TickMs();
    for (std::string line; NextLine(line, start, finalTimeoutMs);) {
        const std::string_view text = Trimmed(line);
        if (text.rfind("+CMGS:", 0) == 0) {
            result.reference = std::string(Trimmed(text.substr(6)));
        } else if (text == "OK") {
            if (!result.reference.empty()) {
                result.outcome = SubmitOutcome::Confirmed;
                return result;
            }
            result.outcome = SubmitOutcome::Refused;
            result.detail = "OK ohne Nachrichtenreferenz";
            return result;
        } else if (IsError(text)) {
            result.outcome = SubmitOutcome::Refused;
            result.detail = std::string(text);
            return result;
        }
        // Anything else is the echoed PDU or an unsolicited line (+CMTI, +CREG, ...).
    }
    if (mLost) return lost();
    result.detail =
        result.reference.empty() ? "keine Best\xE4tigung (+CMGS) vom Netz" : "kein OK nach +CMGS";
    return result;
}

bool ModemPort::SubmitMessage(const SmsMessage& message, std::uint32_t replyTimeoutMs,
                              std::uint32_t finalTimeoutMs) {
    if (message.BuildSubmitPdu().empty()) return false;
    PrepareSession(replyTimeoutMs);
    return SendMessage(message, replyTimeoutMs, finalTimeoutMs).outcome == SubmitOutcome::Confirmed;
}

}  // namespace pagora
