// pagora-admin check for the broker and the webhooks: a real mosquitto started by the test and a
// small HTTP receiver. The check must not disturb a monitor that is publishing meanwhile.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "admin/check/Checklist.h"
#include "outputs/MqttPublisher.h"
#include "tests/admin/AdminTestSupport.h"
#include "tests/outputs/BrokerFixture.h"
#include "tests/outputs/HttpReceiver.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using test::Broker;
using test::Received;
using test::Receiver;
using test::ScratchDirectory;
using test::Subscriber;
using test::WaitUntil;

// Checks the report on outputs, the MQTT broker and the webhooks, against a mosquitto and HTTP
// receivers that run on this machine for the test. RunCheck calls the check function directly and
// returns its text with the number of faults; the last test goes through the executable and a
// settings file instead. BrokerAt supplies basic broker settings, which the tests extend with a
// user, a key file or a role. Messages arrive asynchronously, so a watching subscriber must be
// subscribed before anything is published, and tests wait for a message or a state before they go
// on.
struct Outcome {
    std::string text;
    int faults = 0;
};

// sendTest stands for --send-test and is off unless a test asks for it, so a plain run must not
// deliver events to webhooks. The settings are copied into fresh options, so two runs with the
// same settings do not affect each other.
Outcome RunCheck(const OutputSettings& outputs, bool sendTest = false) {
    CheckOptions options;
    options.outputs = outputs;
    options.sendTest = sendTest;
    std::ostringstream out;
    Checklist list(out);
    CheckOutputs(options, list);
    return {out.str(), list.Faults()};
}

