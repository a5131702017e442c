/*
 * Plays a phone with an AT command set on a pseudo-terminal, whose slave path the sender opens
 * like a serial port. A thread of its own runs the loop in Run: bytes read from the master pass
 * through Take and HandleByte, which build command lines or message PDUs, and answers leave
 * through Reply. Messages given to Inject wait in mNetwork until that thread moves them into
 * mStore. Options, records and stores are shared with the test's threads under mMutex, which must
 * be released before Reply, since Write takes it again. The state of the parser and of late
 * answers belongs to the phone's thread and is used without the lock.
 */
#include "tests/support/FakePhone.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace pagora::test {

namespace {

// Must follow the failed call directly, since the text comes from errno.
void ThrowErrno(const char* what) {
    throw std::runtime_error(std::string("fake phone: ") + what + ": " + std::strerror(errno));
}

// The master does not block, so a full terminal buffer gives EAGAIN and is tried again every
// millisecond. Setting `stop` ends that, so the thread can be joined even if nobody reads the
// other side.
void WriteAll(int fd, const char* data, size_t size, const std::atomic<bool>& stop) {
    while (size > 0 && !stop) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                ::usleep(1000);
                continue;
            }
            return;  // the far side is gone; a phone does not care
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

}  // namespace

FakePhone::FakePhone(FakePhoneOptions options)
    : mOptions(options), mNextReference(options.messageReference) {
    mMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mMaster < 0) ThrowErrno("posix_openpt");
    if (::grantpt(mMaster) != 0 || ::unlockpt(mMaster) != 0) ThrowErrno("unlockpt");
    char name[128] = {};
    if (::ptsname_r(mMaster, name, sizeof name) != 0) ThrowErrno("ptsname_r");
    mSlavePath = name;
    ::fcntl(mMaster, F_SETFL, ::fcntl(mMaster, F_GETFL) | O_NONBLOCK);

    // Holding one slave descriptor keeps the master readable while the sender has the port
    // closed (otherwise every read gives EIO), and raw mode stops the line discipline from
    // echoing our own replies back to us or turning CR into LF.
    mSlaveKeeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mSlaveKeeper < 0) ThrowErrno("open slave");
    termios tio{};
    if (::tcgetattr(mSlaveKeeper, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(mSlaveKeeper, TCSANOW, &tio);
    }
    // Two pipes let other threads interrupt poll(): the first tells the thread to end, the second
    // that Inject has queued a message. Being non-blocking, a full pipe never holds up the writer,
    // and Run can read until nothing is left.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) ThrowErrno("pipe2");
    mWakeRead = wake[0];
    mWakeWrite = wake[1];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) ThrowErrno("pipe2");
    mNetworkRead = wake[0];
    mNetworkWrite = wake[1];
    // Started last, because Run uses all the descriptors opened above.
    mThread = std::thread([this] { Run(); });
}

// Also works after Disappear: the thread is then joined already and CloseAll finds its descriptors
// at -1. The byte ends a poll() that could otherwise sleep on, and the pipes are closed only after
// the join because the thread polls them.
FakePhone::~FakePhone() {
    mStop = true;
    if (mWakeWrite >= 0) {
        char byte = 0;
        [[maybe_unused]] ssize_t ignored = ::write(mWakeWrite, &byte, 1);
    }
    if (mThread.joinable()) mThread.join();
    CloseAll();
    if (mWakeRead >= 0) ::close(mWakeRead);
    if (mWakeWrite >= 0) ::close(mWakeWrite);
    if (mNetworkRead >= 0) ::close(mNetworkRead);
    if (mNetworkWrite >= 0) ::close(mNetworkWrite);
}

// Call it only after the thread has ended, since Run uses mMaster without the lock. The -1 makes a
// second call harmless, also after a vanishing phone has closed the master itself.
void FakePhone::CloseAll() {
    std::lock_guard lock(mMutex);
    if (mSlaveKeeper >= 0) ::close(mSlaveKeeper);
    if (mMaster >= 0) ::close(mMaster);
    mSlaveKeeper = -1;
    mMaster = -1;
}

