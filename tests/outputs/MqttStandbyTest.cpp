// The standby receiver watching a real primary through a real broker.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <mosquitto.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "outputs/MqttPublisher.h"
#include "outputs/OutputProbes.h"
#include "outputs/StandbyDecision.h"
#include "tests/outputs/BrokerFixture.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using test::Broker;
using test::ScratchDirectory;
using test::WaitUntil;

// Moved by the test: time-outs are decided without waiting for them.
class TestClock final : public StandbyClock {
public:
    // Stands at 0 until a test moves it, so a slow broker or machine cannot let a time-out pass by
    // accident.
    std::int64_t NowMs() override { return now.load(); }
    // Real time, because the alarm times the tests hand in are taken from WallClock too.
    std::int64_t WallMs() override { return UnixMs(WallClock::now()); }
    std::atomic<std::int64_t> now{0};
};

// What the monitor does: the decision behind a lock, fed by the publisher's thread.
struct Standby {
    // Must stay above decision, whose initializer uses it: members are constructed in the order of
    // their declaration.
    TestClock clock;
    // Guards the decision, the verdicts and both counters, which the publisher's callbacks change
    // while the test reads them.
    std::mutex mutex;
    StandbyDecision decision{clock};
    std::vector<StandbyVerdict> verdicts;
    int primaryMessages = 0;
    int retainedMessages = 0;

    // The caller holds the mutex. Locking here as well would block for good, since std::mutex is
    // not recursive and the callers already hold it for their call into the decision.
    void Take(std::vector<StandbyVerdict> more) {
        verdicts.insert(verdicts.end(), more.begin(), more.end());
    }
    // Locks by itself and returns a copy, so the test can look at the verdicts while callbacks add
    // more. Do not call it with the mutex held.
    std::vector<StandbyVerdict> Verdicts() {
        std::lock_guard lock(mutex);
        return verdicts;
    }
};

// Runs a real primary as a child process, raises the same loop's alarm on the standby, then kills
// the primary. The verdicts have to go from Wait to Send with the clock standing still.
TEST(MqttStandbyTest, StandbyHoldsBackWhileThePrimaryWorksAndSendsWhenItDies) {
    ScratchDirectory dir;
    Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();

    // Declared before the publisher so that it is destroyed after it: the callbacks refer to it
    // for as long as the publisher lives.
    Standby standby;
    MqttSettings settings;
    settings.host = "127.0.0.1";
    settings.port = broker.Port();
    settings.topicPrefix = "reserve";
    settings.clientId = "reserve";
    // The # takes in each topic below haupt, so status and alarm both arrive through one
    // subscription.
    settings.subscriptions = {"haupt/#"};
    MqttCallbacks callbacks;
    // A change of the connection can bring verdicts of its own, so its result is collected like
    // that of a message.
    callbacks.connection = [&](bool connected) {
        std::lock_guard lock(standby.mutex);
        standby.Take(standby.decision.BrokerConnected(connected));
    };
    callbacks.message = [&](const std::string& topic, const std::string& payload, bool retained) {
        std::lock_guard lock(standby.mutex);
        ++standby.primaryMessages;
        standby.Take(standby.decision.PrimaryMessage("haupt", topic, payload, retained));
    };
    MqttPublisher publisher(settings, callbacks);
    ASSERT_TRUE(WaitUntil([&] { return publisher.Connected(); }));

    // The primary: its status and its alarm of "Nord" reach the standby.
    const pid_t primary =
        test::Spawn({PAGORA_MQTT_CHILD, std::to_string(broker.Port()), "haupt", "haupt"},
                    dir.Path("primary.out"));
    // Has to stop the test here: Spawn gives -1 on failure, and kill(-1, SIGKILL) further down
    // would hit every process this user may signal.
    ASSERT_GT(primary, 0);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(standby.mutex);
        // Two messages are the status and the alarm. Waiting for both makes sure that the decision
        // knows of the primary's alarm before the standby's own is raised.
        return standby.primaryMessages >= 2;
    })) << dir.Read("primary.out");

    {
        std::lock_guard lock(standby.mutex);
        standby.Take(standby.decision.OwnAlarm(1, "Nord", UnixMs(WallClock::now())));
    }
    // One alarm gives one verdict, and the index below relies on it.
    ASSERT_EQ(standby.Verdicts().size(), 1u);
    EXPECT_EQ(standby.Verdicts()[0].action, StandbyAction::Wait) << standby.Verdicts()[0].sentence;

    // SIGKILL leaves the primary no time to disconnect. After a clean disconnect the broker would
    // discard the last will, and no "offline" would be sent.
    kill(primary, SIGKILL);
    int status = 0;
    // Collects the dead child so that it does not stay behind as a zombie.
    waitpid(primary, &status, 0);
    // The clock is still at 0, so the second verdict comes from the broker's news and not from a
    // time-out.
    ASSERT_TRUE(WaitUntil([&] { return standby.Verdicts().size() == 2; }));
    const StandbyVerdict last = standby.Verdicts()[1];
    EXPECT_EQ(last.alarmId, 1u);
    EXPECT_EQ(last.action, StandbyAction::Send);
    EXPECT_NE(last.sentence.find("offline"), std::string::npos) << last.sentence;
}

