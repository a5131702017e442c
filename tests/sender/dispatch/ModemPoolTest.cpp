// Several modems and modems that fail during a run, on fake phones on real pseudo-terminals and
// the real clock: every recipient gets the SMS once, a failure is reported at once, and a modem
// that answers again sends the rest.

#include "sender/dispatch/ModemPool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "modem/ModemPort.h"
#include "modem/SimUnlock.h"
#include "tests/support/FakePhone.h"
#include "tests/support/ScratchDirectory.h"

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

ModemPoolOptions Options(std::vector<std::string> devices) {
    ModemPoolOptions options;
    options.port = 1;
    options.devices = std::move(devices);
    options.timeoutMs = 400;
    options.waitMs = 400;
    options.retryMs = 300;
    options.limitMs = 120000;
    return options;
}

// Compared as a whole map, this catches a member left out, one confirmed twice and a name that
// should not be there.
std::map<std::string, int> EachOnce(int count) {
    std::map<std::string, int> expected;
    for (int i = 1; i <= count; ++i) expected["Mitglied " + std::to_string(i)] = 1;
    return expected;
}

TEST(ModemPoolTest, TwoModemsShareTheQueueAndOneThatVanishesLeavesItToTheOther) {
    test::FakePhone vanishing({.networkDelay = 50ms, .vanishAfterPdus = 3});
    // Slow enough that members are still waiting when the first modem's loss is told, however
    // slow the build: that sentence names who sends the rest.
    test::FakePhone staying({.networkDelay = 300ms});
    Captured captured;
    ModemPool pool(Options({vanishing.SlavePath(), staying.SlavePath()}), SystemSenderClock(),
                   captured.Sinks());
    const PoolResult result = pool.Send("ALARMIERUNG", Members(12));
    EXPECT_EQ(result.due, 12);
    EXPECT_EQ(result.confirmed, 12);
    EXPECT_EQ(captured.ConfirmedPerMember(), EachOnce(12));
    EXPECT_EQ(vanishing.Pdus().size(), 3u) << "unplugged after its third";
    ASSERT_EQ(captured.faults.size(), 1u);
    EXPECT_EQ(captured.faults[0].rfind("Modem 1 (" + vanishing.SlavePath() + ")", 0), 0u)
        << captured.faults[0];
    EXPECT_NE(captured.faults[0].find("Die übrigen SMS senden die anderen Modems."),
              std::string::npos)
        << captured.faults[0];
}

// A refusal means the network took nothing: the member goes to the end of the queue and is
// sent again, once the modem has sent the others. Each retry stands in the log.
TEST(ModemPoolTest, ARefusedMessageIsSentAgainAndNamedInTheLog) {
    struct Case {
        const char* what;
        test::FakePhoneOptions phone;
        std::string refusal;  // the phone's line the log names
    };
    const Case cases[] = {
        {"congestion after the PDU", {.refuseSubmissions = 1, .refuseCode = 42}, "+CMS ERROR: 42"},
        {"refused at the prompt",
         {.refuseSubmissions = 1, .refuseCode = 500, .refuseAtPrompt = true},
         "+CMS ERROR: 500"},
    };
    for (const Case& c : cases) {
        test::FakePhone phone(c.phone);
        Captured captured;
        ModemPool pool(Options({phone.SlavePath()}), SystemSenderClock(), captured.Sinks());
        const PoolResult result = pool.Send("ALARMIERUNG", Members(3));
        EXPECT_EQ(result.confirmed, 3) << c.what;
        EXPECT_EQ(captured.ConfirmedPerMember(), EachOnce(3)) << c.what;
        EXPECT_TRUE(captured.faults.empty()) << c.what << ": one refused SMS is no modem fault";
        // The first member again, after the other two.
        std::vector<std::string> sending;
        bool retryNamed = false;
        for (const std::string& line : captured.log) {
            if (line.rfind("Sende SMS an '", 0) == 0) sending.push_back(line.substr(14, 10));
            retryNamed = retryNamed || line == "Die SMS an 'Mitglied 1' wurde nicht angenommen (" +
                                                   c.refusal + "); sie wird erneut gesendet";
        }
        EXPECT_EQ(sending, (std::vector<std::string>{"Mitglied 1", "Mitglied 2", "Mitglied 3",
                                                     "Mitglied 1"}))
            << c.what;
        EXPECT_TRUE(retryNamed) << c.what;
        EXPECT_TRUE(std::any_of(captured.log.begin(), captured.log.end(),
                                [](const std::string& line) {
                                    return line.rfind("Sende SMS an 'Mitglied 1'", 0) == 0 &&
                                           line.ends_with(", erneuter Versuch 1");
                                }))
            << c.what;
    }
}