void FakePhone::Disappear() {
    mStop = true;
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(mWakeWrite, &byte, 1);
    // Joining before closing keeps the thread from reading a descriptor number that something else
    // has meanwhile been given. The pipes stay open until the destructor, so Inject can still be
    // called.
    if (mThread.joinable()) mThread.join();
    CloseAll();
    mSlavePath.clear();
}

std::string FakePhone::Received() const {
    std::lock_guard lock(mMutex);
    return mReceived;
}

int FakePhone::ReceivedCount(const std::string& text) const {
    std::lock_guard lock(mMutex);
    int count = 0;
    // Moves on by one character, so overlapping matches count: "AA" is found twice in "AAA". An
    // empty text counts as 0.
    for (std::size_t at = mReceived.find(text); at != std::string::npos && !text.empty();
         at = mReceived.find(text, at + 1)) {
        ++count;
    }
    return count;
}

std::vector<std::string> FakePhone::Pdus() const {
    std::lock_guard lock(mMutex);
    return mPdus;
}

// Searches everything received since the start, so text that came before the call succeeds at
// once.
bool FakePhone::WaitForReceived(const std::string& text, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mMutex);
    return mReceivedChanged.wait_for(lock, timeout,
                                     [&] { return mReceived.find(text) != std::string::npos; });
}

void FakePhone::SetEcho(bool echo) {
    std::lock_guard lock(mMutex);
    mOptions.echo = echo;
}

void FakePhone::SetReply(PhoneReply reply) {
    std::lock_guard lock(mMutex);
    mOptions.reply = reply;
}

void FakePhone::SetTrickleDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mMutex);
    mOptions.trickleDelay = delay;
}

// The listener runs on the phone's thread without mMutex, after the PDU is recorded and before it
// is answered, so it may call the phone's other methods. A SetReply made in it counts only from
// the next command or message, since the reply has been chosen by then; SetDead still silences
// this one.
void FakePhone::SetPduListener(std::function<void(const std::string&)> listener) {
    std::lock_guard lock(mMutex);
    mPduListener = std::move(listener);
}

// A dead phone answers neither commands nor messages, but it still records what arrives, and still
// echoes if echo is on.
void FakePhone::SetDead(bool dead) {
    std::lock_guard lock(mMutex);
    mDead = dead;
}

// Sends a line nobody asked for, which can fall between a command and its late answer, as
// mDeferring is set only while an answer is being composed.
void FakePhone::Chatter() {
    std::chrono::milliseconds every;
    {
        std::lock_guard lock(mMutex);
        every = mOptions.chatterEvery;
    }
    if (every.count() <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < mNextChatter) return;
    // Counted from now, so turns missed while the thread was busy are not made up for.
    mNextChatter = now + every;
    Reply("\r\n$GPGSA,A,1,,,,,,,,,,,,,99.9,99.9,99.9*09\r\n");
}