// Anyone with a login may leave retained messages on the primary's topics: an "online" that
// hides the last will, an alarm and an "all confirmed" for it. None of it keeps the standby's
// sender off.
TEST(MqttStandbyTest, RetainedForgeriesOnThePrimarysTopicsAreIgnored) {
    ScratchDirectory dir;
    Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // Prefix, milliseconds and a number, as in "haupt:1700000000000:1". The forged alarm and the
    // forged run share the id so that they belong together.
    const std::string id = "haupt:" + std::to_string(UnixMs(WallClock::now())) + ":1";
    {
        // A plain int is enough: the callback that counts runs inside mosquitto_loop, on this
        // thread.
        int acknowledged = 0;
        mosquitto* forger = mosquitto_new("forger", true, &acknowledged);
        ASSERT_NE(forger, nullptr);
        mosquitto_publish_callback_set(
            forger, [](mosquitto*, void* count, int) { ++*static_cast<int*>(count); });
        ASSERT_EQ(mosquitto_connect(forger, "127.0.0.1", broker.Port(), 30), MOSQ_ERR_SUCCESS);
        // The alarm carries the present time, so it cannot be passed over merely for being old.
        const std::pair<std::string, std::string> forged[] = {
            {"haupt/status", R"({"state":"online"})"},
            {"haupt/alarm", R"({"event":"alarm","loop":"Nord","alarm_id":")" + id +
                                R"(","detected_ms":)" + std::to_string(UnixMs(WallClock::now())) +
                                "}"},
            {"haupt/run",
             R"({"event":"run","loop":"Nord","alarm_id":")" + id + R"(","all_confirmed":true})"},
        };
        for (const auto& [topic, payload] : forged) {
            // QoS 1 makes the broker acknowledge each message, which is what the callback counts.
            // The retain flag makes it keep them for the standby, which subscribes later.
            ASSERT_EQ(mosquitto_publish(forger, nullptr, topic.c_str(),
                                        static_cast<int>(payload.size()), payload.data(), 1, true),
                      MOSQ_ERR_SUCCESS);
        }
        // Stored by the broker once it acknowledged each.
        ASSERT_TRUE(WaitUntil([&] {
            // Without the loop nothing is read from the socket and the count would stay at 0.
            mosquitto_loop(forger, 50, 1);
            return acknowledged == 3;
        }));
        mosquitto_disconnect(forger);
        // One more turn gives the disconnect a chance to go out before the client is destroyed.
        mosquitto_loop(forger, 50, 1);
        mosquitto_destroy(forger);
    }

    Standby standby;
    MqttSettings settings;
    settings.host = "127.0.0.1";
    settings.port = broker.Port();
    settings.topicPrefix = "reserve";
    settings.clientId = "reserve";
    settings.subscriptions = {"haupt/alarm", "haupt/run", "haupt/status"};
    MqttCallbacks callbacks;
    callbacks.connection = [&](bool connected) {
        std::lock_guard lock(standby.mutex);
        standby.Take(standby.decision.BrokerConnected(connected));
    };
    callbacks.message = [&](const std::string& topic, const std::string& payload, bool retained) {
        std::lock_guard lock(standby.mutex);
        ++standby.primaryMessages;
        standby.retainedMessages += retained ? 1 : 0;
        standby.Take(standby.decision.PrimaryMessage("haupt", topic, payload, retained));
    };
    MqttPublisher publisher(settings, callbacks);
    // Counts retained messages instead of asking for the connection: all three forgeries have to
    // be through the decision before the own alarm is raised, or the test would prove nothing.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(standby.mutex);
        return standby.retainedMessages == 3;
    })) << broker.Log();

    {
        std::lock_guard lock(standby.mutex);
        standby.Take(standby.decision.OwnAlarm(1, "Nord", UnixMs(WallClock::now())));
    }
    ASSERT_EQ(standby.Verdicts().size(), 1u);
    // Wait alone does not tell whether the forged alarm was believed, since a believed one gives
    // Wait too. The sentence does: it has to say that the primary's message is still awaited.
    EXPECT_EQ(standby.Verdicts()[0].action, StandbyAction::Wait) << standby.Verdicts()[0].sentence;
    EXPECT_NE(standby.Verdicts()[0].sentence.find("Meldung des Hauptempfängers"), std::string::npos)
        << "the retained alarm is not taken for the primary's: " << standby.Verdicts()[0].sentence;

    // The window passes without a live alarm from the primary: our sender runs.
    {
        std::lock_guard lock(standby.mutex);
        // Jumps from 0 to 10000 ms. Moving the clock decides nothing by itself; the verdict comes
        // from the Tick that follows.
        standby.clock.now = 10000;
        standby.Take(standby.decision.Tick());
    }
    ASSERT_EQ(standby.Verdicts().size(), 2u);
    EXPECT_EQ(standby.Verdicts()[1].action, StandbyAction::Send) << standby.Verdicts()[1].sentence;
}

