// Members' SMS through the modem watch on a real pseudo-terminal: the fake phone's store filled
// from its network (PDUs written by gammu), the watch holding the port, the spool on the disk
// and the follower that hands each message on; a running sender reading the store between its
// SMS; the spool read again after a restart.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/Scrambler.h"
#include "common/SenderProcess.h"
#include "modem/ModemPort.h"
#include "modem/ReplySpool.h"
#include "monitor/engine/ModemGate.h"
#include "monitor/engine/ModemWatch.h"
#include "monitor/engine/ReplySpoolFollower.h"
#include "sender/dispatch/DispatchRun.h"
#include "tests/support/ComDevice.h"
#include "tests/support/FakePhone.h"
#include "tests/support/PduEncoder.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;

// What the sink was given, from the follower's thread.
struct Handed {
    std::mutex mutex;
    std::vector<ReceivedSms> messages;

    ReceivedSmsSink Sink() {
        return [this](const ReceivedSms& sms) {
            std::lock_guard lock(mutex);
            messages.push_back(sms);
        };
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return messages.size();
    }
    std::vector<ReceivedSms> All() {
        std::lock_guard lock(mutex);
        return messages;
    }
};

test::DeliverRequest Reply(std::string text, std::string sender, std::string entry = "Text",
                           std::string coding = "gsm", std::string stamp = "2027-01-04 15:30:12") {
    test::DeliverRequest request;
    request.text = std::move(text);
    request.sender = std::move(sender);
    request.centre = "+491710760000";
    request.entry = std::move(entry);
    request.coding = std::move(coding);
    request.stamp = std::move(stamp);
    return request;
}

std::vector<test::EncodedDeliver> Encoded(const std::vector<test::DeliverRequest>& requests) {
    return test::EncodeDeliverPdus(requests, PAGORA_PDU_ENCODER);
}

struct WatchTiming {
    std::chrono::milliseconds storeLookEvery = 1h;
    std::chrono::milliseconds shareEvery = 1h;
};

ModemWatchOptions InboxOptions(const test::FakePhone& phone, const std::string& spool,
                               WatchTiming timing = {}) {
    ModemWatchOptions options;
    options.devices = [path = phone.SlavePath()] { return std::vector<std::string>{path}; };
    options.replyTimeoutMs = 2000;
    options.firstLookAfter = 1h;  // the modem questions are not what these tests are about
    options.firstHoldAfter = 0ms;
    options.spoolPath = spool;
    options.storeLookEvery = timing.storeLookEvery;
    options.shareEvery = timing.shareEvery;
    return options;
}

std::vector<std::string> SpoolLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct FloodCase {
    const char* name;
    bool announced;  // +CMTI for each new SMS
    int storeSize;   // 0: no limit
    WatchTiming timing;
};