void FakePhone::Run() {
    while (!mStop) {
        Chatter();
        FlushLate(false);
        DeliverFromNetwork();
        // Chatter has no descriptor to wake poll(), so its schedule needs the shorter wait.
        int waitMs = mOptions.chatterEvery.count() > 0 ? 20 : 200;
        if (mLatePending) {
            // The cast cuts off fractions: 4.6 ms left becomes 4, and the 1 added makes it 5, so
            // poll() does not return just before the answer is due. An overdue answer still gives
            // at least 1 ms.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                mLateDue - std::chrono::steady_clock::now());
            waitMs = std::clamp(static_cast<int>(left.count()) + 1, 1, waitMs);
        }
        pollfd fds[3] = {{mMaster, POLLIN, 0}, {mWakeRead, POLLIN, 0}, {mNetworkRead, POLLIN, 0}};
        int ready = ::poll(fds, 3, waitMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A byte here means stop, so it is not even read.
        if (fds[1].revents != 0) return;
        if (fds[2].revents != 0) {
            // An SMS from the network: taken at the top of the loop.
            char sink[64];
            // Emptied completely, or poll() would return at once again. Several injected messages
            // may share one waking, as DeliverFromNetwork takes as many as fit.
            while (::read(mNetworkRead, sink, sizeof sink) > 0) {
            }
            // If the sender has written too, its bytes are read in this same turn.
            if ((fds[0].revents & POLLIN) == 0) continue;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            if (fds[0].revents != 0) ::usleep(10000);  // hang-up without data: do not spin
            continue;
        }
        char buffer[256];
        ssize_t count = ::read(mMaster, buffer, sizeof buffer);
        if (count <= 0) {
            // A master gives EIO while no slave is open. That, an empty read and an interrupted
            // one are tried again after 10 ms; other errors end the thread.
            if (count < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) return;
            ::usleep(10000);
            continue;
        }
        Take(buffer, static_cast<std::size_t>(count));
        if (mVanishing) {
            // As if pulled from the USB bus: the line is gone for its user too. The spare slave
            // stays open until the end so that no other test's pseudo-terminal takes the number
            // while the sender still tries the old path.
            std::lock_guard lock(mMutex);
            ::close(mMaster);
            // Keeps CloseAll from closing the number again when it may already belong to another
            // descriptor.
            mMaster = -1;
            return;
        }
    }
}

// While a late answer is pending, input either cuts the wait short or is held back, depending on
// lateHoldsInput. With nothing pending, each byte goes straight to HandleByte.
void FakePhone::Take(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && !mVanishing; ++i) {
        if (mLatePending) {
            bool cut;
            {
                std::lock_guard lock(mMutex);
                cut = !mOptions.lateHoldsInput;
                // Counts once for each wait cut short, since FlushLate(true) then ends it; a byte
                // of any value does this.
                if (cut) ++mAborted;
            }
            if (cut) FlushLate(true);
        }
        // Looked at afresh, since replaying held bytes in FlushLate can begin another late answer.
        if (!mLatePending) {
            HandleByte(bytes[i]);
            continue;
        }
        {
            std::lock_guard lock(mMutex);
            // Held bytes are recorded on arrival, so the test sees them at once; FlushLate later
            // replays them as already recorded to keep them from appearing twice.
            mReceived += bytes[i];
        }
        mReceivedChanged.notify_all();
        mHeld += bytes[i];
    }
}

// Sends the late answer when it is due, or at once if `now` is set, and then handles the held
// input as if it had just arrived.
void FakePhone::FlushLate(bool now) {
    if (!mLatePending || (!now && std::chrono::steady_clock::now() < mLateDue)) return;
    mLatePending = false;
    std::string answer;
    answer.swap(mLateAnswer);
    Reply(answer);
    std::string held;
    held.swap(mHeld);
    for (std::size_t i = 0; i < held.size() && !mVanishing; ++i) {
        // With "AT\\rAT+CSQ\\r" held and the first command late again, the loop stops at i = 3 and
        // puts "AT+CSQ\\r" back.
        if (mLatePending) {
            mHeld = held.substr(i);  // the next command is late too: the rest waits again
            return;
        }
        HandleByte(held[i], true);
    }
}

// Replaces what is left of an earlier count instead of adding to it.
void FakePhone::SetLateAnswers(int count, std::chrono::milliseconds delay, bool holdsInput) {
    std::lock_guard lock(mMutex);
    mOptions.lateAnswers = count;
    mOptions.lateAnswerDelay = delay;
    mOptions.lateHoldsInput = holdsInput;
}

int FakePhone::AbortedCommands() const {
    std::lock_guard lock(mMutex);
    return mAborted;
}

