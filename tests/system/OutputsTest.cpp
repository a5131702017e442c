// The monitor on a real broker: a played alarm arrives on <prefix>/alarm, its sender run's
// outcome on <prefix>/run with the SMS counts of its run log, and the retained status turns
// "offline" when the monitor is killed.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>

#include "tests/outputs/BrokerFixture.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/system/SystemRig.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using test::Received;
using test::SystemRig;

auto StateIs(const std::string& state) {
    return [state](const Received& message) {
        const auto body = message.Json();
        return body.is_object() && body.value("state", "") == state;
    };
}

// A broker of its own, a client that hears everything under wache/, and a rig with its sound
// server; the monitor configured for that broker.
class MonitorOnBroker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mBroker.Start()) << mBroker.Log();
        mWatcher = std::make_unique<test::Subscriber>(mBroker.Port(), "wache/#", "watcher");
        ASSERT_TRUE(test::WaitUntil([&] { return mWatcher->Subscribed(); }, 10s));
        ASSERT_TRUE(mRig.StartSoundServer());
    }
    std::string Configuration() const {
        return test::ChainConfiguration() + test::MqttTable(mBroker.Port(), "wache");
    }

    test::ScratchDirectory mBrokerDirectory;
    test::Broker mBroker{mBrokerDirectory.Path()};
    std::unique_ptr<test::Subscriber> mWatcher;
    SystemRig mRig;
};

TEST_F(MonitorOnBroker, AlarmAndRunArriveAndTheLastWillSaysOfflineWhenTheMonitorDies) {
    SystemRig& rig = mRig;
    const test::Subscriber& watcher = *mWatcher;
    ASSERT_TRUE(rig.Configure(Configuration()));
    ASSERT_TRUE(rig.StartPhone());
    ASSERT_TRUE(rig.StartMonitor());
    ASSERT_EQ(watcher.WaitFor("wache/status", StateIs("online")).topic, "wache/status")
        << rig.MonitorErrors();
    // Nothing plays yet: the capture listens, and its input says it hears digital silence
    // within a look of the input watch, not only when the fault is due minutes later.
    const auto inputIs = [](const std::string& input) {
        return [input](const Received& message) {
            const auto body = message.Json();
            return body.is_object() && body.contains("capture") &&
                   body["capture"].value("state", "") == "listening" &&
                   body["capture"].value("input", "") == input;
        };
    };
    EXPECT_EQ(watcher.WaitFor("wache/status", inputIs("silent"), 30s).topic, "wache/status")
        << rig.MonitorErrors();

    ASSERT_TRUE(rig.PlayAlarm("Süd"));
    const Received alarm = watcher.WaitFor("wache/alarm", {}, 30s);
    ASSERT_EQ(alarm.topic, "wache/alarm") << rig.MonitorErrors();
    EXPECT_EQ(alarm.Json()["loop"], "Süd");
    const Received run = watcher.WaitFor("wache/run", {}, 60s);
    ASSERT_EQ(run.topic, "wache/run") << rig.MonitorErrors();
    EXPECT_EQ(run.Json()["loop"], "Süd");
    EXPECT_EQ(run.Json()["exit_code"], 0);
    EXPECT_EQ(rig.Pdus().size(), 1u) << "the SMS went out as before";
    // The counts as the sender's run log states them, and that log's name.
    EXPECT_EQ(run.Json()["confirmed"], 1) << run.payload;
    EXPECT_EQ(run.Json()["due"], 1) << run.payload;
    EXPECT_TRUE(
        std::regex_match(run.Json().value("run_log", ""), std::regex(R"(\d{4}(-\d\d){5}\.log)")))
        << run.payload;
    const Received status = watcher.WaitFor("wache/status", [](const Received& message) {
        return message.Json()["last_alarm"].is_object();
    });
    EXPECT_EQ(status.Json()["last_alarm"]["loop"], "Süd") << status.payload;
    EXPECT_EQ(watcher.WaitFor("wache/status", inputIs("ok"), 30s).topic, "wache/status");

    rig.Monitor().Kill();
    EXPECT_EQ(watcher.WaitFor("wache/status", StateIs("offline"), 20s).topic, "wache/status");
}

// A configuration file damaged under the running monitor is an open fault in the retained
// status until a good one is read: then it leaves the list and a "cleared" event says so.
TEST_F(MonitorOnBroker, AConfigurationFaultLeavesTheStatusOnceAGoodFileIsRead) {
    SystemRig& rig = mRig;
    const test::Subscriber& watcher = *mWatcher;
    ASSERT_TRUE(rig.Configure(Configuration()));
    ASSERT_TRUE(rig.StartPhone());
    ASSERT_TRUE(rig.StartMonitor());
    ASSERT_EQ(watcher.WaitFor("wache/status", StateIs("online")).topic, "wache/status")
        << rig.MonitorErrors();
    const auto configFaultOpen = [](bool open) {
        return [open](const Received& message) {
            const auto body = message.Json();
            if (!body.is_object() || !body.contains("faults")) return false;
            bool found = false;
            for (const auto& fault : body["faults"]) {
                found |= fault.value("kind", "") == "config" &&
                         fault.value("subject", "") == "SMSConfig1.dat";
            }
            return found == open;
        };
    };

    rig.Write("SMSConfig1.dat.new", "kaputt");
    ASSERT_EQ(::rename(rig.Path("SMSConfig1.dat.new").c_str(), rig.Path("SMSConfig1.dat").c_str()),
              0);
    ASSERT_EQ(watcher.WaitFor("wache/status", configFaultOpen(true), 30s).topic, "wache/status")
        << rig.MonitorErrors();

    ASSERT_TRUE(rig.Configure(Configuration()));
    const Received cleared = watcher.WaitFor(
        "wache/fault",
        [](const Received& message) {
            const auto body = message.Json();
            return body.is_object() && body.value("event", "") == "cleared" &&
                   body.value("subject", "") == "SMSConfig1.dat";
        },
        30s);
    ASSERT_EQ(cleared.topic, "wache/fault") << rig.MonitorErrors();
    EXPECT_EQ(cleared.Json().value("kind", ""), "config") << cleared.payload;
    EXPECT_EQ(watcher.WaitFor("wache/status", configFaultOpen(false), 30s).topic, "wache/status")
        << rig.MonitorErrors();
}

}  // namespace
}  // namespace pagora
