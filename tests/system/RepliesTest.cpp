// Members' replies the whole way: an SMS from the network into the fake phone's store, read by
// the monitor's modem watch (the monitor idle) or by a running sender between its SMS, counted
// for the incident whose SMS the member had, and the tally on the broker as retained
// <prefix>/incident.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/support/PduEncoder.h"
#include "tests/system/MonitorOnBroker.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using test::Received;
using test::SystemRig;

constexpr int kRunMembers = 40;

// Replaces the one place of `part` in `text`; false when it is not there.
bool ReplaceOnce(std::string& text, const std::string& part, const std::string& with) {
    const auto at = text.find(part);
    if (at == std::string::npos) return false;
    text.replace(at, part.size(), with);
    return true;
}

// The chain's configuration with "Nord" alarming forty members and Aylin of "Süd" a breathing-
// apparatus wearer. The network confirms each SMS after 300 ms (the phone's delay), so Nord's
// run takes about twelve seconds; every alarm an incident of its own.
std::string RepliesConfiguration(int brokerPort) {
    std::string toml = test::ChainConfiguration();
    std::string more;
    for (int id = 4; id <= kRunMembers + 1; ++id) {
        const std::string two = (id < 10 ? "0" : "") + std::to_string(id);
        more += "[[group.person]]\nperson_id = " + std::to_string(id) +
                "\nname_part1 = \"Mitglied\"\nname_part2 = \"" + two +
                "\"\nnumber1 = \"+49 170 10000" + two + "\"\n\n";
    }
    // The network's 300 ms well within the time an SMS has to be confirmed.
    const bool changed =
        ReplaceOnce(toml, "wait_ms = 300\ntimeout_ms = 300", "wait_ms = 2000\ntimeout_ms = 1000") &&
        ReplaceOnce(toml, "[[group]]\nname = \"Zug 2\"", more + "[[group]]\nname = \"Zug 2\"") &&
        ReplaceOnce(toml, "number1 = \"+49 170 2222222\"",
                    "number1 = \"+49 170 2222222\"\nfunctions = [\"AGT\"]");
    if (!changed) return {};
    // The watch's looks off: with replies on it holds the modems all the same.
    const std::string system =
        "\n[system]\nincident_seconds = 0\nmodem_check_minutes = 0\n\n"
        "[system.replies]\nenabled = true\n";
    return toml + system + test::MqttTable(brokerPort, "wache");
}

// A member's SMS as the network hands it to the modem (gammu writes the PDU).
std::string ReplyPdu(const std::string& text, const std::string& sender) {
    return test::MemberSmsPdu(text, sender, PAGORA_PDU_ENCODER);
}

// A tally of that incident with `count` under `key`.
auto IncidentWith(const std::string& incidentId, const char* key, int count) {
    return [incidentId, key, count](const Received& message) {
        const auto body = message.Json();
        return body.is_object() && body.value("incident_id", "") == incidentId &&
               body.value(key, -1) == count;
    };
}

auto LoopIs(const std::string& loop) { return test::BodyHas("loop", loop); }

class RepliesOnBroker : public test::MonitorOnBrokerTest {
protected:
    // One line more for the phone's network: it takes the SMS into its store.
    void FromNetwork(const std::string& pdu) const {
        std::ofstream(mRig.Path("network.pdus"), std::ios::app) << pdu << '\n';
    }
    // Every tally so far, for a failure's message.
    std::string Tallies() const {
        std::string all;
        for (const Received& message : mWatcher->On("wache/incident")) {
            all += message.payload + "\n";
        }
        for (const std::string& log : mRig.RunLogs()) {
            for (const std::string& line : mRig.Lines(log)) all += line + "\n";
        }
        return all + mRig.MonitorErrors();
    }
    std::string IncidentOf(const std::string& loop) const {
        const Received alarm = mWatcher->WaitFor("wache/alarm", LoopIs(loop), 30s);
        return alarm.Json().is_object() ? alarm.Json().value("incident_id", "") : "";
    }
};