// mInPdu decides whether a byte belongs to a message or to a command line. `recorded` is true for
// held bytes that Take has already added to mReceived.
void FakePhone::HandleByte(char byte, bool recorded) {
    bool echo;
    {
        std::lock_guard lock(mMutex);
        if (!recorded) mReceived += byte;
        echo = mOptions.echo;
    }
    if (!recorded) mReceivedChanged.notify_all();
    if (echo) Reply(std::string(1, byte));

    if (mInPdu) {
        // Ctrl-Z ends the message. What is needed from the shared state is copied under the lock,
        // so that the listener, the sleep and the replies run without it.
        if (byte == 0x1A) {
            mInPdu = false;
            std::function<void(const std::string&)> listener;
            PhoneReply reply;
            {
                std::lock_guard lock(mMutex);
                mPdus.push_back(mPdu);
                listener = mPduListener;
                reply = mOptions.reply;
            }
            if (listener) listener(mPdu);
            std::chrono::milliseconds networkDelay;
            bool indication;
            {
                std::lock_guard lock(mMutex);
                networkDelay = mOptions.networkDelay;
                indication = mOptions.indicationBeforeOk;
                if (mDead) reply = PhoneReply::Silent;
            }
            // The phone is busy with the network meanwhile; what arrives waits in the line.
            if (networkDelay.count() > 0 && reply != PhoneReply::Silent) {
                // The whole thread sleeps, so joining it waits until this delay is over.
                std::this_thread::sleep_for(networkDelay);
            }
            bool refused = false;
            int refuseCode = 0;
            {
                std::lock_guard lock(mMutex);
                // mRefused counts up to refuseSubmissions: with 2, the first two messages are
                // refused and the third is accepted. With refuseAtPrompt the same counter is used
                // in AnswerCommand instead.
                if (reply == PhoneReply::Ok && !mOptions.refuseAtPrompt &&
                    mRefused < mOptions.refuseSubmissions) {
                    ++mRefused;
                    refused = true;
                    refuseCode = mOptions.refuseCode;
                }
            }
            // Silent matches none of these branches: the message has been recorded but gets no
            // answer.
            if (refused) {
                Reply("\r\n+CMS ERROR: " + std::to_string(refuseCode) + "\r\n");
            } else if (reply == PhoneReply::Ok) {
                // Stored before the reply but announced after the OK, so the sender sees the end
                // of its own command first. -1 means that nothing came back to this phone.
                const int arrived = DeliverToSelf(mPdu);
                Reply("\r\n+CMGS: " + std::to_string(mNextReference++) + "\r\n" +
                      (indication ? "\r\n+CMTI: \"SM\",3\r\n" : "") + "\r\nOK\r\n");
                if (arrived >= 0) Reply("\r\n+CMTI: \"SM\"," + std::to_string(arrived) + "\r\n");
            } else if (reply == PhoneReply::Error) {
                Reply("\r\nERROR\r\n");
            } else if (reply == PhoneReply::CmsError) {
                Reply("\r\n+CMS ERROR: 500\r\n");
            }
            mPdu.clear();
            // Counts messages whatever their reply was. The answer has already been written by
            // now; Run closes the line once Take returns.
            if (mOptions.vanishAfterPdus > 0 && ++mPdusAnswered >= mOptions.vanishAfterPdus) {
                mVanishing = true;
            }
        } else if (byte == 0x1B) {
            mInPdu = false;  // Escape abandons the message, as on a real phone
            mPdu.clear();
            Reply("\r\nOK\r\n");
        } else if (byte != '\r' && byte != '\n') {
            mPdu += byte;
        }
        return;
    }
    if (byte == 0x1B) {
        mLine.clear();  // Escape outside a message drops the command begun, as phones do
    } else if (byte == '\r') {
        std::string command;
        // The swap empties mLine for the next command. Since '\\n' is skipped, lines ended by CR
        // and by CR LF both give one command.
        command.swap(mLine);
        HandleCommand(command);
    } else if (byte != '\n') {
        mLine += byte;
    }
}