// A primary with a key signs what it publishes; the standby with the same key takes its alarm
// and its run start through the broker, and an unsigned copy another client sends is dropped.
TEST(MqttStandbyTest, SignedEventsOfThePrimaryCountAndAnUnsignedForgeryDoesNot) {
    ScratchDirectory dir;
    Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const std::string key = "schluessel-fuer-beide-empfaenger";

    Standby standby;
    // Set before the publisher exists, so no callback can be using the decision yet and no lock is
    // needed.
    standby.decision.RequireSignatures(key);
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
    callbacks.message = [&](const std::string& topic, const std::string& payload, bool retained) {
        std::lock_guard lock(standby.mutex);
        ++standby.primaryMessages;
        standby.Take(standby.decision.PrimaryMessage("haupt", topic, payload, retained));
    };
    MqttPublisher reserve(settings, callbacks);
    ASSERT_TRUE(WaitUntil([&] { return reserve.Connected(); }));

    const auto now = WallClock::now();
    {
        // The own alarm comes first and gives verdict 0; the primary's signed alarm and run start
        // then give 1 and 2.
        std::lock_guard lock(standby.mutex);
        standby.Take(standby.decision.OwnAlarm(1, "Nord", UnixMs(now)));
    }
    // The forger first: an unsigned copy of what the primary will say.
    const AlarmEvent alarm{"Nord", now, "haupt", 1};
    // Same broker, but with the primary's prefix. The client id has to differ, because a broker
    // drops the older of two clients with the same id.
    MqttSettings forgerSettings = settings;
    forgerSettings.topicPrefix = "haupt";
    forgerSettings.clientId = "forger";
    forgerSettings.subscriptions.clear();
    MqttPublisher forger(forgerSettings);
    ASSERT_TRUE(WaitUntil([&] { return forger.Connected(); }));
    forger.PublishAlarm(alarm);
    // The forged alarm has to arrive before the real one is sent; otherwise the signed alarm could
    // be the one that is counted here.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(standby.mutex);
        return standby.primaryMessages >= 2;  // its status and the alarm
    }));
    // Differs from the forger in client id and key. Both publish the same alarm, so the signature
    // decides which one counts.
    MqttSettings primarySettings = forgerSettings;
    primarySettings.clientId = "haupt";
    primarySettings.signingKey = key;
    MqttPublisher primary(primarySettings);
    primary.PublishAlarm(alarm);
    primary.PublishRunStart({alarm, 300000, WallClock::now()});
    ASSERT_TRUE(WaitUntil([&] { return standby.Verdicts().size() == 3; })) << broker.Log();
    const std::vector<StandbyVerdict> verdicts = standby.Verdicts();
    EXPECT_NE(verdicts[1].sentence.find("hat sie gemeldet"), std::string::npos)
        << verdicts[1].sentence;
    EXPECT_NE(verdicts[2].sentence.find("der Sender des Hauptempfängers läuft"), std::string::npos)
        << verdicts[2].sentence;
    // Taken after the last call of Verdicts(), which locks the same mutex. It is needed because
    // the publisher is still running.
    std::lock_guard lock(standby.mutex);
    const std::vector<std::string> notes = standby.decision.TakeNotes();
    ASSERT_FALSE(notes.empty());
    // The dropped copy leaves a note saying that it was not signed.
    EXPECT_NE(notes[0].find("nicht signiert"), std::string::npos) << notes[0];
}

