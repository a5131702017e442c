/*
 * Runs the publisher against a live broker and checks what subscribers receive. Each test starts a
 * broker in a scratch directory, builds a publisher from the shared local settings, and waits for
 * messages or journal lines instead of sleeping for fixed times. Where a message is not retained,
 * the subscriber has to be in place before it is published; retained status messages are also read
 * by clients that come late. Together the tests cover the event formats, the refresh, both ways of
 * going offline, the queue during an outage and the login.
 */
#include "outputs/MqttPublisher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "tests/outputs/BrokerFixture.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using test::Broker;
using test::Lines;
using test::Received;
using test::ScratchDirectory;
using test::Subscriber;
using test::WaitUntil;

// The client id follows the prefix, so "wache" gives "wache-publisher". It has to differ from the
// subscribers' ids, because a broker drops the older of two connections with the same id. The
// short reconnect times keep the outage test quick.
MqttSettings LocalSettings(int port, const std::string& prefix) {
    MqttSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.topicPrefix = prefix;
    settings.clientId = prefix + "-publisher";
    settings.reconnectMinMs = 100;
    settings.reconnectMaxMs = 400;
    return settings;
}

// The tests declare the journal before the publisher that gets these callbacks, so the publisher
// is destroyed first and can still write its last lines.
MqttCallbacks Journaling(Lines& journal) {
    MqttCallbacks callbacks;
    callbacks.journal = journal.Sink();
    return callbacks;
}

// Builds a filter for WaitFor. The wanted state is copied into the lambda, which outlives this
// call. A body that is not a JSON object gives false, because value() would throw on it.
auto StateIs(const std::string& state) {
    return [state](const Received& message) {
        const auto body = message.Json();
        return body.is_object() && body.value("state", "") == state;
    };
}