// Decides whether the answer comes at once or late, and leaves the answer itself to AnswerCommand.
// An empty line gets none.
void FakePhone::HandleCommand(const std::string& command) {
    if (command.empty()) return;
    std::chrono::milliseconds delay{0};
    bool late = false;
    {
        std::lock_guard lock(mMutex);
        std::string upper;
        for (char c : command) {
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // The counted late answers are used up first; only then does lateCommand apply. That is
        // compared with the start of the capitalised command, so it has to be written in capitals.
        if (mOptions.lateAnswers > 0) {
            --mOptions.lateAnswers;
            late = true;
            delay = mOptions.lateAnswerDelay;
        } else if (!mOptions.lateCommand.empty() && mOptions.lateBy.count() > 0 &&
                   upper.rfind(mOptions.lateCommand, 0) == 0) {
            late = true;
            delay = mOptions.lateBy;
        }
    }
    if (!late) return AnswerCommand(command);
    // The command takes effect at once and only its text is kept back: a late AT+CMGS has already
    // switched to message input before its prompt goes out.
    mDeferring = true;
    AnswerCommand(command);
    mDeferring = false;
    // A silent phone produced no text, so there is nothing to wait for and input is not held.
    if (mLateAnswer.empty()) return;
    mLatePending = true;
    mLateDue = std::chrono::steady_clock::now() + delay;
}

// The general reply mode comes first, so with Error, CmsError or Silent no command changes
// anything. Otherwise the command is tried as a submission, a status query, a store command and a
// plain setting, in that order, and ends in ERROR if none fits.
void FakePhone::AnswerCommand(const std::string& command) {
    PhoneReply reply;
    {
        std::lock_guard lock(mMutex);
        reply = mDead ? PhoneReply::Silent : mOptions.reply;
    }
    if (reply == PhoneReply::Silent) return;
    if (reply == PhoneReply::Error) return Reply("\r\nERROR\r\n");
    if (reply == PhoneReply::CmsError) return Reply("\r\n+CMS ERROR: 500\r\n");

    std::string upper;
    for (char c : command) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.rfind("AT+CMGS=", 0) == 0) {
        char* end = nullptr;
        // The number starts after the 8 characters of "AT+CMGS=". "AT+CMGS=23" gives the prompt,
        // while an empty number, "23x", 0 or 256 give error 304. Only the range is checked: the
        // message ends at Ctrl-Z, not at this length.
        long length = std::strtol(upper.c_str() + 8, &end, 10);
        if (end != upper.c_str() + 8 && *end == '\0' && length > 0 && length <= 255) {
            // A SIM that waits for its PIN or PUK sends nothing: the phone says which.
            bool wantsPuk;
            bool wantsPin;
            {
                std::lock_guard lock(mMutex);
                // The PUK comes before the PIN: once the attempts are used up, the right PIN no
                // longer helps. An empty simPin means a SIM that asks for none.
                wantsPuk = mOptions.simWantsPuk || mPinAttemptsLeft <= 0;
                wantsPin = !wantsPuk && !mOptions.simPin.empty() && !mSimUnlocked;
            }
            if (wantsPuk) return Reply("\r\n+CMS ERROR: 316\r\n");
            if (wantsPin) return Reply("\r\n+CMS ERROR: 311\r\n");
            int refuseCode = 0;
            {
                std::lock_guard lock(mMutex);
                if (mOptions.refuseAtPrompt && mRefused < mOptions.refuseSubmissions) {
                    ++mRefused;
                    refuseCode = mOptions.refuseCode;
                }
            }
            // 0 stands for "not refused" here, so a refusal at the prompt needs a refuseCode other
            // than 0.
            if (refuseCode != 0) {
                return Reply("\r\n+CMS ERROR: " + std::to_string(refuseCode) + "\r\n");
            }
            mInPdu = true;
            mPdu.clear();
            return Reply("\r\n> ");
        }
        return Reply("\r\n+CMS ERROR: 304\r\n");
    }
    if (HandleStatusCommand(command, upper)) return;
    if (HandleStoreCommand(upper)) return;
    // Accepted without effect; ATE0 and ATE1 too leave the echo as SetEcho or the options set it.
    if (upper == "AT" || upper == "AT+CSMS=0" || upper == "AT+CMGF=0" || upper == "ATE0" ||
        upper == "ATE1" || upper == "AT+CMMS=2") {
        return Reply("\r\nOK\r\n");
    }
    Reply("\r\nERROR\r\n");
}

