// The serial port and the AT exchange against the fake phone on a real pseudo-terminal.

#include <gtest/gtest.h>
#include <termios.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "modem/ModemError.h"
#include "modem/ModemPort.h"
#include "tests/support/ComDevice.h"
#include "tests/support/FakePhone.h"
#include "tests/support/RecordingClock.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using test::ComDevice;
using test::FakePhone;
using test::FakePhoneOptions;
using test::PhoneReply;

// No service centre (00), a submit (01), then the reference, five digits of unknown type with
// 2143F5 for 12345, where F fills the odd place, and at the end four septets, D4F29C0E, for
// "Test".
const std::string kTestPdu = "00010005812143F51F0004D4F29C0E";

// The text and the number are the ones in kTestPdu, so a change to one has to be made in the other
// too.
SmsMessage TestMessage(const std::string& serviceCentre = "") {
    SmsMessage message;
    message.text = "Test";
    message.destinationNumber = "12345";
    message.destinationType = kNumberTypeUnknown;
    message.serviceCentreNumber = serviceCentre;
    message.serviceCentreType = kNumberTypeUnknown;
    return message;
}

// What a port opened for one message writes: the session set-up, then the message.
const std::string kSetUp = "AT+CSMS=0\rAT+CMGF=0\rAT+CMMS=2\r";
// AT+CMGS counts the octets after the service centre, so 14 is right with and without one:
// kTestPdu has 15 octets with one for the centre, and with centre 4917 it has 18 with four. The
// closing \x1A is Ctrl-Z, which ends the PDU.
std::string ExpectedScript(const std::string& pdu) {
    return kSetUp + "AT+CMGS=14\r" + pdu + "\x1A";
}

// A fake phone with the port already open on it.
struct Connected {
    // The port is opened in the body, after the device path has been set up by the member before
    // it.
    explicit Connected(FakePhoneOptions options = {}) : phone(options), device(phone.SlavePath()) {
        port.OpenPort(1);
    }
    // The order of these members matters. They are made from top to bottom, and device needs the
    // phone's path; they are destroyed from bottom to top, so the port is closed while its phone
    // still exists. The tests that take them apart as phone, device and port rely on the order as
    // well.
    FakePhone phone;
    ComDevice device;
    ModemPort port;
};

TEST(ComDevicePathTest, MapsPortNumbers) {
    struct Case {
        const char* pattern;  // nullptr: never set
        int port;
        std::string path;
    };
    // With no pattern, port n is ttyS(n-1). A pattern takes the number as it is, at each %d it
    // has, and needs at least 1. A path without %d also accepts 0, but not a negative number. An
    // empty result means that there is no such port.
    const Case cases[] = {
        {nullptr, 1, "/dev/ttyS0"},
        {nullptr, 12, "/dev/ttyS11"},
        {"", 3, "/dev/ttyS2"},
        {"/dev/ttyUSB%d", 3, "/dev/ttyUSB3"},
        {"/dev/ttyUSB%d", 12, "/dev/ttyUSB12"},
        {"/tmp/a%d-%d", 7, "/tmp/a7-7"},
        {"/dev/phone", 1, "/dev/phone"},
        {"/dev/phone", 9, "/dev/phone"},
        {"/dev/%s%n%d", 2, "/dev/%s%n2"},  // nothing but %d is special
        {nullptr, 0, ""},
        {"/dev/ttyUSB%d", 0, ""},
        // One device serves every port number, the plan's default 0 included.
        {"/dev/phone", 0, "/dev/phone"},
        {"/dev/phone", -1, ""},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so one case's setting is gone before the next is tried.
        std::optional<ComDevice> device;
        if (c.pattern != nullptr) {
            device.emplace(c.pattern);
        } else {
            device.emplace("");
        }
        EXPECT_EQ(ComDevicePath(c.port), c.path)
            << (c.pattern ? c.pattern : "unset") << " " << c.port;
    }
}

