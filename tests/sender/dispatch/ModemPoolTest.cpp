// Several modems and modems that fail during a run, on fake phones on real pseudo-terminals and
// the real clock: every recipient gets the SMS once, a failure is reported at once, and a modem
// that answers again sends the rest.

#include "sender/dispatch/ModemPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/FakePhone.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;

// Numbers and names come from the same counter, so member 1 is "Mitglied 1" at 01701001. The names
// must stay unique because the confirmations are later counted by name.
std::vector<Recipient> Members(int count) {
    std::vector<Recipient> members;
    for (int i = 1; i <= count; ++i) {
        members.push_back(
            {"0170" + std::to_string(1000 + i), "Mitglied " + std::to_string(i), false});
    }
    return members;
}

// Collects what a pool reports. The sinks hold a pointer to this object, so it has to be declared
// before the pool and outlive it. The mutex covers both vectors, as a sink may be called while
// another thread is using them.
struct Captured {
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::string> faults;

    // The second sink drops its text, because no test here looks at it. The third fills the
    // faults, which the tests count to see that an outage is reported once.
    DispatchSinks Sinks() {
        return {[this](const std::string& line) {
                    std::lock_guard lock(mutex);
                    log.push_back(line);
                },
                [](const std::string&) {},
                [this](const std::string& sentence) {
                    std::lock_guard lock(mutex);
                    faults.push_back(sentence);
                }};
    }
    // How often each member's SMS was confirmed, from the run log.
    std::map<std::string, int> ConfirmedPerMember() {
        std::lock_guard lock(mutex);
        std::map<std::string, int> counts;
        for (const std::string& line : log) {
            // Searching backwards from position 0 is a prefix test. It keeps out the "Sende SMS an
            // '" lines, which announce an attempt and confirm nothing.
            if (line.rfind("SMS an '", 0) != 0) continue;
            if (line.find("' best\xE4tigt (Referenz ") == std::string::npos) continue;
            // The prefix is 8 characters long, so the name starts at index 8 and runs to the next
            // quote. In "SMS an 'Mitglied 3' ..." that quote is at 18, which gives 10 characters.
            // A name with an apostrophe would be cut short.
            counts[line.substr(8, line.find('\'', 8) - 8)]++;
        }
        return counts;
    }
};

// The pool runs on the real clock, so the waits are fractions of a second. The limit of two
// minutes is far above what a passing test needs and is there to end a run that hangs.
ModemPoolOptions Options(std::vector<std::string> devices) {
    ModemPoolOptions options;
    options.Port = 1;
    options.Devices = std::move(devices);
    options.TimeoutMs = 400;
    options.WaitMs = 400;
    options.RetryMs = 300;
    options.LimitMs = 120000;
    return options;
}

// Compared as a whole map, this catches a member left out, one confirmed twice and a name that
// should not be there.
std::map<std::string, int> EachOnce(int count) {
    std::map<std::string, int> expected;
    for (int i = 1; i <= count; ++i) expected["Mitglied " + std::to_string(i)] = 1;
    return expected;
}

// Both phones delay their network reply by 50 ms, so neither can empty the queue before the other
// has had a share. The first one disappears after three messages, and the other has to finish the
// twelve.
TEST(ModemPoolTest, TwoModemsShareTheQueueAndOneThatVanishesLeavesItToTheOther) {
    test::FakePhone vanishing({.NetworkDelay = 50ms, .VanishAfterPdus = 3});
    test::FakePhone staying({.NetworkDelay = 50ms});
    Captured captured;
    ModemPool pool(Options({vanishing.SlavePath(), staying.SlavePath()}), SystemSenderClock(),
                   captured.Sinks());
    const PoolResult result = pool.Send("ALARMIERUNG", Members(12));
    EXPECT_EQ(result.Due, 12);
    EXPECT_EQ(result.Confirmed, 12);
    EXPECT_EQ(captured.ConfirmedPerMember(), EachOnce(12));
    EXPECT_EQ(vanishing.Pdus().size(), 3u) << "unplugged after its third";
    ASSERT_EQ(captured.faults.size(), 1u);
    // The modem's number in the report is its place in the device list, counted from one; the
    // vanishing phone is listed first.
    EXPECT_EQ(captured.faults[0].rfind("Modem 1 (" + vanishing.SlavePath() + ")", 0), 0u)
        << captured.faults[0];
    EXPECT_NE(captured.faults[0].find("Die übrigen SMS senden die anderen Modems."),
              std::string::npos)
        << captured.faults[0];
}