// Answers queries about the SIM and the network, and returns false for a command that is not one
// of them. It works on a copy of the options, so it can reply without holding the lock.
bool FakePhone::HandleStatusCommand(const std::string& command, const std::string& upper) {
    FakePhoneOptions options;
    {
        std::lock_guard lock(mMutex);
        options = mOptions;
    }
    const bool wantsPuk = options.simWantsPuk || mPinAttemptsLeft <= 0;
    const bool wantsPin = !wantsPuk && !options.simPin.empty() && !mSimUnlocked;
    if (upper == "AT+CPIN?") {
        const char* state = wantsPuk ? "SIM PUK" : wantsPin ? "SIM PIN" : "READY";
        Reply(std::string("\r\n+CPIN: ") + state + "\r\n\r\nOK\r\n");
        return true;
    }
    if (upper.rfind("AT+CPIN=", 0) == 0) {
        // Taken from the command as it was sent, not from its capitalised form, so that the PIN is
        // compared unchanged. The quotes around it are optional, and the size check keeps a lone
        // quote from counting as a pair.
        std::string pin = command.substr(8);
        if (pin.size() >= 2 && pin.front() == '"' && pin.back() == '"') {
            pin = pin.substr(1, pin.size() - 2);
        }
        // Covers a SIM without PIN, one already unlocked and one that wants its PUK.
        if (!wantsPin) {
            Reply("\r\n+CME ERROR: 3\r\n");  // operation not allowed
        } else if (pin == options.simPin) {
            mSimUnlocked = true;
            Reply("\r\nOK\r\n");
        } else {
            // When this reaches 0, the next AT+CPIN? reports SIM PUK.
            --mPinAttemptsLeft;
            Reply("\r\n+CME ERROR: 16\r\n");  // incorrect password
        }
        return true;
    }
    if (upper == "AT+CREG?") {
        Reply("\r\n+CREG: 0," + std::to_string(options.registration) + "\r\n\r\nOK\r\n");
        return true;
    }
    if (upper == "AT+COPS?") {
        // Without an operator name only the mode is given, as by a phone that is on no network.
        Reply(options.operatorName.empty()
                  ? std::string("\r\n+COPS: 0\r\n\r\nOK\r\n")
                  : "\r\n+COPS: 0,0,\"" + options.operatorName + "\",7\r\n\r\nOK\r\n");
        return true;
    }
    if (upper == "AT+CSQ") {
        Reply("\r\n+CSQ: " + std::to_string(options.signalQuality) + ",99\r\n\r\nOK\r\n");
        return true;
    }
    if (upper == "AT+CSCA?") {
        // 145 marks an international number, written with a plus, and 129 one of unknown type.
        const char* type = options.serviceCentre.rfind('+', 0) == 0 ? "145" : "129";
        Reply("\r\n+CSCA: \"" + options.serviceCentre + "\"," + type + "\r\n\r\nOK\r\n");
        return true;
    }
    return false;
}

namespace {

// The digits of a number as an address field holds them: swapped pairs, F for an odd one.
std::string SwappedDigits(const std::string& digits) {
    // "12345" becomes "2143F5".
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out += i + 1 < digits.size() ? digits[i + 1] : 'F';
        out += digits[i];
    }
    return out;
}

std::string DigitsOf(const std::string& number) {
    std::string digits;
    for (char c : number) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

// 11 becomes "0B"; only the low eight bits are used.
std::string HexOctet(std::size_t value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {kHex[(value >> 4) & 0x0F], kHex[value & 0x0F]};
}

}  // namespace