TEST(MqttPublisherTest, AlarmRunAndFaultArriveAsJsonAndTheStatusIsRetained) {
    ScratchDirectory dir;
    Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    Subscriber early(broker.Port(), "wache/#", "early");
    // The alarm is not retained, so it would be lost to a subscription that the broker has not
    // confirmed yet.
    ASSERT_TRUE(WaitUntil([&] { return early.Subscribed(); }));

    Lines journal;
    MqttPublisher publisher(LocalSettings(broker.Port(), "wache"), Journaling(journal));
    ASSERT_TRUE(WaitUntil([&] { return publisher.Connected(); })) << broker.Log();
    EXPECT_TRUE(journal.Contains("Verbunden mit dem Broker 127.0.0.1:")) << journal.All().size();

    // Windows-1252 bytes: u-umlaut and the euro sign, which Latin-1 does not have.
    const std::string loop =
        "Wache S\xfc"
        "d \x80";
    // The literal above is split because "d" is a hex digit and would otherwise be read as part of
    // the \xfc escape. One time stamp serves all events, so the expected strings can be computed
    // from it.
    const auto when = WallClock::now();
    publisher.PublishAlarm({loop, when, "fw-pc"});
    // Three different numbers, so swapped fields would show: 1 confirmed of 2 due with exit code 3
    // has to give all_confirmed false.
    publisher.PublishRun({loop, 1, 2, 3, "2026-12-24_18-30-05.log", when, "fw-pc"});
    // Faults carry the fault command's UTF-8 arguments.
    publisher.PublishFault({"sms", "Wache Süd €", "1 von 2 SMS nicht bestätigt", when, "fw-pc"});

    const Received alarm = early.WaitFor("wache/alarm");
    // Ends the test before fields are read from something that is not the alarm.
    ASSERT_EQ(alarm.topic, "wache/alarm");
    EXPECT_FALSE(alarm.retained);
    EXPECT_EQ(alarm.Json()["loop"], "Wache Süd €");
    EXPECT_EQ(alarm.Json()["host"], "fw-pc");
    EXPECT_EQ(alarm.Json()["time"], IsoLocalTime(when));

    const auto run = early.WaitFor("wache/run").Json();
    ASSERT_TRUE(run.is_object());
    EXPECT_EQ(run["loop"], "Wache Süd €");
    EXPECT_EQ(run["confirmed"], 1);
    EXPECT_EQ(run["due"], 2);
    EXPECT_EQ(run["exit_code"], 3);
    EXPECT_EQ(run["all_confirmed"], false);
    EXPECT_EQ(run["run_log"], "2026-12-24_18-30-05.log");

    const auto fault = early.WaitFor("wache/fault").Json();
    ASSERT_TRUE(fault.is_object());
    EXPECT_EQ(fault["kind"], "sms");
    EXPECT_EQ(fault["subject"], "Wache Süd €");
    EXPECT_EQ(fault["sentence"], "1 von 2 SMS nicht bestätigt");

    // One who subscribes later still learns the monitor's health: the status is retained.
    Subscriber late(broker.Port(), "wache/status", "late");
    const Received status = late.WaitFor("wache/status", StateIs("online"));
    ASSERT_EQ(status.topic, "wache/status") << broker.Log();
    // A broker sets this flag only on a message it had stored before the subscription; a live one
    // arrives with the flag cleared.
    EXPECT_TRUE(status.retained);
    EXPECT_EQ(status.Json()["capture"]["state"], "listening");
    EXPECT_EQ(status.Json()["version"], ProgramVersion());

    // A change goes out at once.
    StatusEvent down;
    down.listening = false;
    down.downSince = when;
    down.lastAlarm = AlarmEvent{loop, when, "fw-pc"};
    publisher.SetStatus(down);
    // The "online" status has already reached this subscriber, so the filter has to look for the
    // changed state and not just for the topic.
    const Received changed = late.WaitFor("wache/status", [](const Received& message) {
        return message.Json()["capture"]["state"] == "down";
    });
    ASSERT_EQ(changed.topic, "wache/status");
    EXPECT_EQ(changed.Json()["capture"]["since"], IsoLocalTime(when));
    EXPECT_EQ(changed.Json()["last_alarm"]["loop"], "Wache Süd €");
    // The status above carried the same alarm as last_alarm; that must not publish it again under
    // the alarm topic.
    EXPECT_EQ(early.On("wache/alarm").size(), 1u) << "one alarm, one message";
}

TEST(MqttPublisherTest, StatusIsRefreshedWithoutAChange) {
    ScratchDirectory dir;
    Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    Subscriber watcher(broker.Port(), "wache/status", "watcher");
    ASSERT_TRUE(WaitUntil([&] { return watcher.Subscribed(); }));
    MqttSettings settings = LocalSettings(broker.Port(), "wache");
    // Nobody calls SetStatus in this test. One status may come from connecting, but a third can
    // only come from the refresh.
    settings.statusRefreshMs = 200;
    MqttPublisher publisher(settings);
    EXPECT_TRUE(WaitUntil([&] { return watcher.On("wache/status").size() >= 3; }))
        << watcher.On("wache/status").size();
}

TEST(MqttPublisherTest, KilledMonitorTurnsStatusOfflineByTheLastWill) {
    ScratchDirectory dir;
    Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    Subscriber watcher(broker.Port(), "wache/#", "watcher");
    // The publisher runs in a process of its own because SIGKILL must end it without any
    // destructor, which leaves the broker to announce the end.
    const pid_t child =
        test::Spawn({PAGORA_MQTT_CHILD, std::to_string(broker.Port()), "wache", "child"},
                    dir.Path("child.out"));
    ASSERT_GT(child, 0);
    // The will is handed to the broker while connecting, so "online" proves that it is registered.
    // A kill before that would leave nothing to be sent.
    EXPECT_EQ(watcher.WaitFor("wache/status", StateIs("online")).topic, "wache/status")
        << dir.Read("child.out") << broker.Log();
    EXPECT_EQ(watcher.WaitFor("wache/alarm").Json()["loop"], "Nord");
    kill(child, SIGKILL);
    int status = 0;
    // Reaps the child, so that no zombie is left behind.
    waitpid(child, &status, 0);
    const Received offline = watcher.WaitFor("wache/status", StateIs("offline"));
    ASSERT_EQ(offline.topic, "wache/status") << broker.Log();
    // Retained, so a dashboard that connects afterwards sees it too.
    Subscriber late(broker.Port(), "wache/status", "late");
    const Received seen = late.WaitFor("wache/status");
    EXPECT_TRUE(seen.retained);
    EXPECT_TRUE(StateIs("offline")(seen)) << seen.payload;
}