// Two hundred replies at once into a store of twenty places: whether the modem announces each,
// only says that its store is full, or says nothing and is looked at, every reply reaches the
// sink once, the store and the network end empty, and the spool holds every one.
TEST(ModemInboxTest, EveryReplyOfAFloodIsHandedOnOnce) {
    const FloodCase cases[] = {
        {"each announced, store of 20", true, 20, {}},
        {"nothing announced, the full store told", false, 20, {}},
        {"nothing announced, the store looked at", false, 0, {.storeLookEvery = 200ms}},
    };
    std::vector<test::DeliverRequest> requests;
    const char* senders[] = {"+491701234567", "01719876543", "+4915112345678"};
    for (int i = 1; i <= 200; ++i)
        requests.push_back(Reply("Ja " + std::to_string(i), senders[i % 3]));
    const std::vector<test::EncodedDeliver> pdus = Encoded(requests);
    ASSERT_EQ(pdus.size(), 200u);
    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDirectory directory;
        const std::string spool = ReplySpoolPath(directory.Path());
        test::FakePhone phone({.storeSize = c.storeSize, .announceNew = c.announced});
        ModemGate gate;
        Handed handed;
        ModemWatch watch(InboxOptions(phone, spool, c.timing), gate, SystemModemWatchClock(),
                         {.reply = handed.Sink()});
        watch.Start();
        ASSERT_TRUE(test::WaitUntil([&] { return phone.ReceivedCount("AT+CMGL=4") >= 1; }));
        for (const test::EncodedDeliver& pdu : pdus) phone.Inject(pdu.pdu);
        ASSERT_TRUE(test::WaitUntil([&] { return handed.Count() >= 200; }, 60s))
            << handed.Count() << " handed on, " << phone.StoredMessages() << " in the store, "
            << phone.WaitingInNetwork() << " in the network";
        EXPECT_TRUE(test::WaitUntil([&] { return phone.StoredMessages() == 0; }));
        watch.Stop();
        EXPECT_EQ(phone.WaitingInNetwork(), 0);
        std::map<std::string, int> texts;
        std::set<std::string> keys;
        for (const ReceivedSms& sms : handed.All()) {
            ++texts[sms.text];
            keys.insert(sms.key);
        }
        EXPECT_EQ(handed.Count(), 200u);
        EXPECT_EQ(keys.size(), 200u);
        for (const test::DeliverRequest& request : requests) {
            EXPECT_EQ(texts[request.text], 1) << request.text;
        }
        EXPECT_EQ(SpoolLines(spool).size(), 200u);
    }
}

struct LongCase {
    const char* name;
    const char* entry;
    const char* coding;
    std::string text;
};

std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The parts of a long reply come in the wrong order, the last one a store pass before the
// others and a short reply between them: the member's text comes out once, whole and in order.
TEST(ModemInboxTest, JoinsTheLongReplysPartsWhateverOrderTheyComeIn) {
    const LongCase cases[] = {
        {"7-bit, 8-bit reference", "ConcatenatedTextLong", "gsm",
         Repeated("Komme mit Atemschutz, Übung später {AGT} ", 9)},
        {"UCS-2, 16-bit reference", "ConcatenatedTextLong16bit", "ucs2",
         Repeated("Ja 👍 komme in 10 Min, Maschinist ✓ ", 6)},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<test::EncodedDeliver> parts =
            Encoded({Reply(c.text, "+491701234567", c.entry, c.coding)});
        ASSERT_GE(parts.size(), 3u);
        const std::vector<test::EncodedDeliver> shortOne = Encoded({Reply("Nein", "01701112223")});
        test::ScratchDirectory directory;
        test::FakePhone phone;
        ModemGate gate;
        Handed handed;
        ModemWatch watch(InboxOptions(phone, ReplySpoolPath(directory.Path())), gate,
                         SystemModemWatchClock(), {.reply = handed.Sink()});
        watch.Start();
        ASSERT_TRUE(test::WaitUntil([&] { return phone.ReceivedCount("AT+CMGL=4") >= 1; }));
        const int listings = phone.ReceivedCount("AT+CMGL=4");
        phone.Inject(parts.back().pdu);
        ASSERT_TRUE(test::WaitUntil([&] { return phone.ReceivedCount("AT+CMGL=4") > listings; }));
        EXPECT_EQ(phone.StoredMessages(), 1) << "a part alone waits in the store";
        phone.Inject(shortOne.front().pdu);
        for (std::size_t i = parts.size() - 1; i-- > 0;) phone.Inject(parts[i].pdu);
        ASSERT_TRUE(test::WaitUntil([&] { return handed.Count() >= 2; }));
        EXPECT_TRUE(test::WaitUntil([&] { return phone.StoredMessages() == 0; }));
        watch.Stop();
        const std::vector<ReceivedSms> all = handed.All();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].text, "Nein");
        EXPECT_EQ(all[1].text, c.text);
        EXPECT_EQ(all[1].sender, "+491701234567");
    }
}

struct GiveWayCase {
    const char* name;
    bool announced;  // the launcher tells the gate; otherwise the port is simply asked for
};