// Turns a submitted message addressed to the phone's own number into a received one and stores it.
// Returns its index in the store, or -1 when it goes elsewhere, when no own number is set or when
// deliverOwn is off.
int FakePhone::DeliverToSelf(const std::string& submitPdu) {
    std::string own;
    std::string from;
    bool deliver;
    {
        std::lock_guard lock(mMutex);
        own = DigitsOf(mOptions.ownNumber);
        from = DigitsOf(mOptions.ownArrivesFrom);
        deliver = mOptions.deliverOwn;
    }
    if (from.empty()) from = own;
    if (own.empty()) return -1;
    // The SMS-SUBMIT: service centre, first octet, reference, destination, PID, DCS, validity,
    // user data.
    const auto octet = [&submitPdu](std::size_t at) {
        // Octet `at` of the hexadecimal text, or 0 past its end, so that a short PDU does not read
        // beyond the string.
        return at * 2 + 2 <= submitPdu.size()
                   ? static_cast<std::size_t>(std::stoul(submitPdu.substr(at * 2, 2), nullptr, 16))
                   : 0;
    };
    // Octet 0 is the length of the service centre's address, which is skipped: "00" puts the first
    // octet at 1, "07" at 8.
    std::size_t at = 1 + octet(0);
    const std::size_t first = octet(at++);
    ++at;  // reference
    const std::size_t digitCount = octet(at++);
    ++at;  // type of number
    std::string destination;
    for (std::size_t i = 0; i < digitCount; ++i) {
        // Digits come in pairs with the low half first: the octet 21 holds 1, then 2.
        const std::size_t nibble = (octet(at + i / 2) >> (i % 2 == 0 ? 0 : 4)) & 0x0F;
        destination += static_cast<char>('0' + nibble);
    }
    // An odd count fills its last octet with F, so 11 digits take 6 octets.
    at += (digitCount + 1) / 2;
    // Compares only the digits both numbers have at their end, so an own number 4912345678 matches
    // the destination 12345678. Fewer than 6 common digits never match.
    const std::size_t tail = std::min(own.size(), destination.size());
    if (tail < 6 ||
        own.substr(own.size() - tail) != destination.substr(destination.size() - tail)) {
        return -1;
    }
    if (!deliver) return -1;  // the network took it and lost it
    const std::string pid = submitPdu.substr(at * 2, 2);
    const std::string dcs = submitPdu.substr(at * 2 + 2, 2);
    at += 2;
    // Bits 3 and 4 of the first octet tell the form of the validity period: 2 takes one octet, 0
    // none and the others seven. For a first octet of 11 hex they give 2.
    const std::size_t validity = (first >> 3) & 0x03;
    at += validity == 2 ? 1 : validity == 0 ? 0 : 7;
    // Begins with the length octet of the user data, so it can be copied into the delivered
    // message unchanged.
    const std::string userData = submitPdu.substr(std::min(at * 2, submitPdu.size()));
    // A number written nationally arrives as one of unknown type, as networks hand it over.
    std::string shown;
    {
        std::lock_guard lock(mMutex);
        shown = mOptions.ownArrivesFrom.empty() ? mOptions.ownNumber : mOptions.ownArrivesFrom;
    }
    const char* type = shown.rfind('+', 0) == 0 ? "91" : "81";
    // An SMS-DELIVER without a service centre address. The sender's length counts digits, not
    // octets, so 11 digits give "0B" before their 6 octets. The time stamp is fixed, so the PDU
    // does not depend on the clock.
    const std::string deliverPdu =
        "00"
        "04" +
        HexOctet(from.size()) + type + SwappedDigits(from) + pid + dcs + "52216121000000" +
        userData;
    std::lock_guard lock(mMutex);
    const int index = FreeIndex();
    mStore.push_back({index, false, deliverPdu});
    return index;
}

bool FakePhone::HandleStoreCommand(const std::string& upper) {
    // The length given leaves out the service centre octet: 50 hexadecimal characters are 25
    // octets and give 24. This relies on stored PDUs starting with "00" and no address.
    const auto listed = [](const StoredSms& sms, const char* prefix, bool withIndex) {
        const std::string head = withIndex ? std::to_string(sms.index) + "," : std::string();
        return std::string(prefix) + head + (sms.read ? "1" : "0") + ",," +
               std::to_string(sms.pdu.size() / 2 - 1) + "\r\n" + sms.pdu + "\r\n";
    };
    std::string answer;
    if (upper.rfind("AT+CMGL", 0) == 0) {
        // 0 lists unread messages, 1 read ones and 4 all; a bare AT+CMGL counts as 0.
        const int wanted = upper.size() > 8 ? std::atoi(upper.c_str() + 8) : 0;
        std::lock_guard lock(mMutex);
        for (StoredSms& sms : mStore) {
            if (wanted == 4 || (wanted == 0 && !sms.read) || (wanted == 1 && sms.read)) {
                answer += listed(sms, "\r\n+CMGL: ", true);
                // Set after the line was composed, so this listing still shows the message as
                // unread and the next one as read.
                sms.read = true;
            }
        }
        answer += "\r\nOK\r\n";
    } else if (upper.rfind("AT+CMGR=", 0) == 0 || upper.rfind("AT+CMGD=", 0) == 0) {
        const int index = std::atoi(upper.c_str() + 8);
        const bool read = upper[6] == 'R';
        std::lock_guard lock(mMutex);
        auto found = std::find_if(mStore.begin(), mStore.end(),
                                  [index](const StoredSms& sms) { return sms.index == index; });
        if (found == mStore.end()) {
            // Reading an empty place is an error, but deleting one is not.
            answer = read ? "\r\n+CMS ERROR: 321\r\n" : "\r\nOK\r\n";
        } else if (read) {
            answer = listed(*found, "\r\n+CMGR: ", false) + "\r\nOK\r\n";
            found->read = true;
        } else {
            // The place freed is filled from mNetwork at the start of Run's next turn.
            mStore.erase(found);
            answer = "\r\nOK\r\n";
        }
    } else if (upper.rfind("AT+CNMI=", 0) == 0) {
        // <mode>,<mt>: mt 1 announces each new SMS with its place.
        const std::size_t comma = upper.find(',');
        std::lock_guard lock(mMutex);
        // "AT+CNMI=2,1" turns announcements on; any other second value, or none, turns them off.
        mAnnouncing = comma != std::string::npos && std::atoi(upper.c_str() + comma + 1) == 1;
        answer = "\r\nOK\r\n";
    } else {
        return false;
    }
    Reply(answer);
    return true;
}