// An anonymous connection without encryption settings or a key. The prefix decides the topics:
// with "wache" the test message goes to wache/check.
OutputSettings BrokerAt(int port, const std::string& prefix) {
    OutputSettings outputs;
    outputs.mqtt.enabled = true;
    outputs.mqtt.host = "127.0.0.1";
    outputs.mqtt.port = port;
    outputs.mqtt.topicPrefix = prefix;
    return outputs;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Makes a condition for WaitFor. The state is captured by copy because the condition outlives this
// call. The test for an object comes first, since value() throws on any other kind of JSON; a
// message of another form simply does not match.
auto StateIs(const std::string& state) {
    return [state](const Received& message) {
        const auto body = message.Json();
        return body.is_object() && body.value("state", "") == state;
    };
}

// Without an enabled broker or a webhook the report stays silent, so an installation that uses
// neither sees no extra points.
TEST(OutputsCheckTest, NothingSetUpMeansNoLines) {
    const Outcome outcome = RunCheck(OutputSettings{});
    EXPECT_EQ(outcome.text, "");
    EXPECT_EQ(outcome.faults, 0);
}

// The test message goes round the broker on <prefix>/check; the monitor connected with the same
// configured client id stays connected, and its retained status stays "online".
TEST(OutputsCheckTest, BrokerCheckSendsATestMessageAndLeavesARunningMonitorAlone) {
    ScratchDirectory dir;
    Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // Must be subscribed before the check runs: the test message is not retained, so a subscriber
    // that came later would not receive it.
    Subscriber watcher(broker.Port(), "wache/#", "watcher");
    ASSERT_TRUE(WaitUntil([&] { return watcher.Subscribed(); }));

    OutputSettings outputs = BrokerAt(broker.Port(), "wache");
    // The check is given the very client id the monitor uses. An MQTT broker drops an existing
    // connection when a second client connects with the same id, so the check has to connect under
    // another one.
    outputs.mqtt.clientId = "wache-monitor";
    test::Lines journal;
    MqttSettings monitorSettings;
    monitorSettings.host = "127.0.0.1";
    monitorSettings.port = broker.Port();
    monitorSettings.topicPrefix = "wache";
    monitorSettings.clientId = "wache-monitor";
    MqttCallbacks callbacks;
    callbacks.journal = journal.Sink();
    MqttPublisher monitor(monitorSettings, callbacks);
    ASSERT_TRUE(WaitUntil([&] { return monitor.Connected(); })) << broker.Log();
    // Waits until the monitor's "online" has gone through the broker, so a change on this topic
    // afterwards can be put down to the check.
    ASSERT_EQ(watcher.WaitFor("wache/status", StateIs("online")).topic, "wache/status");

    const Outcome outcome = RunCheck(outputs);
    EXPECT_EQ(outcome.faults, 0) << outcome.text;
    EXPECT_TRUE(
        Has(outcome.text, "[ OK ]    MQTT-Broker 127.0.0.1:" + std::to_string(broker.Port()) +
                              ": verbunden, ohne Anmeldung"))
        << outcome.text;
    EXPECT_TRUE(Has(outcome.text,
                    "[ OK ]    MQTT-Testnachricht an wache/check: vom Broker "
                    "angenommen und zugestellt"))
        << outcome.text;

    const Received test = watcher.WaitFor("wache/check");
    ASSERT_EQ(test.topic, "wache/check");
    // A retained test message would stay on the broker and be handed to every later subscriber of
    // the topic.
    EXPECT_FALSE(test.retained);
    EXPECT_EQ(test.Json()["event"], "test");
    // Nothing but the monitor's own words on the status topic, and the monitor still there.
    for (const Received& status : watcher.On("wache/status")) {
        // Looks at the whole history of the topic: a short "offline" while the check ran would
        // still be found, even if "online" followed it.
        EXPECT_EQ(status.Json()["state"], "online") << status.payload;
    }
    EXPECT_TRUE(monitor.Connected());
    // The journal would tell of a lost connection even when the monitor had already reconnected.
    // Its last line is read only if the expectation fails, when there is at least one.
    EXPECT_FALSE(journal.Contains("verloren")) << journal.All().back();
    // The watcher saw the status live, which says nothing about what the broker keeps. A new
    // subscriber receives the retained message, so it shows the stored state.
    Subscriber late(broker.Port(), "wache/status", "late");
    EXPECT_EQ(late.WaitFor("wache/status", StateIs("online")).topic, "wache/status")
        << "the retained status is the monitor's";
}

TEST(OutputsCheckTest, BrokerFaultsAreNamedAndThePasswordIsNeverShown) {
    ScratchDirectory dir;
    const std::string secret = "geheim-4711";
    // Creates the password file with one user. The broker below names this file in its
    // configuration, so it has to exist before the broker starts, and a failure here ends the
    // test.
    ASSERT_EQ(std::system(("mosquitto_passwd -b -c " + (dir / "passwd") + " florian " + secret +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    Broker broker(dir.Path(), "allow_anonymous false\npassword_file " + (dir / "passwd") + "\n");
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // Both password files end with a newline; the right one must still be accepted, so the line
    // end is not part of the password.
    test::WriteFile(dir / "right", secret + "\n");
    test::WriteFile(dir / "wrong", "falsch\n");
    ::chmod((dir / "right").c_str(), 0600);
    ::chmod((dir / "wrong").c_str(), 0600);
    const std::string where = "MQTT-Broker 127.0.0.1:" + std::to_string(broker.Port()) + ": ";

    struct Case {
        const char* what;
        std::string passwordFile;
        int port;
        std::string line;
    };
    // All cases use the same user. The last one points to a port without a listener, and its text
    // has no mark in front, which also makes it count as a fault below.
    const Case cases[] = {
        {"right password", dir / "right", broker.Port(),
         "[ OK ]    " + where + "verbunden, angemeldet als florian"},
        {"wrong password", dir / "wrong", broker.Port(),
         "[FEHLER]  " + where + "hat die Anmeldung abgelehnt"},
        {"no password file", dir / "missing", broker.Port(),
         "[FEHLER]  " + where + "Passwort fehlt"},
        {"no broker", dir / "right", test::FreePort(), "nicht erreichbar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputSettings outputs = BrokerAt(c.port, "wache");
        outputs.mqtt.user = "florian";
        outputs.mqtt.passwordFile = c.passwordFile;
        const Outcome outcome = RunCheck(outputs);
        EXPECT_TRUE(Has(outcome.text, c.line)) << outcome.text;
        // The expected count follows from the case's own text: 0 if it carries "[ OK ]", otherwise
        // exactly 1, so a refused login must not be counted a second time for the test message.
        EXPECT_EQ(outcome.faults, Has(c.line, "[ OK ]") ? 0 : 1) << outcome.text;
        // Holds for the right and the wrong password alike, and also for the report of a refused
        // login.
        EXPECT_FALSE(Has(outcome.text, secret)) << outcome.text;
        EXPECT_FALSE(Has(outcome.text, "falsch")) << outcome.text;
    }
}

// A broker may acknowledge a message its access rules then drop: the check says so.
TEST(OutputsCheckTest, ATestMessageTheBrokerSwallowsIsAWarning) {
    ScratchDirectory dir;
    // Clients may read below wache/ but have no right to write there, so the published message is
    // dropped although the connection works.
    test::WriteFile(dir / "acl", "topic read wache/#\n");
    Broker broker(dir.Path(), "acl_file " + (dir / "acl") + "\n");
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const Outcome outcome = RunCheck(BrokerAt(broker.Port(), "wache"));
    // An acknowledgement alone does not prove delivery, so the check has to wait for its own
    // message to come back. When it does not, that is a warning and the count stays at 0.
    EXPECT_EQ(outcome.faults, 0) << outcome.text;
    EXPECT_TRUE(Has(outcome.text,
                    "[WARNUNG] MQTT-Testnachricht an wache/check: vom Broker "
                    "angenommen, aber nicht zurückerhalten"))
        << outcome.text;
}

TEST(OutputsCheckTest, WebhooksAreReachedAndGetATestEventOnlyWhenAsked) {
    ScratchDirectory dir;
    test::WriteFile(dir / "token", "s3cr3t\n");
    ::chmod((dir / "token").c_str(), 0600);
    ::chmod((dir / "token").c_str(), 0600);
    Receiver good;
    // Answers requests with status 500: it can be reached but does not accept an event, which
    // tells the two kinds of check apart.
    Receiver failing({500});
    OutputSettings outputs;
    // One object is used for all entries. push_back stores a copy, so changing the address or
    // token file afterwards affects only the next entry, while events and token carry over until
    // they are replaced.
    WebhookOutputSettings hook;
    hook.url = good.Url("/alle?key=geheim");
    // The endpoint wants faults only. The test event is of another kind and still has to reach it.
    hook.events = {"fault"};
    hook.tokenFile = dir / "token";
    outputs.webhooks.push_back(hook);
    hook.url = failing.Url("/kaputt");
    outputs.webhooks.push_back(hook);
    hook.url = "http://127.0.0.1:1/weg";
    outputs.webhooks.push_back(hook);
    hook.url = good.Url("/ohne-token");
    hook.tokenFile = dir / "missing-token";
    outputs.webhooks.push_back(hook);

    // Built without the query, because the report must name the address and leave out
    // "?key=geheim".
    const std::string goodName = "Webhook " + good.Url("/alle");
    const Outcome quiet = RunCheck(outputs);
    EXPECT_TRUE(Has(quiet.text, "[ OK ]    " + goodName + ": erreichbar")) << quiet.text;
    // Counts as reachable although this receiver answers 500, since no request is sent without the
    // test event.
    EXPECT_TRUE(Has(quiet.text, "[ OK ]    Webhook " + failing.Url("/kaputt") + ": erreichbar"))
        << quiet.text;
    EXPECT_TRUE(Has(quiet.text, "[FEHLER]  Webhook http://127.0.0.1:1/weg: nicht erreichbar"))
        << quiet.text;
    EXPECT_TRUE(Has(quiet.text, "[FEHLER]  Webhook " + good.Url("/ohne-token") + ": Token fehlt"))
        << quiet.text;
    // The two faults are the address without a listener and the missing token file. The failing
    // receiver is not among them yet.
    EXPECT_EQ(quiet.faults, 2) << quiet.text;
    // The receiver takes the probe's connection on its own thread, after the probe has gone.
    EXPECT_TRUE(WaitUntil([&] { return good.Connections() >= 1; }));
    EXPECT_TRUE(good.Requests().empty()) << "no event without --send-test";
    EXPECT_TRUE(failing.Requests().empty()) << "no event without --send-test";

    const Outcome sent = RunCheck(outputs, true);
    EXPECT_TRUE(Has(sent.text, "[ OK ]    " + goodName + ": Testereignis zugestellt (HTTP 200)"))
        << sent.text;
    EXPECT_TRUE(Has(sent.text, "[FEHLER]  Webhook " + failing.Url("/kaputt") +
                                   ": Testereignis nicht zugestellt (HTTP 500)"))
        << sent.text;
    // The same two faults and the undelivered event to the receiver that answers 500 make three.
    EXPECT_EQ(sent.faults, 3) << sent.text;
    // A test event goes out whatever events the endpoint wants, with its token.
    ASSERT_EQ(good.Requests().size(), 1u);
    // The good receiver serves two entries but gets a single request: the one whose token file is
    // missing must not send an event without its token.
    EXPECT_EQ(good.Requests()[0].Json()["event"], "test");
    EXPECT_TRUE(Has(good.Requests()[0].head, "Authorization: Bearer s3cr3t"));
    EXPECT_FALSE(Has(quiet.text + sent.text, "geheim")) << "the query stays hidden";
    EXPECT_FALSE(Has(quiet.text + sent.text, "s3cr3t"));
}

// The real program: the settings file's tables reach the check, --send-test reaches the hooks.
// On a standby, check reads what its monitor left in its retained status: the clocks'
// difference at the last alarm both heard. Over 5 s is a warning; a primary with the standby's
// own host name is one too (its events would be taken for copies of the standby's own).
TEST(OutputsCheckTest, AStandbyHearsOfClocksApartAndOfAPrimaryWithItsOwnName) {
    ScratchDirectory dir;
    Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // The sign gives the direction: a positive difference means the primary's clock was ahead, a
    // negative one that it was behind.
    struct Case {
        std::int64_t differenceMs;
        const char* line;
    };
    // Milliseconds are told in seconds with a decimal comma and without the sign: 7300 becomes
    // "7,3 s vor" and -5100 "5,1 s nach". The limit applies to the size of the difference, so
    // -5100 is a warning while -1200, under 5 s, is in order.
    const Case cases[] = {
        {7300,
         "[WARNUNG] Uhrzeit von Haupt- und Zweitempfänger: die Uhr des Hauptempfängers ging "
         "beim letzten gemeinsamen Alarm 7,3 s vor"},
        {-5100, "die Uhr des Hauptempfängers ging beim letzten gemeinsamen Alarm 5,1 s nach"},
        {-1200,
         "[ OK ]    Uhrzeit von Haupt- und Zweitempfänger: beim letzten gemeinsamen Alarm 1,2 s "
         "auseinander"},
    };
    // The primary's status as a monitor on this machine leaves it: with this host's name.
    MqttSettings primarySettings;
    primarySettings.host = "127.0.0.1";
    primarySettings.port = broker.Port();
    primarySettings.topicPrefix = "wache1";
    primarySettings.clientId = "wache1-monitor";
    MqttPublisher primary(primarySettings);
    // Watches all topics, since the primary and the standby publish under different prefixes.
    Subscriber watcher(broker.Port(), "#", "watcher");
    ASSERT_TRUE(WaitUntil([&] { return watcher.Subscribed(); }));
    ASSERT_EQ(watcher.WaitFor("wache1/status", StateIs("online")).topic, "wache1/status");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.differenceMs);
        // The copy keeps host and port. Prefix and client id have to change: with the same id the
        // broker would disconnect the primary.
        MqttSettings standbySettings = primarySettings;
        standbySettings.topicPrefix = "wache2";
        standbySettings.clientId = "wache2-monitor";
        MqttPublisher standby(standbySettings);
        StatusEvent status;
        status.primaryClockDifferenceMs = c.differenceMs;
        standby.SetStatus(status);
        // The check reads the status from the broker, so it must not start before the new value
        // has arrived there. The values differ from case to case, so a status of an earlier case
        // does not end the wait.
        ASSERT_EQ(watcher
                      .WaitFor("wache2/status",
                               [&](const Received& message) {
                                   const auto body = message.Json();
                                   // A status without the field yields the default 0, which is
                                   // none of the cases' values, so the wait goes on until the real
                                   // number appears.
                                   return body.is_object() &&
                                          body.value(
                                              "/standby/primary_clock_difference_ms"_json_pointer,
                                              0) == c.differenceMs;
                               })
                      .topic,
                  "wache2/status");

        OutputSettings outputs = BrokerAt(broker.Port(), "wache2");
        // The role and the primary's prefix make the check look at both monitors; with them it can
        // find the other one's status under wache1.
        outputs.mqtt.role = "standby";
        outputs.mqtt.primaryPrefix = "wache1";
        const Outcome outcome = RunCheck(outputs);
        EXPECT_TRUE(Has(outcome.text, c.line)) << outcome.text;
        // Both monitors run on this machine and so report the same host name. The warning is
        // therefore expected in all cases, whatever the clocks say.
        EXPECT_TRUE(Has(outcome.text, "[WARNUNG] Rechnername " + HostName() +
                                          ": Haupt- und Zweitempfänger heißen gleich"))
            << outcome.text;
    }
}

// The shared key's file under the rule for secrets: a fault when it breaks it, or is missing.
TEST(OutputsCheckTest, TheKeyFileIsCheckedLikeEverySecret) {
    ScratchDirectory dir;
    Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    test::WriteFile(dir / "gut.key", "k7Q2m9Zt4Rw8Yp3Lx6Vb1Nc5\n");
    ::chmod((dir / "gut.key").c_str(), 0600);
    // Same contents as the good file, so the mode 0644 is the only difference and must be the
    // cause of the fault.
    test::WriteFile(dir / "offen.key", "k7Q2m9Zt4Rw8Yp3Lx6Vb1Nc5\n");
    ::chmod((dir / "offen.key").c_str(), 0644);
    // Four characters, below the 16 required; the mode is right, so the length alone is at fault.
    test::WriteFile(dir / "kurz.key", "kurz\n");
    ::chmod((dir / "kurz.key").c_str(), 0600);
    struct Case {
        const char* file;
        const char* line;
    };
    // The last file is not created anywhere in this test, which gives the case of a key that
    // cannot be read.
    const Case cases[] = {
        {"gut.key", "[ OK ]    MQTT-Schlüssel "},
        {"offen.key", "hat die Rechte 0644"},
        {"kurz.key", "enthält keinen Schlüssel von mindestens 16 Zeichen"},
        {"fehlt.key", "kann nicht gelesen werden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OutputSettings outputs = BrokerAt(broker.Port(), "wache");
        outputs.mqtt.hmacKeyFile = dir / c.file;
        const Outcome outcome = RunCheck(outputs);
        EXPECT_TRUE(Has(outcome.text, c.line)) << outcome.text;
        EXPECT_EQ(outcome.faults, std::string(c.file) == "gut.key" ? 0 : 1) << outcome.text;
        // Looks for the beginning of the key only, so a report that showed a shortened key would
        // fail as well.
        EXPECT_FALSE(Has(outcome.text, "k7Q2m9Zt")) << "the key itself is never shown";
    }
}

TEST(OutputsCheckTest, TheProgramChecksWhatTheSettingsFileNames) {
    ScratchDirectory dir;
    Broker broker(dir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    Receiver receiver;
    // The settings file is written by hand, without write-config and without the SMSConfig files,
    // so the run cannot be ready and its exit code is not tested. The [system.mqtt] table has no
    // enabled key; its being there is enough for the broker to be checked.
    test::WriteFile(
        dir / "PagoraSystem.toml",
        "[system]\n\n[system.mqtt]\nhost = \"127.0.0.1\"\nport = " + std::to_string(broker.Port()) +
            "\ntopic_prefix = \"wache\"\n\n[[system.webhook]]\nurl = \"" + receiver.Url("/hook") +
            "\"\n");
    ::chmod((dir / "PagoraSystem.toml").c_str(), 0640);
    const test::CommandResult result =
        test::Run("PAGORA_AUDIO_DEVICE=null " + test::Admin() +
                      " check --send-test --sound-seconds 1 --dir " + dir.Path(),
                  dir);
    // The topic is made from topic_prefix in the file, which shows that the table's values reach
    // the check and not just its presence.
    EXPECT_TRUE(Has(result.out,
                    "[ OK ]    MQTT-Testnachricht an wache/check: vom Broker "
                    "angenommen und zugestellt"))
        << result.out << result.err;
    EXPECT_TRUE(Has(result.out, "[ OK ]    Webhook " + receiver.Url("/hook") +
                                    ": Testereignis zugestellt (HTTP 200)"))
        << result.out;
    // One run with --send-test sends one event to the address; a second request would mean a
    // repeated delivery.
    EXPECT_EQ(receiver.Requests().size(), 1u);
}

}  // namespace
}  // namespace pagora