// The held port goes to a run at once when the gate is told, and within the watch's moment of
// letting go when nobody told it; a reply that came meanwhile is handed on as soon as the watch
// holds the port again.
TEST(ModemInboxTest, GivesThePortAwayAndReadsTheStoreWhenItTakesItBack) {
    const GiveWayCase cases[] = {{"a run the gate was told of", true},
                                 {"a run nobody announced", false}};
    const std::vector<test::EncodedDeliver> reply = Encoded({Reply("1", "+491701234567")});
    for (const GiveWayCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDirectory directory;
        test::FakePhone phone;
        ModemGate gate;
        Handed handed;
        ModemWatch watch(
            InboxOptions(phone, ReplySpoolPath(directory.Path()), {.shareEvery = 300ms}), gate,
            SystemModemWatchClock(), {.reply = handed.Sink()});
        watch.Start();
        ASSERT_TRUE(test::WaitUntil([&] { return phone.ReceivedCount("AT+CMGL=4") >= 1; }));
        if (c.announced) {
            gate.RunComing();
            ASSERT_TRUE(gate.AwaitPortsFree(ModemGate::kGiveWayLimit));
        }
        {
            ModemPort run;
            // As pagosend waits for a busy port; the gate's promise is the bound.
            ASSERT_NO_THROW(run.OpenDevice(phone.SlavePath(), 1,
                                           c.announced ? 0 : ModemGate::kGiveWayLimit.count()));
            phone.Inject(reply.front().pdu);
            ASSERT_TRUE(test::WaitUntil([&] { return phone.StoredMessages() == 1; }));
            EXPECT_EQ(handed.Count(), 0u) << "nobody reads while the run has the port";
        }
        if (c.announced) gate.RunEnded();
        ASSERT_TRUE(test::WaitUntil([&] { return handed.Count() >= 1; }));
        EXPECT_TRUE(test::WaitUntil([&] { return phone.StoredMessages() == 0; }));
        watch.Stop();
        EXPECT_EQ(handed.Count(), 1u);
    }
}

AlarmPlan PlanWithMembers(int members) {
    AlarmPlan plan;
    plan.loops.push_back({"Nord", {"G"}});
    PlanGroup group;
    group.name = "G";
    for (int i = 1; i <= members; ++i) {
        PlanPerson person;
        person.personId = i;
        person.useNumber1 = true;
        person.number1 = "0170 2000" + std::to_string(100 + i);
        person.namePart1 = "Mitglied";
        person.namePart2 = std::to_string(i);
        group.persons.push_back(person);
    }
    plan.groups.push_back(group);
    plan.waitMs = 2000;
    plan.timeoutMs = 2000;
    plan.comPort = 1;
    return plan;
}

struct SilentReporter : MessageReporter {
    void Show(const std::string&, const std::string&, MessageIcon) override {}
};