void FakePhone::Inject(const std::string& deliverPdu) {
    {
        std::lock_guard lock(mMutex);
        // Queued before the byte is written, so the thread finds the message when it wakes. Should
        // the pipe be full, the bytes already in it wake the thread just as well.
        mNetwork.push_back(deliverPdu);
    }
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(mNetworkWrite, &byte, 1);
}

int FakePhone::WaitingInNetwork() const {
    std::lock_guard lock(mMutex);
    return static_cast<int>(mNetwork.size());
}

// The caller must hold mMutex. Gives the lowest free place, so with 1 and 3 taken the next message
// gets 2.
int FakePhone::FreeIndex() const {
    for (int index = 1;; ++index) {
        if (std::none_of(mStore.begin(), mStore.end(),
                         [index](const StoredSms& sms) { return sms.index == index; })) {
            return index;
        }
    }
}

// Moves messages into the store in the order they were injected, until it is full; a storeSize of
// 0 sets no limit. With 2 places and 3 messages, two are stored and error 322 is sent once; after
// a deletion the third follows.
void FakePhone::DeliverFromNetwork() {
    std::string announcements;
    {
        std::lock_guard lock(mMutex);
        const auto full = [this] {
            return mOptions.storeSize > 0 && static_cast<int>(mStore.size()) >= mOptions.storeSize;
        };
        bool took = false;
        while (!mNetwork.empty() && !full()) {
            took = true;
            const int index = FreeIndex();
            mStore.push_back({index, false, mNetwork.front()});
            mNetwork.erase(mNetwork.begin());
            // Needs both the sender's AT+CNMI and the test's announceNew; without them the message
            // is stored silently.
            if (mAnnouncing && mOptions.announceNew) {
                announcements += "\r\n+CMTI: \"SM\"," + std::to_string(index) + "\r\n";
            }
        }
        // Each time the store fills up again while the network holds more, it is told again.
        if (took || mNetwork.empty() || !full()) mFullTold = false;
        if (!mNetwork.empty() && full() && !mFullTold) {
            mFullTold = true;
            announcements += "\r\n+CMS ERROR: 322\r\n";
        }
    }
    // Sent only after the lock is released, since Write takes it.
    if (!announcements.empty()) Reply(announcements);
}

int FakePhone::StoredMessages() const {
    std::lock_guard lock(mMutex);
    return static_cast<int>(mStore.size());
}

void FakePhone::Reply(const std::string& text) {
    // Set only while HandleCommand has a late command answered; FlushLate sends the collected text
    // later.
    if (mDeferring) {
        mLateAnswer += text;
        return;
    }
    Write(text);
}

void FakePhone::Write(const std::string& text) {
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mMutex);
        delay = mOptions.trickleDelay;
    }
    // Without a trickle delay the text goes out in one piece. Otherwise each byte waits first, so
    // "\\r\\nOK\\r\\n" at 50 ms takes about 300 ms, and mStop is checked before each byte to keep
    // a long answer from delaying the end.
    if (delay.count() <= 0) return WriteAll(mMaster, text.data(), text.size(), mStop);
    for (char byte : text) {
        if (mStop) return;
        std::this_thread::sleep_for(delay);
        WriteAll(mMaster, &byte, 1, mStop);
    }
}

}  // namespace pagora::test