// With a single modem, a message still unconfirmed could keep the run open for as long as the
// limit. The run has to finish with two of three confirmed and without a fault.
TEST(ModemPoolTest, ARejectedLastMessageEndsTheRunInsteadOfWaitingForItself) {
    test::FakePhone phone;
    std::atomic<int> pdus{0};
    // The network refuses the third (last) message: the modem holds it unconfirmed and has
    // nobody left to send to.
    phone.SetPduListener([&](const std::string&) {
        // The reply is switched at the second message, not the third: the new reply applies from
        // the next message on, so two are confirmed and the third is refused.
        if (++pdus == 2) phone.SetReply(test::PhoneReply::CmsError);
    });
    Captured captured;
    ModemPool pool(Options({phone.SlavePath()}), SystemSenderClock(), captured.Sinks());
    const PoolResult result = pool.Send("ALARMIERUNG", Members(3));
    EXPECT_EQ(result.Due, 3);
    EXPECT_EQ(result.Confirmed, 2);
    EXPECT_TRUE(captured.faults.empty()) << "one refused SMS is no modem fault";
}

// Message 4 is lost when the phone dies, so it has to be sent again after the return. The map
// check shows that this repeats none of the messages confirmed before.
TEST(ModemPoolTest, APhoneThatDiesIsAFaultWithinOneProbeCycleAndGetsTheRestWhenItReturns) {
    test::FakePhone phone;
    std::atomic<int> pdus{0};
    // Dies with the fourth message: it is taken but never confirmed.
    phone.SetPduListener([&](const std::string&) {
        if (++pdus == 4) phone.SetDead(true);
    });
    Captured captured;
    DispatchSinks sinks = captured.Sinks();
    // The original sink is copied first, so the replacement can still record the sentence before
    // it revives the phone. The phone comes back only through this report: without one, the run
    // would stay stuck until its limit.
    const auto record = sinks.Fault;
    sinks.Fault = [&](const std::string& sentence) {
        record(sentence);
        phone.SetDead(false);  // plugged back in
    };
    ModemPool pool(Options({phone.SlavePath()}), SystemSenderClock(), sinks);
    const PoolResult result = pool.Send("ALARMIERUNG", Members(20));
    EXPECT_EQ(result.Confirmed, 20);
    EXPECT_EQ(captured.ConfirmedPerMember(), EachOnce(20));
    ASSERT_EQ(captured.faults.size(), 1u);
    // Three, not four: the count holds confirmed messages, and the fourth was taken without a
    // confirmation.
    EXPECT_NE(captured.faults[0].find("antwortet nicht: bisher 3 von 20 SMS bestätigt"),
              std::string::npos)
        << captured.faults[0];

    // Between the message that went unanswered and the report: one probe cycle, no more.
    std::vector<std::string> between;
    {
        // The first attempt at member 4 is the one wanted, as the log holds a second one after the
        // phone's return. The closing quote in the pattern stops it from matching a longer number.
        // If a marker is missing, the collected lines differ from the expected ones and the test
        // fails.
        std::lock_guard lock(captured.mutex);
        const auto& log = captured.log;
        std::size_t at = 0;
        while (at < log.size() && log[at].rfind("Sende SMS an 'Mitglied 4'", 0) != 0) ++at;
        for (++at; at < log.size() && log[at].rfind("Fehler: Das Modem", 0) != 0; ++at) {
            between.push_back(log[at]);
        }
    }
    // One line for the lost confirmation, then five unanswered probes, which make up one cycle.
    const std::vector<std::string> expected = {
        "Fehler: Keine Best\xE4tigung vom Mobilfunktelefon f\xFCr die SMS an 'Mitglied 4' "
        "(keine Best\xE4tigung (+CMGS) vom Netz)",
        "Fehler: Keine Antwort vom Mobilfunktelefon",
        "Fehler: Keine Antwort vom Mobilfunktelefon",
        "Fehler: Keine Antwort vom Mobilfunktelefon",
        "Fehler: Keine Antwort vom Mobilfunktelefon",
        "Fehler: Keine Antwort vom Mobilfunktelefon"};
    EXPECT_EQ(between, expected);
}

}  // namespace
}  // namespace pagora