TEST(ModemPortTest, OpenFailuresCarryTheirTextsAndNameDeviceAndReason) {
    struct Case {
        std::string what;
        std::string pattern;
        int port;
        std::string text;
        std::string detail;
    };
    // mkstemp replaces the X's in place, so this has to be an array that can be written to. The
    // file is only there to be something that opens but is no terminal.
    char regularFile[] = "/tmp/pagora-not-a-port-XXXXXX";
    int fd = ::mkstemp(regularFile);
    ASSERT_GE(fd, 0);
    ::close(fd);
    FakePhone phone;
    ModemPort holder;  // keeps the phone's port busy
    {
        // The path is needed only while the port is being opened. The holder keeps the phone's
        // port after this block, and each case below sets a pattern of its own.
        ComDevice device(phone.SlavePath());
        holder.OpenPort(1);
    }
    // The texts are in Latin-1, E4 being ä. The literal "ge\xF6" ends there because the two f's
    // after it are hex digits and would be taken into the escape.
    std::vector<Case> cases = {
        {"missing", "/nonexistent/pagora-port%d", 1, kPortOpenErrorText,
         "Ger\xE4t /nonexistent/pagora-port1: nicht vorhanden"},
        {"no port number", "/dev/phone", -1, kPortOpenErrorText,
         "COM-Port -1: keine g\xFCltige Portnummer (ab 1)"},
        {"port 0 of a numbered pattern", "/dev/ttyUSB%d", 0, kPortOpenErrorText,
         "COM-Port 0: keine g\xFCltige Portnummer (ab 1)"},
        {"busy", phone.SlavePath(), 1, kPortOpenErrorText,
         "Ger\xE4t " + phone.SlavePath() +
             ": belegt (ein anderes Programm hat es ge\xF6"
             "ffnet)"},
        {"no terminal", regularFile, 1, kPortTimeoutErrorText, ""},  // opens, but no terminal
    };
    // Root opens whatever the mode says; the permission case needs an ordinary user.
    char lockedFile[] = "/tmp/pagora-locked-port-XXXXXX";
    fd = ::mkstemp(lockedFile);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0);
    ::close(fd);
    if (::geteuid() != 0) {
        cases.push_back({"no permission", lockedFile, 2, kPortOpenErrorText,
                         std::string("Ger\xE4t ") + lockedFile +
                             ": keine Berechtigung (Benutzer in der Gruppe des Ger\xE4ts, meist "
                             "dialout?)"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ComDevice device(c.pattern);
        ModemPort port;
        try {
            port.OpenPort(c.port);
            ADD_FAILURE() << c.pattern << " opened";
        } catch (const ModemError& error) {
            // The message text is the general one that several causes share; the detail is what
            // names the device and the reason. For the file that is no terminal there is no
            // detail.
            EXPECT_EQ(error.GetMessageText(), c.text) << c.pattern;
            EXPECT_EQ(error.Detail(), c.detail);
        }
    }
    std::filesystem::remove(regularFile);
    std::filesystem::remove(lockedFile);
}

TEST(ModemPortTest, AnXoffFromThePhoneStallsOurWritesOnlyWhenTheSettingsAskForIt) {
    for (bool flowControl : {false, true}) {
        SCOPED_TRACE(flowControl ? "software flow control on" : "off");
        FakePhone phone;
        {
            // The line as another program may leave it: software flow control on.
            const int slave = ::open(phone.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            // Opened with O_NOCTTY so that the phone's terminal does not become the controlling
            // terminal of the test program.
            ASSERT_GE(slave, 0);
            termios tio{};
            ASSERT_EQ(::tcgetattr(slave, &tio), 0);
            tio.c_iflag |= IXON | IXOFF;
            ASSERT_EQ(::tcsetattr(slave, TCSANOW, &tio), 0);
            ::close(slave);
        }
        ComDevice device(phone.SlavePath());
        // The setting holds for the whole program and is read when a port is opened. It is set
        // back right after OpenPort, so it cannot reach later tests, and the port opened with it
        // keeps it.
        SetSoftwareFlowControl(flowControl);
        ModemPort port;
        port.OpenPort(1);
        SetSoftwareFlowControl(false);
        // XOFF, then a line: once the line is here, the XOFF before it has been dealt with.
        phone.Send("\x13+CREG: 0,1\r\n");
        ASSERT_TRUE(port.AwaitReply("+CREG", 2000, 32));
        // Without flow control the 0x13 is an ordinary byte, so the next command goes out and is
        // answered. This shows that OpenPort removes the IXON and IXOFF found on the line.
        if (!flowControl) {
            EXPECT_TRUE(port.ProbePhone(3000));
            continue;
        }
        // The line is stopped: the write waits for the phone's XON.
        std::thread writer([&port] { port.WriteText("AT\r"); });
        // The write runs in a thread of its own because it may not return until the XON below.
        // Half a second with nothing received is the sign that it is held.
        EXPECT_FALSE(phone.WaitForReceived("AT\r", 500ms)) << "held back until XON";
        phone.Send("\x11");  // XON
        EXPECT_TRUE(phone.WaitForReceived("AT\r", 3s));
        writer.join();
    }
}

TEST(ModemPortTest, SubmitWritesTheExactScript) {
    struct Case {
        std::string serviceCentre;
        std::string pdu;
    };
    // The second PDU has its leading 00 replaced by 03 81 94 71: three octets of centre, the
    // unknown type, and 4917 in swapped pairs.
    const Case cases[] = {{"", kTestPdu}, {"4917", "03819471" + kTestPdu.substr(2)}};
    for (const auto& c : cases) {
        Connected connected;
        EXPECT_TRUE(connected.port.SubmitMessage(TestMessage(c.serviceCentre), 2000, 2000));
        // The whole of what the phone heard is compared, so an extra command or a missing carriage
        // return fails here too.
        EXPECT_EQ(connected.phone.Received(), ExpectedScript(c.pdu));
        EXPECT_EQ(connected.phone.Pdus(), std::vector<std::string>{c.pdu});
    }
}

TEST(ModemPortTest, ProbeAndSubmitWithAnEchoingPhone) {
    // An echoing phone sends each command back before its answer, so the port has to look past its
    // own words for the reply.
    Connected c({.echo = true});
    auto& [phone, device, port] = c;
    EXPECT_TRUE(port.ProbePhone(2000));
    EXPECT_TRUE(port.SubmitMessage(TestMessage(), 2000, 2000));
    // The leading AT is the probe's. The echo must not lead the port to write anything twice.
    EXPECT_EQ(phone.Received(), "AT\r" + ExpectedScript(kTestPdu));
    EXPECT_EQ(phone.Pdus(), std::vector<std::string>{kTestPdu});
}

TEST(ModemPortTest, SilentPhoneTimesOutAndTheUnansweredCommandIsCancelled) {
    Connected c({.reply = PhoneReply::Silent});
    auto& [phone, device, port] = c;
    try {
        port.ProbePhone(300);
        ADD_FAILURE() << "a silent phone answered";
    } catch (const ModemError& error) {
        EXPECT_EQ(error.GetMessageText(), kNoPhoneAnswerText);
    }
    // A phone that does not answer leaves the port open, so the same port can go on to the next
    // try.
    EXPECT_TRUE(port.IsOpen());

    // Without a prompt no PDU is written: Escape leaves the command, so the phone hears the
    // next one.
    EXPECT_FALSE(port.SubmitMessage(TestMessage(), 200, 400));
    ASSERT_TRUE(phone.WaitForReceived("\x1B", 2s));
    // The set-up commands got no answer either and still did not stop the script; only the missing
    // prompt did. The phone heard the length of the PDU but not the PDU.
    EXPECT_EQ(phone.Received(), "AT\r" + kSetUp + "AT+CMGS=14\r\x1B");
}

// Whether the network can have the message: not when the phone refused before the PDU (then
// Escape leaves a prompt that may still follow), only once the PDU went out.
TEST(ModemPortTest, ARefusalSaysWhetherThePduWentOut) {
    struct Case {
        const char* name;
        FakePhoneOptions phone;
        // Tells a message that certainly did not go out from one the network may have, which
        // matters to a caller who thinks of sending it again.
        bool pduWritten;
        std::string received;  // what the phone heard after the command
    };
    // Both refusals at the prompt end with Escape (1B) in place of the PDU. In the last case the
    // PDU and its Ctrl-Z went out before the refusal, and no Escape follows.
    const Case cases[] = {
        {"ERROR at the prompt", {.reply = PhoneReply::Error}, false, "AT+CMGS=14\r\x1B"},
        {"+CMS ERROR at the prompt",
         {.refuseSubmissions = 1, .refuseCode = 42, .refuseAtPrompt = true},
         false,
         "AT+CMGS=14\r\x1B"},
        {"+CMS ERROR after the PDU",
         {.refuseSubmissions = 1, .refuseCode = 42},
         true,
         "AT+CMGS=14\r" + kTestPdu + "\x1A"},
    };
    for (const Case& c : cases) {
        Connected connected(c.phone);
        // SendMessage writes only the message. The set-up commands belong to SubmitMessage, so
        // they are not in the expected bytes.
        const SubmitResult result = connected.port.SendMessage(TestMessage(), 500, 500);
        EXPECT_EQ(result.outcome, SubmitOutcome::Refused) << c.name;
        EXPECT_EQ(result.pduWritten, c.pduWritten) << c.name;
        // The phone reads on its own time, so the test waits for the last bytes first and then
        // compares the whole.
        EXPECT_TRUE(connected.phone.WaitForReceived(c.received, 2s)) << c.name;
        EXPECT_EQ(connected.phone.Received(), c.received) << c.name;
    }
}

// Each wait on a silent line, on a clock of the test's own, lasts its time-out from the call,
// to the look, also when the tick wraps to zero during the wait.
TEST(ModemPortTest, EachWaitHasItsOwnLengthAcrossTheTickWrap) {
    constexpr std::uint32_t kStep = 100;  // the port looks at the line this often
    // A wait may run over by one look at the line but must not end early: for 300 ms, 300 to 400
    // are accepted.
    const auto within = [](std::uint32_t elapsed, std::uint32_t least) {
        return elapsed >= least && elapsed <= least + kStep;
    };
    // From 0xFFFFFFFF - 250 the tick reaches zero after 251 ms, before the probe's 300 ms are
    // over. A port that compared ticks instead of their unsigned difference would end the wait at
    // the wrong time.
    for (const std::uint32_t start : {1000u, 0xFFFFFFFFu - 250, 0xFFFFFFFFu - 1900}) {
        FakePhone phone({.reply = PhoneReply::Silent});
        ComDevice device(phone.SlavePath());
        test::RecordingClock<SenderClock> clock(start);
        ModemPort port(clock);
        port.OpenPort(1);

        EXPECT_THROW(port.ProbePhone(300), ModemError);
        EXPECT_TRUE(within(clock.Elapsed(), 300)) << start << ": " << clock.Elapsed();

        // Three set-up commands and the prompt, 250 ms each; the final time-out is never
        // reached without a prompt.
        const std::uint32_t before = clock.Elapsed();
        // The final time-out of 1500 ms is chosen far from the 250 ms for the prompt, so the time
        // taken shows which of the two was waited for.
        const SubmitResult result = port.SendMessage(TestMessage(), 250, 1500);
        EXPECT_EQ(result.outcome, SubmitOutcome::NoAnswer);
        const std::uint32_t prompt = clock.Elapsed() - before;
        EXPECT_TRUE(within(prompt, 250)) << start << ": " << prompt;
        const std::uint32_t beforeSetUp = clock.Elapsed();
        EXPECT_FALSE(port.PrepareSession(250));
        const std::uint32_t setUp = clock.Elapsed() - beforeSetUp;
        // Three commands at 250 ms are at least 750 ms, and with one late look for each at most
        // 1050. Each command waits its full time although the one before had no answer.
        EXPECT_GE(setUp, 3 * 250u) << start;
        EXPECT_LE(setUp, 3 * (250u + kStep)) << start;
        // A longer sleep would leave a reply lying on the line unnoticed for longer than the
        // port's usual step.
        for (std::uint32_t slept : clock.Sleeps()) EXPECT_LE(slept, kStep);
    }
}

// How one message ends, against phones of several kinds; the final time-out is the network's.
TEST(ModemPortTest, AMessageIsConfirmedByItsReferenceAndOk) {
    struct Case {
        const char* name;
        FakePhoneOptions phone;
        // The wait after the PDU is written. The wait for the prompt is 500 ms in each case, so
        // the silent phone never gets as far as this one.
        std::uint32_t finalMs;
        SubmitOutcome outcome;
        // The number from the phone's +CMGS line, kept as text. It is there only for a confirmed
        // message and empty for the other outcomes.
        std::string reference;
    };
    // The network's delay decides against finalMs: 300 ms within 3000 is confirmed, 1500 ms
    // against 300 is NoAnswer. Chatter on the port or a line between +CMGS and OK must not end the
    // message or change its reference.
    const Case cases[] = {
        {"working phone", {.messageReference = 7}, 2000, SubmitOutcome::Confirmed, "7"},
        {"echoing phone", {.echo = true}, 2000, SubmitOutcome::Confirmed, "1"},
        {"a member's reply between +CMGS and OK",
         {.indicationBeforeOk = true},
         2000,
         SubmitOutcome::Confirmed,
         "1"},
        {"a port that keeps talking", {.chatterEvery = 30ms}, 2000, SubmitOutcome::Confirmed, "1"},
        {"the network takes its time",
         {.networkDelay = 300ms},
         3000,
         SubmitOutcome::Confirmed,
         "1"},
        {"the network takes too long", {.networkDelay = 1500ms}, 300, SubmitOutcome::NoAnswer, ""},
        {"ERROR", {.reply = PhoneReply::Error}, 2000, SubmitOutcome::Refused, ""},
        {"+CMS ERROR", {.reply = PhoneReply::CmsError}, 2000, SubmitOutcome::Refused, ""},
        {"silent", {.reply = PhoneReply::Silent}, 2000, SubmitOutcome::NoAnswer, ""},
    };
    for (const Case& c : cases) {
        Connected connected(c.phone);
        const SubmitResult result = connected.port.SendMessage(TestMessage(), 500, c.finalMs);
        EXPECT_EQ(result.outcome, c.outcome) << c.name << ": " << result.detail;
        EXPECT_EQ(result.reference, c.reference) << c.name;
    }
}

TEST(ModemPortTest, APortThatKeepsTalkingHoldsNoWaitAndNoBufferOpen) {
    // A GPS or diagnostic port: a line every 20 ms, never an answer.
    Connected c({.reply = PhoneReply::Silent, .chatterEvery = 20ms});
    auto& [phone, device, port] = c;
    // A line every 20 ms must not start the 400 ms afresh, or this wait would never end.
    EXPECT_THROW(port.ProbePhone(400), ModemError);
    const std::string answer = port.Exchange("AT+CPIN?\r", 400);
    EXPECT_NE(answer.find("$GP"), std::string::npos) << "the chatter was read";
    // The time-out alone does not limit the answer, since a fast port can send a lot within it, so
    // the size has a limit of its own.
    EXPECT_LE(answer.size(), ModemPort::kMaxAnswerBytes);
    EXPECT_EQ(port.SendMessage(TestMessage(), 300, 300).outcome, SubmitOutcome::NoAnswer);

    // One endless line is cut, not kept.
    Connected talker;
    // Sent with no line end, so the port sees one line that goes on until the answer to the next
    // command.
    talker.phone.Send(std::string(3000, 'x'));  // within what the line holds unread
    const std::string endless = talker.port.Exchange("AT\r", 500);
    EXPECT_LE(endless.size(), ModemPort::kMaxLineBytes + 2);
    EXPECT_NE(endless.find("OK"), std::string::npos) << "the answer after it still counts";
}

TEST(ModemPortTest, UnencodableMessageWritesNothing) {
    Connected c;
    auto& [phone, device, port] = c;
    SmsMessage empty = TestMessage();
    // A message with no text cannot be made into a PDU. That has to show before the first set-up
    // command is written.
    empty.text.clear();
    EXPECT_FALSE(port.SubmitMessage(empty, 200, 200));
    port.WriteText("AT\r");  // a marker: everything before it would have been the script
    ASSERT_TRUE(phone.WaitForReceived("AT\r", 2s));
    EXPECT_EQ(phone.Received(), "AT\r");
}

TEST(ModemPortTest, AReplyCountsOnlyWithinItsTimeOutFromTheCall) {
    // Echo and reply up to "OK" are seven bytes.
    Connected c({.echo = true, .trickleDelay = 20ms});
    auto& [phone, device, port] = c;
    // Seven bytes at 20 ms each are 140 ms, well within the second allowed.
    EXPECT_TRUE(port.ProbePhone(1000));
    // Trickling in byte by byte no longer stretches the wait: 7 x 150 ms is past 400 ms.
    phone.SetTrickleDelay(150ms);
    EXPECT_THROW(port.ProbePhone(400), ModemError);
}

TEST(ModemPortTest, AwaitReplySeesRawBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;
        // One byte of the buffer is not available for data: with 32 an answer may have 31 bytes,
        // so 29 x's and OK are seen and 30 are not.
        std::int32_t bufferSize;
        bool seen;
    };
    // The first case has the phone's echo in front, so the reply may stand anywhere in the bytes.
    // The case with zero bytes gives its length, 5, because the string would otherwise end at the
    // first of them.
    const Case cases[] = {
        {"echo before the reply", "AT+CSMS=0\r\r\nOK\r\n", "OK", 32, true},
        {"zero bytes become blanks", std::string("\0\0\0OK", 5), " OK", 32, true},
        {"31 bytes fit", std::string(29, 'x') + "OK", "OK", 32, true},
        {"the 32nd byte does not", std::string(30, 'x') + "OK", "OK", 32, false},
        {"a larger buffer holds it", std::string(30, 'x') + "OK", "OK", 64, true},
        {"something else", "\r\nERROR\r\n", "OK", 32, false},
    };
    for (const auto& c : cases) {
        // A new phone and port for each case: bytes left unread by one would count against the
        // small buffer of the next.
        Connected connected;
        connected.phone.Send(c.bytes);
        EXPECT_EQ(connected.port.AwaitReply(c.expected, 300, c.bufferSize), c.seen) << c.name;
    }
}

TEST(ModemPortTest, PortIsExclusive) {
    FakePhone phone;
    ComDevice device(phone.SlavePath());
    ModemPort first;
    first.OpenPort(1);
    ModemPort second;
    try {
        // Both ports are in one process here, so the lock has to hold between two ModemPort
        // objects and not only between programs.
        second.OpenPort(1);
        ADD_FAILURE() << "a second open succeeded";
    } catch (const ModemError& error) {
        EXPECT_EQ(error.GetMessageText(), kPortOpenErrorText);
        EXPECT_NE(error.Detail().find("belegt"), std::string::npos) << error.Detail();
    }
    EXPECT_FALSE(second.IsOpen());
    first.ClosePort();
    first.ClosePort();  // closing twice does nothing
    EXPECT_FALSE(first.IsOpen());
    // The failed open must leave nothing behind in this object, and the first port's close must
    // have given up the lock.
    second.OpenPort(1);
    EXPECT_TRUE(second.ProbePhone(2000));
}

TEST(ModemPortTest, ReopenReleasesTheOldPort) {
    FakePhone one;
    FakePhone two;
    ModemPort port;
    {
        // The path matters only during OpenPort, so port number 1 can mean another phone in the
        // next block while the port stays the same object.
        ComDevice device(one.SlavePath());
        port.OpenPort(1);
    }
    {
        ComDevice device(two.SlavePath());
        port.OpenPort(1);  // closes the first phone's port
    }
    ComDevice device(one.SlavePath());
    ModemPort other;
    // Works only if the second OpenPort above released the first phone; otherwise it would be
    // busy.
    other.OpenPort(1);
    EXPECT_TRUE(other.ProbePhone(2000));
    EXPECT_TRUE(port.ProbePhone(2000));
    // One AT each shows that both ports write to the line they were last opened on.
    EXPECT_EQ(one.Received(), "AT\r");
    EXPECT_EQ(two.Received(), "AT\r");
}

TEST(ModemPortTest, LineIsRaw19200EightNoneOne) {
    Connected c;
    auto& [phone, device, port] = c;
    // The settings belong to the terminal and not to a descriptor, so a second descriptor reads
    // what the port has set.
    int fd = ::open(phone.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::close(fd);
    EXPECT_EQ(::cfgetospeed(&tio), B19200);
    EXPECT_EQ(::cfgetispeed(&tio), B19200);
    // Eight data bits; the next line checks that there is neither parity nor a second stop bit.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
    // With CLOCAL the line ignores the modem's carrier signal, which a phone waiting for commands
    // need not give. CREAD lets it receive at all.
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    // With ICANON on, bytes would be held back until a line end, and the prompt for the PDU comes
    // without one. ECHO would send the phone's own words back to it.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // Carriage returns and line feeds must arrive as they were sent, none changed into the other
    // or dropped.
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // With VMIN and VTIME both zero a read returns at once with what is there, even nothing, so
    // the length of a wait is decided by the port and its clock and not by the driver.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST(ModemPortTest, VanishedPhone) {
    Connected c;
    auto& [phone, device, port] = c;
    phone.Disappear();
    // The same exception type as for a silent phone, so it takes Lost() to tell a line that is
    // gone from one with no answer.
    EXPECT_THROW(port.ProbePhone(300), ModemError);
    EXPECT_TRUE(port.Lost()) << "the line hung up";
    // PortLost and not NoAnswer: waiting longer or trying again on this port cannot help.
    EXPECT_EQ(port.SendMessage(TestMessage(), 100, 100).outcome, SubmitOutcome::PortLost);
    EXPECT_FALSE(port.SubmitMessage(TestMessage(), 100, 100));
    ModemPort later;
    EXPECT_THROW(later.OpenPort(1), ModemError);
}

// The program form of the phone, as scripts and live tests start it.
TEST(FakePhoneProgramTest, PublishesItsPathAndRecordsPdus) {
    char directory[] = "/tmp/pagora-fake-phone-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    const std::string pathFile = std::string(directory) + "/path";
    const std::string pduFile = std::string(directory) + "/pdus";
    const std::string receivedFile = std::string(directory) + "/received";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child becomes the fake phone. If that fails it leaves through _exit, which does not run
    // the test program's own clean-up a second time; 127 is the shell's code for a command not
    // found.
    if (child == 0) {
        ::execl(PAGORA_FAKE_PHONE, PAGORA_FAKE_PHONE, "--path-file", pathFile.c_str(), "--pdu-file",
                pduFile.c_str(), "--received-file", receivedFile.c_str(), "--echo",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A file that does not exist yet reads as empty, which is what the loop below counts on while
    // the phone is starting.
    auto readFile = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string slave;
    // Up to 100 looks 50 ms apart, so the phone has about five seconds to publish its path.
    for (int i = 0; i < 100 && slave.empty(); ++i) {
        slave = readFile(pathFile);
        if (slave.empty()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(slave.empty());
    // The line end closes the path, so its presence shows that the path was read whole. It is
    // taken off before the path is used.
    ASSERT_EQ(slave.back(), '\n');
    slave.pop_back();
    {
        // In a block of its own, so the port is closed before the phone is told to stop.
        ComDevice device(slave);
        ModemPort port;
        port.OpenPort(1);
        EXPECT_TRUE(port.ProbePhone(2000));
        EXPECT_TRUE(port.SubmitMessage(TestMessage(), 2000, 2000));
        EXPECT_TRUE(port.SubmitMessage(TestMessage("4917"), 2000, 2000));
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The phone has to catch SIGTERM and leave with code 0; a process simply killed by the signal
    // would fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // One PDU on each line, in the order of sending. The file is read after the phone has ended,
    // so nothing is still on its way.
    EXPECT_EQ(readFile(pduFile), kTestPdu + "\n03819471" + kTestPdu.substr(2) + "\n");
    // The set-up commands appear twice although the port was opened once: SubmitMessage writes
    // them before each message.
    EXPECT_EQ(readFile(receivedFile),
              "AT\r" + ExpectedScript(kTestPdu) + ExpectedScript("03819471" + kTestPdu.substr(2)));
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace pagora
