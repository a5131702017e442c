// The standby receiver watching a real primary through a real broker.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <mutex>

#include "outputs/MqttPublisher.h"
#include "outputs/StandbyDecision.h"
#include "tests/outputs/BrokerFixture.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using test::Broker;
using test::ScratchDirectory;
using test::WaitUntil;

class SteadyStandbyClock final : public StandbyClock {
public:
    std::int64_t NowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// What the monitor will do: the decision behind a lock, fed by the publisher's thread.
struct Standby {
    SteadyStandbyClock clock;
    std::mutex mutex;
    StandbyDecision decision{clock};
    std::vector<StandbyVerdict> verdicts;
    int primaryMessages = 0;

    void Take(std::vector<StandbyVerdict> more) {
        verdicts.insert(verdicts.end(), more.begin(), more.end());
    }
    std::vector<StandbyVerdict> Verdicts() {
        std::lock_guard lock(mutex);
        return verdicts;
    }
};

TEST(MqttStandbyTest, StandbyHoldsBackWhileThePrimaryWorksAndSendsWhenItDies) {
    ScratchDirectory dir;
    Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();

    Standby standby;
    MqttSettings settings;
    settings.host = "127.0.0.1";
    settings.port = broker.Port();
    settings.topicPrefix = "reserve";
    settings.clientId = "reserve";
    settings.subscriptions = {"haupt/#"};
    MqttCallbacks callbacks;
    callbacks.connection = [&](bool connected) {
        std::lock_guard lock(standby.mutex);
        standby.Take(standby.decision.BrokerConnected(connected));
    };
    callbacks.message = [&](const std::string& topic, const std::string& payload) {
        std::lock_guard lock(standby.mutex);
        ++standby.primaryMessages;
        standby.Take(standby.decision.PrimaryMessage("haupt", topic, payload));
    };
    MqttPublisher publisher(settings, callbacks);
    ASSERT_TRUE(WaitUntil([&] { return publisher.Connected(); }));

    // The primary: its status and its alarm of "Nord" reach the standby.
    const pid_t primary =
        test::Spawn({PAGORA_MQTT_CHILD, std::to_string(broker.Port()), "haupt", "haupt"},
                    dir.Path("primary.out"));
    ASSERT_GT(primary, 0);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(standby.mutex);
        return standby.primaryMessages >= 2;
    })) << dir.Read("primary.out");

    {
        std::lock_guard lock(standby.mutex);
        standby.Take(standby.decision.OwnAlarm(1, "Nord"));
    }
    ASSERT_EQ(standby.Verdicts().size(), 1u);
    EXPECT_EQ(standby.Verdicts()[0].action, StandbyAction::Wait) << standby.Verdicts()[0].sentence;

    kill(primary, SIGKILL);
    int status = 0;
    waitpid(primary, &status, 0);
    ASSERT_TRUE(WaitUntil([&] { return standby.Verdicts().size() == 2; }));
    const StandbyVerdict last = standby.Verdicts()[1];
    EXPECT_EQ(last.alarmId, 1u);
    EXPECT_EQ(last.action, StandbyAction::Send);
    EXPECT_NE(last.sentence.find("offline"), std::string::npos) << last.sentence;
}

}  // namespace
}  // namespace pagora