// While a run of forty holds the port, a member answers: the sender reads the store between
// its SMS and the reply reaches the sink before the run's last SMS, once. The watch's SMS to the
// modem's own number, come back meanwhile, is no reply: the sender leaves it, the watch takes it.
TEST(ModemInboxTest, AReplyDuringARunReachesTheSinkWhileTheRunGoesOn) {
    constexpr int kMembers = 40;
    const std::string kOwn = "+491709999999";
    test::ScratchDirectory directory;
    const std::string spool = ReplySpoolPath(directory.Path());
    // The network takes its time, so that the run lasts.
    test::FakePhone phone({.networkDelay = 100ms});
    test::ComDevice device(phone.SlavePath());
    ModemGate gate;
    std::atomic<std::size_t> sentWhenHanded{0};
    Handed handed;
    ModemWatchOptions options = InboxOptions(phone, spool);
    options.settings.selfNumber = kOwn;
    ModemWatch watch(options, gate, SystemModemWatchClock(), {.reply = [&](const ReceivedSms& sms) {
                         sentWhenHanded = phone.Pdus().size();
                         handed.Sink()(sms);
                     }});
    watch.Start();
    ASSERT_TRUE(test::WaitUntil([&] { return phone.ReceivedCount("AT+CNMI=") >= 1; }));

    const AlarmPlan plan = PlanWithMembers(kMembers);
    SilentReporter reporter;
    DispatchContext context;
    context.plan = &plan;
    context.loopArgument = Scrambled("Nord");
    context.directory = directory.Path();
    context.pane = [](const std::string&) {};
    context.reporter = &reporter;
    context.errorLine = [](const std::string&) {};
    context.fault = [](const std::string&) {};
    context.replySpool = spool;
    context.replyReadEveryMs = 300;
    // As the monitor's launcher: the alarm takes the ports, then the sender starts.
    gate.RunComing();
    ASSERT_TRUE(gate.AwaitPortsFree(ModemGate::kGiveWayLimit));
    int exitCode = -1;
    std::thread run([&] { exitCode = DispatchRun(context); });
    ASSERT_TRUE(test::WaitUntil([&] { return phone.Pdus().size() >= 5; }, 20s));
    const std::vector<test::EncodedDeliver> arrivals = Encoded(
        {Reply("ja, in 15 min", "+491702000105"), Reply("Pagora Selbsttest 0123abcd", kOwn)});
    for (const test::EncodedDeliver& arrival : arrivals) phone.Inject(arrival.pdu);
    const bool handedOn = test::WaitUntil([&] { return handed.Count() >= 1; }, 20s);
    run.join();
    EXPECT_EQ(phone.StoredMessages(), 1) << "the watch's own SMS stays in the store for it";
    gate.RunEnded();
    ASSERT_TRUE(handedOn);
    EXPECT_EQ(exitCode, kSenderAllConfirmed);
    EXPECT_LT(sentWhenHanded.load(), static_cast<std::size_t>(kMembers));
    // The watch holds the port again and finds nothing more to hand on.
    const int listings = phone.ReceivedCount("AT+CMGL=4");
    ASSERT_TRUE(test::WaitUntil([&] { return phone.ReceivedCount("AT+CMGL=4") > listings; }));
    watch.Stop();
    ASSERT_EQ(handed.Count(), 1u);
    EXPECT_EQ(handed.All().front().text, "ja, in 15 min");
    EXPECT_EQ(phone.StoredMessages(), 0);
}

SpoolEntry Entry(const std::string& key, const std::string& text) {
    SpoolEntry entry;
    entry.sms = {key, "/dev/ttyUSB0", "+491701234567", text, 1799000000, 1799000100};
    return entry;
}

// After a restart every line of the spool is handed on again, a key that stands twice once, a
// line a power cut cut short not at all; lines appended later follow.
TEST(ModemInboxTest, AfterARestartTheSpoolsLinesAreHandedOnAgain) {
    test::ScratchDirectory directory;
    const std::string spool = ReplySpoolPath(directory.Path());
    std::string problem;
    ASSERT_TRUE(
        AppendToSpool(spool, {Entry("a", "Ja"), Entry("b", "Nein"), Entry("a", "Ja")}, problem))
        << problem;
    {
        std::ofstream cut(spool, std::ios::app);
        cut << R"({"key":"c","modem":"/dev/ttyUSB0","sen)";
    }
    for (int life = 1; life <= 2; ++life) {
        SCOPED_TRACE("life " + std::to_string(life));
        Handed handed;
        ReplySpoolFollower follower(spool, handed.Sink(), 50ms);
        follower.Start();
        ASSERT_TRUE(test::WaitUntil([&] { return handed.Count() >= 2; }));
        if (life == 1) {
            ASSERT_TRUE(AppendToSpool(spool, {Entry("d", "später")}, problem)) << problem;
            follower.Notify();
        }
        ASSERT_TRUE(test::WaitUntil([&] { return handed.Count() >= 3; }));
        // One look more: nothing twice.
        const std::size_t before = handed.Count();
        follower.Notify();
        follower.Stop();
        EXPECT_EQ(before, 3u);
        std::vector<std::string> texts;
        for (const ReceivedSms& sms : handed.All()) texts.push_back(sms.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"Ja", "Nein", "später"}));
    }
}

}  // namespace
}  // namespace pagora