// A network that refuses everything after the second message: the refused one is tried while
// the limit allows, and the run ends by its limit rather than waiting for itself.
TEST(ModemPoolTest, ANetworkThatRefusesEverythingEndsTheRunByItsLimit) {
    test::FakePhone phone;
    std::atomic<int> pdus{0};
    phone.SetPduListener([&](const std::string&) {
        if (++pdus == 2) phone.SetReply(test::PhoneReply::CmsError);
    });
    Captured captured;
    ModemPoolOptions options = Options({phone.SlavePath()});
    options.limitMs = 3000;
    ModemPool pool(options, SystemSenderClock(), captured.Sinks());
    const PoolResult result = pool.Send("ALARMIERUNG", Members(3));
    EXPECT_EQ(result.due, 3);
    EXPECT_EQ(result.confirmed, 2);
    ASSERT_EQ(captured.faults.size(), 1u);
    EXPECT_NE(captured.faults[0].find("hat zwei SMS nacheinander nicht bestätigt"),
              std::string::npos)
        << captured.faults[0];
    EXPECT_EQ(captured.ConfirmedPerMember().count("Mitglied 3"), 0u);
}

// Two modems, the first of which cannot send: it takes no member (or only the one it was
// refused), nobody goes back to it, the other sends to all, and the fault names the SIM or the
// device and the fix.
TEST(ModemPoolTest, AModemThatCannotSendGetsNoMembers) {
    test::ScratchDirectory dir;
    const std::string pinPath = dir.Path("sim.pin");
    struct Case {
        const char* what;
        test::FakePhoneOptions first;
        mode_t pinMode;         // of a PIN file holding a wrong PIN; 0: none is set
        bool missing;           // the first modem's device does not exist
        std::size_t firstPdus;  // what the first modem was handed
        std::vector<std::string> faultParts;
    };
    const std::vector<Case> cases = {
        {"PIN wanted, no PIN file",
         {.simPin = "4711"},
         0,
         false,
         0,
         {"kann nicht senden, weil seine SIM-Karte die PIN verlangt", "'sim_pin_file'",
          "0600 oder 0640", "Die übrigen SMS senden die anderen Modems."}},
        {"PIN wanted, PIN file others may read",
         {.simPin = "4711"},
         0644,
         false,
         0,
         {"die PIN verlangt", pinPath + " hat die Rechte 0644"}},
        {"PIN rejected", {.simPin = "4711"}, 0600, false, 0, {"wurde nicht angenommen"}},
        {"PUK wanted", {.simWantsPuk = true}, 0, false, 0, {"die PUK verlangt"}},
        {"SIM error on the submission",
         {.refuseSubmissions = 1, .refuseCode = 311},
         0,
         false,
         1,
         {"die PIN verlangt (+CMS ERROR: 311)"}},
        {"SIM not inserted on the submission",
         {.refuseSubmissions = 1, .refuseCode = 310},
         0,
         false,
         1,
         {"nicht bereit ist (+CMS ERROR: 310)", "richtig steckt"}},
        {"device missing", {}, 0, true, 0, {"ist nicht vorhanden", "'com_device'"}},
        {"silent",
         {.reply = test::PhoneReply::Silent},
         0,
         false,
         0,
         {"antwortet nicht: bisher", "Die übrigen SMS senden die anderen Modems."}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(pinPath);
        if (c.pinMode != 0) {
            std::ofstream(pinPath) << "1234\n";
            ::chmod(pinPath.c_str(), c.pinMode);
        }
        test::FakePhone first(c.first);
        test::FakePhone second({.networkDelay = 20ms});
        const std::string firstPath = c.missing ? dir.Path("no-such-modem") : first.SlavePath();
        Captured captured;
        ModemPoolOptions options = Options({firstPath, second.SlavePath()});
        options.simPinFile = c.pinMode != 0 ? pinPath : std::string();
        options.stateDirectory = dir.Path();
        ModemPool pool(options, SystemSenderClock(), captured.Sinks());
        const PoolResult result = pool.Send("ALARMIERUNG", Members(15));
        EXPECT_EQ(result.confirmed, 15) << c.what;
        EXPECT_EQ(captured.ConfirmedPerMember(), EachOnce(15)) << c.what;
        EXPECT_EQ(first.Pdus().size(), c.firstPdus) << c.what;
        ASSERT_EQ(captured.faults.size(), 1u) << c.what;
        const std::string& fault = captured.faults[0];
        EXPECT_EQ(fault.rfind("Modem 1 (" + firstPath + ") ", 0), 0u) << c.what << ": " << fault;
        for (const std::string& part : c.faultParts) {
            EXPECT_NE(fault.find(part), std::string::npos) << c.what << ": " << fault;
        }
        EXPECT_EQ(fault.find("1234"), std::string::npos) << c.what << ": " << fault;
        // Reported at its first clear failure, not after five probes; and never back.
        int noAnswers = 0;
        for (const std::string& line : captured.log) {
            EXPECT_EQ(line.find("antwortet wieder"), std::string::npos) << c.what << ": " << line;
            if (line == "Fehler: Keine Antwort vom Mobilfunktelefon") ++noAnswers;
        }
        EXPECT_LE(noAnswers, 1) << c.what;
        std::filesystem::remove(dir.Path(kSimPinRejectedFileName));
    }
}

// Every modem gone for good: the run ends at once and says so for each member left.
TEST(ModemPoolTest, ARunWhoseModemsAreAllGoneEndsWithoutWaitingForItsLimit) {
    test::FakePhone pinWanted({.simPin = "4711"});
    Captured captured;
    ModemPoolOptions options = Options({pinWanted.SlavePath(), "/nonexistent/pagora-modem"});
    options.limitMs = 600000;  // a run that waited for it would outlast the test's time-out
    ModemPool pool(options, SystemSenderClock(), captured.Sinks());
    const PoolResult result = pool.Send("ALARMIERUNG", Members(2));
    EXPECT_EQ(result.confirmed, 0);
    EXPECT_EQ(captured.faults.size(), 2u);
    EXPECT_EQ(std::count(captured.log.begin(), captured.log.end(),
                         "Fehler: Keine SMS an 'Mitglied 1' (Tel: 01701001) gesendet: kein Modem "
                         "kann senden"),
              1);
}

// The port's last owner (the monitor's modem watch) left a command whose answer comes 4 s
// late. The run neither reads that answer as its own nor waits it out where our first byte
// aborts the command: every member gets one SMS, nothing is refused or retried.
TEST(ModemPoolTest, ALateAnswerForTheLastOwnerIsNotTakenForOurs) {
    struct Case {
        const char* what;
        std::string command;  // the last owner's unanswered command
        bool holds;           // the phone cannot abort it: we wait for its answer
    };
    const Case cases[] = {
        {"an ERROR, cut short", "AT+QWATCH\r", false},
        {"an answer with OK, cut short", "AT+CSQ\r", false},
        {"an ERROR, answered first", "AT+QWATCH\r", true},
    };
    for (const Case& c : cases) {
        test::FakePhone phone;
        {
            ModemPort owner;
            owner.OpenDevice(phone.SlavePath(), 1);
            phone.SetLateAnswers(1, 4000ms, c.holds);
            owner.WriteText(c.command);
            ASSERT_TRUE(phone.WaitForReceived(c.command, 2s)) << c.what;
        }
        Captured captured;
        ModemPoolOptions options = Options({phone.SlavePath()});
        options.timeoutMs = 5000;
        const auto start = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> firstPdu;
        std::mutex pduMutex;
        phone.SetPduListener([&](const std::string&) {
            std::lock_guard lock(pduMutex);
            if (!firstPdu) firstPdu = std::chrono::steady_clock::now();
        });
        ModemPool pool(options, SystemSenderClock(), captured.Sinks());
        const PoolResult result = pool.Send("ALARMIERUNG", Members(3));
        EXPECT_EQ(result.confirmed, 3) << c.what;
        EXPECT_EQ(phone.Pdus().size(), 3u) << c.what;
        EXPECT_TRUE(captured.faults.empty()) << c.what;
        for (const std::string& line : captured.log) {
            EXPECT_EQ(line.rfind("Fehler", 0), std::string::npos) << c.what << ": " << line;
            EXPECT_EQ(line.find("nicht angenommen"), std::string::npos) << c.what << ": " << line;
        }
        std::lock_guard lock(pduMutex);
        ASSERT_TRUE(firstPdu) << c.what;
        // A figure, not a test: the take-over's cost with the answer still pending.
        std::cout
            << c.what << ": first PDU after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(*firstPdu - start).count()
            << " ms\n";
    }
}

// Two modems, the first still busy with its last owner's command, which it cannot abort (its
// answer comes 2 s late, within the phone's time-out): the run does not wait for it. It holds
// no member while it drains; the first SMS goes out through the second, and every member gets
// one, through either.
TEST(ModemPoolTest, AModemBusyWithALateAnswerLeavesTheFirstSmsToAFreeOne) {
    test::FakePhone busy;
    test::FakePhone free;
    {
        ModemPort owner;
        owner.OpenDevice(busy.SlavePath(), 1);
        busy.SetLateAnswers(1, 2000ms, true);
        owner.WriteText("AT+QWATCH\r");
        ASSERT_TRUE(busy.WaitForReceived("AT+QWATCH\r", 2s));
    }
    Captured captured;
    ModemPoolOptions options = Options({busy.SlavePath(), free.SlavePath()});
    options.timeoutMs = 3000;
    ModemPool pool(options, SystemSenderClock(), captured.Sinks());
    const PoolResult result = pool.Send("ALARMIERUNG", Members(4));

    EXPECT_EQ(result.confirmed, 4);
    EXPECT_EQ(busy.Pdus().size() + free.Pdus().size(), 4u);
    EXPECT_TRUE(captured.faults.empty());
    for (const auto& [member, count] : captured.ConfirmedPerMember()) {
        EXPECT_EQ(count, 1) << member;
    }
    // The first two members in the plan's order, both through the free modem: the busy one
    // took none while it drained (one it held would be sent late, out of order).
    std::lock_guard lock(captured.mutex);
    std::vector<std::string> sendings;
    for (const std::string& line : captured.log) {
        if (line.rfind("Sende SMS an ", 0) == 0) sendings.push_back(line);
    }
    ASSERT_GE(sendings.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const std::string& line = sendings[static_cast<std::size_t>(i)];
        EXPECT_EQ(line.rfind("Sende SMS an 'Mitglied " + std::to_string(i + 1) + "'", 0), 0u)
            << line;
        EXPECT_NE(line.find(" \xFC"
                            "ber Modem 2"),
                  std::string::npos)
            << line;
    }
}

TEST(ModemPoolTest, APhoneThatDiesIsAFaultWithinOneProbeCycleAndGetsTheRestWhenItReturns) {
    test::FakePhone phone;
    std::atomic<int> pdus{0};
    // Dies with the fourth message: it is taken but never confirmed.
    phone.SetPduListener([&](const std::string&) {
        if (++pdus == 4) phone.SetDead(true);
    });
    Captured captured;
    DispatchSinks sinks = captured.Sinks();
    const auto record = sinks.fault;
    sinks.fault = [&](const std::string& sentence) {
        record(sentence);
        phone.SetDead(false);  // plugged back in
    };
    ModemPool pool(Options({phone.SlavePath()}), SystemSenderClock(), sinks);
    const PoolResult result = pool.Send("ALARMIERUNG", Members(20));
    EXPECT_EQ(result.confirmed, 20);
    EXPECT_EQ(captured.ConfirmedPerMember(), EachOnce(20));
    ASSERT_EQ(captured.faults.size(), 1u);
    EXPECT_NE(captured.faults[0].find("antwortet nicht: bisher 3 von 20 SMS bestätigt"),
              std::string::npos)
        << captured.faults[0];

    // Between the message that went unanswered and the report: one probe cycle, no more.
    std::vector<std::string> between;
    {
        std::lock_guard lock(captured.mutex);
        const auto& log = captured.log;
        std::size_t at = 0;
        while (at < log.size() && log[at].rfind("Sende SMS an 'Mitglied 4'", 0) != 0) ++at;
        for (++at; at < log.size() && log[at].rfind("Fehler: Das Modem", 0) != 0; ++at) {
            between.push_back(log[at]);
        }
    }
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