TEST(MqttPublisherTest, CleanEndSaysOfflineItself) {
    ScratchDirectory dir;
    Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    Subscriber watcher(broker.Port(), "wache/#", "watcher");
    ASSERT_TRUE(WaitUntil([&] { return watcher.Subscribed(); }));
    {
        // The inner block ends the publisher's life while the watcher is still listening; the
        // alarm is published right before that, to be caught by the shutdown.
        MqttPublisher publisher(LocalSettings(broker.Port(), "wache"));
        ASSERT_EQ(watcher.WaitFor("wache/status", StateIs("online")).topic, "wache/status");
        publisher.PublishAlarm({"Nord", WallClock::now(), "fw-pc"});
    }
    // What was queued goes out before the goodbye.
    EXPECT_EQ(watcher.WaitFor("wache/alarm").Json()["loop"], "Nord");
    // A broker discards the will when a client disconnects properly, so here the publisher has to
    // publish "offline" itself.
    EXPECT_EQ(watcher.WaitFor("wache/status", StateIs("offline")).topic, "wache/status");
}

TEST(MqttPublisherTest, BrokerAwayQueuedMessagesArriveLaterAndOverflowDropsTheOldest) {
    ScratchDirectory dir;
    // Persistence keeps the watcher's session across the broker's restart, so messages that
    // reach the broker before the watcher is back wait for it.
    Broker broker(dir.Path(), "persistence true\npersistence_location " + dir.Path() + "/\n");
    ASSERT_TRUE(broker.Start()) << broker.Log();
    Subscriber watcher(broker.Port(), "wache/alarm", "watcher", false);
    ASSERT_TRUE(WaitUntil([&] { return watcher.Subscribed(); }));

    std::mutex mutex;
    std::size_t reportedDrops = 0;
    std::size_t reportedTotal = 0;
    MqttSettings settings = LocalSettings(broker.Port(), "wache");
    // With room for 5, the 8 alarms sent during the outage push out A1 to A3 and leave A4 to A8.
    settings.queueLimit = 5;
    Lines journal;
    MqttCallbacks callbacks = Journaling(journal);
    // The increments are summed and the total is overwritten, so it does not matter whether the
    // drops are reported singly or together: both end at 3. The lock is there because the callback
    // may run on another thread than the test.
    callbacks.dropped = [&](std::size_t dropped, std::size_t total) {
        std::lock_guard lock(mutex);
        reportedDrops += dropped;
        reportedTotal = total;
    };
    MqttPublisher publisher(settings, callbacks);
    ASSERT_TRUE(WaitUntil([&] { return publisher.Connected(); }));
    publisher.PublishAlarm({"vorher", WallClock::now(), "fw-pc"});
    // Shows that the whole path works before the broker is stopped, so a later failure points to
    // the outage.
    ASSERT_EQ(watcher.WaitFor("wache/alarm").Json()["loop"], "vorher");

    broker.Stop();
    // Alarms sent before the loss is noticed could still go to the dying connection instead of the
    // queue, and the drop count would then be off.
    ASSERT_TRUE(WaitUntil([&] { return !publisher.Connected(); }));
    EXPECT_TRUE(WaitUntil([&] { return journal.Contains("verloren"); }));
    for (int i = 1; i <= 8; ++i) {
        publisher.PublishAlarm({"A" + std::to_string(i), WallClock::now(), "fw-pc"});
    }
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return reportedDrops == 3;
    }));
    EXPECT_EQ(publisher.DroppedTotal(), 3u);

    ASSERT_TRUE(broker.Start()) << broker.Log();
    // A8 was queued last, so once it is here the others that survived have arrived before it and
    // the list below is complete.
    const Received last = watcher.WaitFor(
        "wache/alarm", [](const Received& message) { return message.Json()["loop"] == "A8"; });
    ASSERT_EQ(last.topic, "wache/alarm") << broker.Log();
    // QoS 1 may bring the message from before the outage twice; the queued ones come in order,
    // the three oldest dropped.
    std::vector<std::string> queued;
    for (const Received& message : watcher.On("wache/alarm")) {
        if (message.Json()["loop"] != "vorher") queued.push_back(message.Json()["loop"]);
    }
    EXPECT_EQ(queued, (std::vector<std::string>{"A4", "A5", "A6", "A7", "A8"}));
    // Declared after the publisher, so this lock is released before the publisher's destructor
    // runs and a late callback cannot block on it.
    std::lock_guard lock(mutex);
    EXPECT_EQ(reportedTotal, 3u);
}