// What `check` asks the broker on a standby: may its login write under the primary's prefix?
// With one user per receiver and the guide's access list, no; with a shared login, yes.
TEST(MqttStandbyTest, TheWriteProbeTellsAnAccessListThatGuardsThePrimaryFromOneThatDoesNot) {
    ScratchDirectory dir;
    for (const char* user : {"haupt", "zweit"}) {
        // The first user gets -c, which creates the password file. With -c for the second user
        // too, the file would be written anew and "haupt" would be lost.
        ASSERT_EQ(std::system(("mosquitto_passwd -b " +
                               std::string(user == std::string("haupt") ? "-c " : "") +
                               dir.Path("passwd") + " " + user + " pw-" + user + " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        // The probe reads its password from a file, so each user gets one, readable by its owner
        // alone.
        std::ofstream(dir.Path(std::string(user) + ".pw")) << "pw-" << user << "\n";
        ::chmod(dir.Path(std::string(user) + ".pw").c_str(), 0600);
    }
    // Both may read everything under pagora/, but each may write just below its own prefix. A
    // probe that tried reading would see no difference between them.
    std::ofstream(dir.Path("acl"))
        << "user haupt\ntopic readwrite pagora/haupt/#\ntopic read pagora/#\n"
           "user zweit\ntopic readwrite pagora/zweit/#\ntopic read pagora/#\n";
    Broker broker(dir.Path(), "allow_anonymous false\npassword_file " + dir.Path("passwd") +
                                  "\nacl_file " + dir.Path("acl") + "\n");
    ASSERT_TRUE(broker.Start()) << broker.Log();
    struct Case {
        const char* user;
        bool refused;
    };
    // The second row is the counter-check: "haupt" may write there, so a probe that reports a
    // refusal for everyone fails.
    for (const Case c : {Case{"zweit", true}, Case{"haupt", false}}) {
        SCOPED_TRACE(c.user);
        MqttSettings settings;
        settings.host = "127.0.0.1";
        settings.port = broker.Port();
        settings.topicPrefix = std::string("pagora/") + c.user;
        settings.clientId = std::string("probe-") + c.user;
        settings.user = c.user;
        settings.passwordFile = dir.Path(std::string(c.user) + ".pw");
        const ForeignWriteProbe probe = ProbeForeignWrite(settings, "pagora/haupt");
        // Without a connection the fields below say nothing about the access list, so the test
        // stops with the reason.
        ASSERT_TRUE(probe.connected) << probe.failure << broker.Log();
        EXPECT_TRUE(probe.answered);
        EXPECT_EQ(probe.refused, c.refused);
    }
}

}  // namespace
}  // namespace pagora