TEST_F(RepliesOnBroker, AReplyIsCountedWithTheMonitorIdleAndDuringARunOfForty) {
    SystemRig& rig = mRig;
    const test::Subscriber& watcher = *mWatcher;
    const std::string aylin = ReplyPdu("Ja, in 10 min", "01702222222");
    const std::string member4 = ReplyPdu("komme", "+491701000004");
    ASSERT_FALSE(aylin.empty());
    ASSERT_FALSE(member4.empty());
    const std::string configuration = RepliesConfiguration(mBroker.Port());
    ASSERT_FALSE(configuration.empty()) << "the chain's configuration changed";
    ASSERT_TRUE(rig.Configure(configuration));
    ASSERT_TRUE(
        rig.StartPhone({"--network-delay-ms", "300", "--inbox-file", rig.Path("network.pdus")}));
    // The watch takes the port at once instead of a minute after the start.
    ASSERT_TRUE(rig.StartMonitor({{"PAGORA_MODEM_WATCH_START_SECONDS", "0"}}));

    // Süd's run, then Aylin's answer in the national form of her number while nothing runs.
    ASSERT_TRUE(rig.PlayAlarm("Süd"));
    const std::string sued = IncidentOf("Süd");
    ASSERT_FALSE(sued.empty()) << rig.MonitorErrors();
    ASSERT_EQ(watcher.WaitFor("wache/run", LoopIs("Süd"), 60s).topic, "wache/run")
        << rig.MonitorErrors();
    ASSERT_EQ(watcher.WaitFor("wache/incident", IncidentWith(sued, "open", 1), 15s).topic,
              "wache/incident")
        << "her SMS confirmed, no answer yet:\n"
        << Tallies();
    FromNetwork(aylin);
    const Received tally = watcher.WaitFor("wache/incident", IncidentWith(sued, "coming", 1), 15s);
    ASSERT_EQ(tally.topic, "wache/incident") << rig.MonitorErrors();
    const auto body = tally.Json();
    EXPECT_EQ(body["open"], 0) << tally.payload;
    EXPECT_EQ(body["declined"], 0) << tally.payload;
    EXPECT_EQ(body["functions"].value("AGT", 0), 1) << tally.payload;
    bool aylinSeen = false;
    for (const auto& responder : body["responders"]) {
        if (responder.value("person_id", 0) != 3) continue;
        aylinSeen = true;
        EXPECT_EQ(responder["answer"], "coming") << tally.payload;
        EXPECT_EQ(responder["minutes"], 10) << tally.payload;
    }
    EXPECT_TRUE(aylinSeen) << tally.payload;
    const Received reply = watcher.WaitFor("wache/reply", [&](const Received& message) {
        return message.Json().is_object() && message.Json().value("incident_id", "") == sued;
    });
    ASSERT_EQ(reply.topic, "wache/reply");
    EXPECT_EQ(reply.Json()["person_id"], 3) << reply.payload;
    EXPECT_EQ(reply.Json()["text"], "Ja, in 10 min") << reply.payload;

    // Nord's forty: member 4, the fifth to have the SMS, answers once it is out, the run still
    // under way.
    const std::size_t before = rig.Pdus().size();
    ASSERT_TRUE(rig.PlayAlarm("Nord"));
    const std::string nord = IncidentOf("Nord");
    ASSERT_FALSE(nord.empty()) << rig.MonitorErrors();
    ASSERT_NE(nord, sued);
    ASSERT_TRUE(test::WaitUntil([&] { return rig.Pdus().size() >= before + 5; }, 30s))
        << rig.MonitorErrors();
    FromNetwork(member4);
    // The bound is the brigade's: a reply during a run of forty is on the broker within 20 s.
    const Received during = watcher.WaitFor("wache/incident", IncidentWith(nord, "coming", 1), 20s);
    ASSERT_EQ(during.topic, "wache/incident") << rig.MonitorErrors();
    bool member4Seen = false;
    const auto duringBody = during.Json();
    for (const auto& responder : duringBody["responders"]) {
        if (responder.value("person_id", 0) == 4) member4Seen = responder["answer"] == "coming";
    }
    EXPECT_TRUE(member4Seen) << during.payload;
    // The run goes on to all forty; the reply stays one.
    const Received run = watcher.WaitFor("wache/run", LoopIs("Nord"), 60s);
    ASSERT_EQ(run.topic, "wache/run") << rig.MonitorErrors();
    EXPECT_EQ(run.Json()["confirmed"], kRunMembers) << run.payload;
    const Received last = watcher.WaitFor("wache/incident", IncidentWith(nord, "open", 39), 15s);
    ASSERT_EQ(last.topic, "wache/incident") << rig.MonitorErrors();
    EXPECT_EQ(last.Json()["coming"], 1) << last.payload;
    // A client that comes later is handed the tally the broker keeps.
    test::Subscriber later(mBroker.Port(), "wache/incident", "later");
    const Received kept = later.WaitFor("wache/incident", IncidentWith(nord, "open", 39));
    ASSERT_EQ(kept.topic, "wache/incident");
    EXPECT_TRUE(kept.retained);
    EXPECT_EQ(kept.Json()["coming"], 1) << kept.payload;
}

}  // namespace
}  // namespace pagora