TEST(MqttPublisherTest, LogsInWithThePasswordFileAndNeverShowsThePassword) {
    ScratchDirectory dir;
    const std::string secret = "geheim-4711";
    // -b takes the password from the command line and -c creates the file. The result is 0 only if
    // the shell could run the tool and it succeeded.
    ASSERT_EQ(std::system(("mosquitto_passwd -b -c " + dir.Path("passwd") + " florian " + secret +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    Broker broker(dir.Path(), "allow_anonymous false\npassword_file " + dir.Path("passwd") + "\n");
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // The broker knows the password without the newline, so the "right" case also shows that the
    // line end is not sent as part of it.
    std::ofstream(dir.Path("right")) << secret << "\n";
    std::ofstream(dir.Path("wrong")) << "falsch\n";
    std::ofstream(dir.Path("shown")) << secret << "\n";
    // "right" and "wrong" differ only in content, while "shown" holds the correct password, so
    // only its mode can be the reason for refusing it.
    for (const char* name : {"right", "wrong"}) ::chmod(dir.Path(name).c_str(), 0600);
    ::chmod(dir.Path("shown").c_str(), 0644);  // readable by every user: refused like a PIN file

    struct Case {
        std::string passwordFile;
        bool connects;
        std::string journalPart;
    };
    // The file "missing" is never created. Each case names a piece of the journal line that tells
    // its outcome.
    const std::vector<Case> cases = {
        {dir.Path("right"), true, "Verbunden"},
        {dir.Path("wrong"), false, "Anmeldung abgelehnt"},
        {dir.Path("missing"), false, "Passwort"},
        {dir.Path("shown"), false, "hat die Rechte 0644"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passwordFile);
        Lines journal;
        MqttSettings settings = LocalSettings(broker.Port(), "wache");
        settings.user = "florian";
        settings.passwordFile = c.passwordFile;
        MqttPublisher publisher(settings, Journaling(journal));
        // Waiting for the journal line comes first: Connected() is also false before an attempt is
        // decided, so the cases that must fail would otherwise pass too early.
        EXPECT_TRUE(WaitUntil([&] { return journal.Contains(c.journalPart); }))
            << (journal.All().empty() ? "" : journal.All().front());
        EXPECT_EQ(publisher.Connected(), c.connects);
        for (const std::string& line : journal.All()) {
            // Both passwords are searched for in every case, so neither the correct nor the
            // rejected one may turn up in a message.
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
            EXPECT_EQ(line.find("falsch"), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace pagora
