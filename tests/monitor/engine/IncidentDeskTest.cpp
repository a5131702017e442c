// The incidents in the monitor: alarms that form one incident, runs of the real pagosend on the
// fake phone that leave out whom the incident reached, the re-alarm and the summary at their
// moment (once, also across a restart), and the tally on a real broker. The desk's clock is the
// test's: a minute passes in no time; the runs and the broker are real.

#include "monitor/engine/IncidentDesk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include <mosquitto.h>

#include "common/Cp1252.h"
#include "common/FormatConstants.h"
#include "common/SenderProcess.h"
#include "monitor/engine/AlarmDispatch.h"
#include "outputs/MonitorOutputs.h"
#include "plan/PlanWriter.h"
#include "replies/ReplyLogFile.h"
#include "tests/outputs/BrokerFixture.h"
#include "tests/support/FakePhone.h"
#include "tests/support/PduDecoder.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// DeskOnly::At counts its seconds from here, so expected moments can be read as offsets from the
// alarm.
constexpr std::int64_t kStart = 1'800'000'000;  // the desk's clock at the first alarm

// Who is in which group; the numbers tell the PDUs apart.
struct Member {
    // The id links a member to functions and to sent messages, the number to recipients and
    // incoming answers; both must be unique among the members below.
    std::int32_t id;
    const char* name;
    const char* number;
    std::vector<std::string> functions;
};
const Member kAnna{1, "Anna", "01701111111", {"AGT"}};
const Member kBernd{2, "Bernd", "01702222222", {"MA"}};
const Member kCarla{3, "Carla", "01703333333", {"MA"}};
const Member kDora{4, "Dora", "01704444444", {"AGT"}};
const Member kEmil{5, "Emil", "01705555555", {"GF"}};

// The destination as the decoder reads it from a PDU.
std::string Seen(const Member& member) { return member.number; }

// The surname "Muster" is the same for everyone and turns up in the expected texts, as in "Bernd
// Muster".
PlanGroup Group(const std::string& name, const std::vector<Member>& members) {
    PlanGroup group;
    group.name = name;
    for (const Member& m : members) {
        group.persons.push_back({m.id, true, false, m.number, "", "", m.name, "Muster"});
    }
    return group;
}

// Nord alarms Anna, Bernd, Carla; Süd alarms Bernd (again) and Emil; the re-alarm goes to
// Reserve (Dora and Bernd, who had the SMS already), the summary to Führung (Emil).
AlarmPlan IncidentPlan() {
    AlarmPlan plan;
    plan.comPort = 1;
    plan.timeoutMs = 3000;
    plan.waitMs = 50;
    plan.loops.push_back({"Nord", {"Nord"}});
    // Plan names are Windows-1252 bytes, where ü is FC. The literal is split because a hex escape
    // takes in every hex digit that follows, and "d" is one. "F\xFChrung" below needs no split,
    // since "h" is not a hex digit.
    plan.loops.push_back(
        {"S\xFC"
         "d",
         {"Sued"}});
    plan.groups.push_back(Group("Nord", {kAnna, kBernd, kCarla}));
    plan.groups.push_back(Group("Sued", {kBernd, kEmil}));
    plan.groups.push_back(Group("Reserve", {kDora, kBernd}));
    plan.groups.push_back(Group("F\xFChrung", {kEmil}));
    return plan;
}

// Builds the reply settings with one rule, for Nord; Süd has none. The two parameters are the
// demands that decide on a re-alarm. Tests that pass 0 and no functions never move the clock as
// far as the rule's moment.
ReplySettings Replies(int minResponders, std::map<std::string, int> minFunctions) {
    ReplySettings settings;
    // A second alarm 60 seconds after the first joins its incident; one after 100 seconds opens
    // its own.
    settings.incidentSeconds = 90;
    settings.windowMinutes = 30;
    for (const Member& m : {kAnna, kBernd, kCarla, kDora, kEmil}) {
        settings.personFunctions[m.id] = m.functions;
    }
    EscalationRule rule;
    rule.loop = "Nord";
    // Three minutes, hence the checks at 179 and 180 seconds below.
    rule.escalationMinutes = 3;
    rule.minResponders = minResponders;
    rule.minFunctions = std::move(minFunctions);
    rule.escalationGroups = {"Reserve"};
    // Written in the source's UTF-8, whereas the follow-up run is expected to name the group in
    // Windows-1252, as the plan does.
    rule.summaryGroups = {"Führung"};
    settings.rules.push_back(rule);
    return settings;
}

// Keeps what the desk and the dispatch report, in order of arrival. Reports can come from other
// threads than the test's, so both writing and reading take the lock, and the getters hand out
// copies.
class RecordingOutputs final : public AlarmOutputs {
public:
    void AlarmIncident(int, const std::string& incidentId) override {
        std::lock_guard lock(mMutex);
        mAlarmIncidents.push_back(incidentId);
    }
    void AlarmRaised(int, const std::string&, std::chrono::system_clock::time_point) override {}
    bool SenderWanted(int, const std::string&) override { return true; }
    void SenderEnded(int, const std::string&, const SenderRun&, const std::string&) override {}
    void CaptureState(bool) override {}
    void Fault(const std::string&, const std::string&, const std::string& sentence) override {
        std::lock_guard lock(mMutex);
        mFaults.push_back(sentence);
    }
    void IncidentChanged(const IncidentStatus& incident) override {
        std::lock_guard lock(mMutex);
        mIncidents.push_back(incident);
    }
    std::vector<std::string> AlarmIncidents() const {
        std::lock_guard lock(mMutex);
        return mAlarmIncidents;
    }
    std::vector<IncidentStatus> Incidents() const {
        std::lock_guard lock(mMutex);
        return mIncidents;
    }
    std::vector<std::string> Faults() const {
        std::lock_guard lock(mMutex);
        return mFaults;
    }

private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex mMutex;
    std::vector<std::string> mAlarmIncidents;
    std::vector<IncidentStatus> mIncidents;
    std::vector<std::string> mFaults;
};

class NoPane final : public AlarmLogPane {
public:
    void Append(const std::string&) override {}
};

// The data directory of an installation: pagosend beside its plan, the reply logs, the phone.
class Installation {
public:
    // Builds the folder the real sender works in. It must be complete before Start, because the
    // sender and its plan are used from there.
    explicit Installation(ReplySettings settings) : mSettings(std::move(settings)) {
        std::filesystem::copy_file(PAGOSEND_PATH, dir.Path("pagosend"));
        // The temporary stream closes at the end of this statement, so the whole plan is on disk
        // before anything reads it.
        std::ofstream(dir.Path(kPlanFileName), std::ios::binary) << WritePlan(IncidentPlan());
        // Points the sender process at the fake phone's terminal instead of a real modem.
        AddSenderEnvironment("PAGORA_COM_DEVICE", phone.SlavePath());
    }

    // The journal and clock callbacks point into this object, so the desk must not outlive it. The
    // member list is read from the plan file on each call. Local time is a constant, which is why
    // every expected re-alarm text says 04.01.2027 14:02:10 however far the clock has moved.
    IncidentDeskOptions DeskOptions(std::shared_ptr<AlarmOutputs> to) {
        return {.folder = dir.Path(kReplyLogFolderName),
                .settings = mSettings,
                .members = [plan = dir.Path(kPlanFileName),
                            settings = mSettings] { return PlanFileMembers(plan, settings); },
                .outputs = std::move(to),
                .journal = [this](const std::string& line) { journal.Add(line); },
                .now = [this] { return now.load(); },
                .localTime = [](std::int64_t) { return CivilDateTime{2027, 1, 4, 14, 2, 10}; }};
    }

    // The desk and the dispatch as the monitor wires them.
    void Start() {
        // The desk and the dispatch need each other. The desk is made first and passed to the
        // dispatch, and SetFollowUp closes the circle once the dispatch exists.
        desk = std::make_shared<IncidentDesk>(DeskOptions(outputs));
        DispatchOptions options;
        options.logPath = dir.Path("PagoraLog.txt");
        options.senderProgram = dir.Path("pagosend");
        options.runLimitMs = 60000;
        options.outputs = outputs;
        options.incidents = desk;
        dispatch = std::make_unique<AlarmDispatch>(pane, options);
        desk->SetFollowUp([this](FollowUpRun run) { dispatch->RunAfterAlarm(std::move(run)); });
    }

    ::testing::AssertionResult RunsFinish(int runs) const {
        // Counts runs since Start, follow-up runs included: an alarm with its re-alarm and its
        // summary makes three.
        if (WaitUntil([&] { return dispatch->AlarmsFinished() >= runs; }, 60s)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << dispatch->AlarmsFinished() << " of " << runs << " runs finished";
    }

    // "number | text" of every SMS the phone was given, in order.
    std::vector<test::DecodedPdu> Sms() const {
        return test::DecodePdus(phone.Pdus(), PAGORA_PDU_DECODER);
    }
    // Covers everything since the phone was created, so a second run's numbers follow the first's.
    std::vector<std::string> Recipients() const {
        std::vector<std::string> numbers;
        for (const test::DecodedPdu& sms : Sms()) numbers.push_back(sms.number);
        return numbers;
    }

    // Joins the .log files directly in the folder, in whatever order the directory lists them.
    // Search it for a phrase; do not rely on which run comes first.
    std::string RunLogText() const {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            if (entry.path().extension() != ".log") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            all += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return all;
    }

    // Members are destroyed from the last to the first, so the dispatch and this reference to the
    // desk go before the outputs, journal, clock and folder they use.
    test::ScratchDirectory dir;
    test::FakePhone phone;
    // Atomic because the test moves it while the desk may be reading it.
    std::atomic<std::int64_t> now{kStart};
    test::Lines journal;
    NoPane pane;
    std::shared_ptr<RecordingOutputs> outputs = std::make_shared<RecordingOutputs>();
    std::shared_ptr<IncidentDesk> desk;
    std::unique_ptr<AlarmDispatch> dispatch;

private:
    ReplySettings mSettings;
};

TEST(IncidentRuns, LoopsWithinTheWindowAreOneIncidentAndNobodyGetsASecondSms) {
    struct Case {
        std::int64_t gapSeconds;
        bool oneIncident;
        std::vector<std::string> recipients;  // Nord's run, then Süd's
    };
    // Bernd is in both loops' groups. After 60 seconds he is left out of Süd's run, which makes
    // four messages; after 100 seconds it is a new incident and he gets another, which makes five.
    const Case cases[] = {
        {60, true, {Seen(kAnna), Seen(kBernd), Seen(kCarla), Seen(kEmil)}},
        {100, false, {Seen(kAnna), Seen(kBernd), Seen(kCarla), Seen(kBernd), Seen(kEmil)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gapSeconds);
        Installation site(Replies(0, {}));
        site.Start();
        site.dispatch->RaiseAlarm("Nord");
        // The first run must have ended before the clock moves, so that the incident already knows
        // Nord's recipients when Süd's run starts.
        ASSERT_TRUE(site.RunsFinish(1));
        site.now += c.gapSeconds;
        site.dispatch->RaiseAlarm(
            "S\xFC"
            "d");
        ASSERT_TRUE(site.RunsFinish(2));

        const std::vector<std::string> ids = site.outputs->AlarmIncidents();
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_EQ(ids[0] == ids[1], c.oneIncident);
        EXPECT_EQ(site.Recipients(), c.recipients);
        const std::string skipped = "Keine zweite SMS an 'Bernd Muster ()' (Tel: 01702222222)";
        // The run log has to name the person left out, and must not do so when the incidents are
        // separate.
        EXPECT_EQ(site.RunLogText().find(skipped) != std::string::npos, c.oneIncident)
            << site.RunLogText();
        // The incident knows whom it reached: everyone alarmed is open until they answer.
        site.desk->Drain();
        const IncidentStatus last = site.outputs->Incidents().back();
        EXPECT_EQ(last.incidentId, ids[1]);
        // One incident holds Anna, Bernd, Carla and Emil. Of two, the last holds only Süd's Bernd
        // and Emil.
        EXPECT_EQ(last.open, c.oneIncident ? 4 : 2);
    }
}

// A member's answer as the modem watch hands it on.
ReceivedSms Answer(const Member& member, const std::string& text, const std::string& key) {
    // The key identifies the message: the same key handed in twice counts once, so different
    // answers need different keys.
    return {key, "/dev/ttyUSB0", member.number, text, kStart, kStart};
}

// The desk alone, the runs after an alarm recorded: the rule and its moment, and what goes out.
struct DeskOnly {
    explicit DeskOnly(ReplySettings settings) : site(std::move(settings)) {}

    // Can be called again after the desk was destroyed, which is how a restart is played: the
    // folder, the clock and the recorded runs stay, the desk is new.
    void Open() {
        IncidentDeskOptions options = site.DeskOptions(site.outputs);
        // Records the run instead of starting it. The lock is needed because the desk may call
        // this from a thread of its own.
        options.followUp = [this](FollowUpRun run) {
            std::lock_guard lock(mutex);
            runs.push_back(std::move(run));
        };
        desk = std::make_unique<IncidentDesk>(options);
    }
    // Nord's alarm and its SMS to Anna, Bernd and Carla, as the dispatch and the sender tell it.
    void Alarm() {
        // Keeps the id the desk gave the incident, which later checks and the reply log's file
        // name use.
        incidentId = desk->Alarm("host:1:1", "Nord");
        for (const Member& m : {kAnna, kBernd, kCarla}) desk->Sent(incidentId, m.id, m.number);
    }
    // Sets the clock to an offset from the alarm, not from the previous call. The time must change
    // before Poke makes the desk look at it, and Drain comes last so that the results are there
    // when this returns.
    void At(std::int64_t seconds) {
        site.now = kStart + seconds;
        desk->Poke();
        desk->Drain();
    }
    std::vector<FollowUpRun> Runs() {
        std::lock_guard lock(mutex);
        return runs;
    }

    Installation site;
    std::unique_ptr<IncidentDesk> desk;
    std::string incidentId;
    std::mutex mutex;
    std::vector<FollowUpRun> runs;
};

TEST(IncidentDesk, TooFewOrAFunctionShortAlarmsTheReserveOnceAndTheSummaryGoesOutEitherWay) {
    struct Case {
        const char* name;
        std::vector<std::pair<Member, std::string>> answers;
        bool reAlarm;
        std::string reAlarmText;
        std::string summaryText;
    };
    // The rule asks for two people coming, at least one with AGT. Anna alone is 1 of 2. Anna and
    // Bernd are enough. Bernd and Carla are two, but both MA, so AGT is 0 of 1. Three were alarmed
    // and two answered, which leaves 1 open each time. The literals are split where the next
    // letter would be read as part of the hex escape.
    const Case cases[] = {
        {"too few",
         {{kAnna, "Ja, in 10 min"}, {kBernd, "nein"}},
         true,
         "NACHALARMIERUNG der Schleife: Nord - 04.01.2027 14:02:10 (bisher 1 von 2 Kr\xE4"
         "ften)",
         "R\xFC"
         "ckmeldungen Nord: 1 komme (AGT 1), 0 sp\xE4ter, 1 nein, 1 offen"},
        {"enough",
         {{kAnna, "komme"}, {kBernd, "ok 5"}},
         false,
         "",
         "R\xFC"
         "ckmeldungen Nord: 2 komme (AGT 1, MA 1), 0 sp\xE4ter, 0 nein, 1 offen"},
        {"a function short",
         {{kBernd, "j"}, {kCarla, "1"}},
         true,
         "NACHALARMIERUNG der Schleife: Nord - 04.01.2027 14:02:10 (bisher 2 von 2 Kr\xE4"
         "ften, AGT 0 von 1)",
         "R\xFC"
         "ckmeldungen Nord: 2 komme (AGT 0, MA 2), 0 sp\xE4ter, 0 nein, 1 offen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskOnly desk(Replies(2, {{"AGT", 1}}));
        desk.Open();
        desk.Alarm();
        int key = 0;
        for (const auto& [member, text] : c.answers) {
            // Each answer gets a key of its own, or the second would be taken for a repetition of
            // the first.
            desk.desk->SmsReceived(Answer(member, text, "sms-" + std::to_string(++key)));
        }
        // One second before the three minutes are over nothing may go out, even when the answers
        // already fall short.
        desk.At(179);
        EXPECT_TRUE(desk.Runs().empty());
        desk.At(180);
        // Long after the moment the desk is poked again; the count below would show a run sent
        // twice.
        desk.At(400);
        const std::vector<FollowUpRun> runs = desk.Runs();
        // The summary goes out in each case, the re-alarm only when the rule is not met, and then
        // first.
        ASSERT_EQ(runs.size(), c.reAlarm ? 2u : 1u);
        if (c.reAlarm) {
            EXPECT_EQ(runs[0].groups, std::vector<std::string>{"Reserve"});
            EXPECT_EQ(runs[0].incidentId, desk.incidentId);  // its members are left out
            EXPECT_EQ(runs[0].text, c.reAlarmText);
        }
        // The last run is the summary whether or not a re-alarm came before it.
        EXPECT_EQ(runs.back().groups, std::vector<std::string>{"F\xFChrung"});
        EXPECT_EQ(runs.back().text, c.summaryText);
        // The flag follows the re-alarm, not the moment: with enough people coming it stays false
        // although the summary was sent.
        EXPECT_EQ(desk.site.outputs->Incidents().back().escalated, c.reAlarm);
    }
}

TEST(IncidentDesk, AMonitorRestartedDuringTheIncidentKeepsTheTallyAndSendsItOnce) {
    // Two people are required and no functions, so Anna's single answer leaves the incident short
    // and a re-alarm is due.
    DeskOnly desk(Replies(2, {}));
    desk.Open();
    desk.Alarm();
    desk.desk->SmsReceived(Answer(kAnna, "Ja", "sms-1"));
    desk.At(60);
    // Destroys the desk in mid-incident. What the next one knows of alarm, recipients and answer
    // comes from the folder, since Alarm() is not called again.
    desk.desk.reset();

    // Started again: the spool hands the same message on again; it is counted once.
    desk.Open();
    desk.desk->SmsReceived(Answer(kAnna, "Ja", "sms-1"));
    desk.At(120);
    EXPECT_TRUE(desk.Runs().empty());
    // The moment is passed by a second rather than hit exactly; the restarted desk still sends the
    // re-alarm and the summary.
    desk.At(181);
    ASSERT_EQ(desk.Runs().size(), 2u);
    EXPECT_EQ(desk.site.outputs->Incidents().back().coming, 1);
    // Three were alarmed and Anna has answered, so Bernd and Carla are open.
    EXPECT_EQ(desk.site.outputs->Incidents().back().open, 2);
    // Looks into the incident's log itself: the repeated message must not be written a second time
    // either, or a later restart would read two replies.
    const std::optional<ReplyLogContents> log = ReadReplyLogFile(
        desk.site.dir.Path(kReplyLogFolderName) + "/" + ReplyLogFileName(desk.incidentId));
    ASSERT_TRUE(log);
    EXPECT_EQ(
        std::count_if(log->events.begin(), log->events.end(),
                      [](const IncidentEvent& e) { return e.kind == IncidentEventKind::Reply; }),
        1);
    EXPECT_EQ(desk.Runs()[0].text,
              "NACHALARMIERUNG der Schleife: Nord - 04.01.2027 14:02:10 (bisher 1 von 2 Kr\xE4"
              "ften)");
    desk.desk.reset();

    // And once more after the moment: nothing goes out a second time.
    desk.Open();
    desk.At(240);
    // The recorded runs outlive each desk, so 2 is the total over all three of them.
    EXPECT_EQ(desk.Runs().size(), 2u);
}

TEST(IncidentRuns, TheRealSenderAlarmsTheReserveWithoutWhoHadTheSmsAndTellsTheLeaders) {
    Installation site(Replies(2, {}));
    site.Start();
    site.dispatch->RaiseAlarm("Nord");
    ASSERT_TRUE(site.RunsFinish(1));
    site.now = kStart + 180;
    site.desk->Poke();
    // Nord's own run, the re-alarm and the summary.
    ASSERT_TRUE(site.RunsFinish(3));

    const std::vector<test::DecodedPdu> sms = site.Sms();
    // Three messages for Nord, one for the re-alarm and one for the summary. Reserve has two
    // members, but Bernd had his with the alarm, so only Dora is added.
    ASSERT_EQ(sms.size(), 5u) << site.RunLogText();
    EXPECT_EQ(sms[3].number, Seen(kDora));
    // The decoder returns UTF-8, so umlauts are written plainly here, unlike in the texts taken
    // from the desk.
    EXPECT_EQ(sms[3].text,
              "NACHALARMIERUNG der Schleife: Nord - 04.01.2027 14:02:10 (bisher 0 von 2 Kräften)");
    EXPECT_EQ(sms[4].number, Seen(kEmil));
    EXPECT_EQ(sms[4].text, "Rückmeldungen Nord: 0 komme, 0 später, 0 nein, 3 offen");
    EXPECT_NE(site.RunLogText().find("Szenario: NACHALARMIERUNG der Schleife 'Nord'"),
              std::string::npos);
    // Dora, alarmed by the re-alarm, belongs to the incident now.
    site.desk->Drain();
    // Anna, Bernd, Carla and Dora. Emil was sent the summary but not alarmed, so he is not
    // counted.
    EXPECT_EQ(site.outputs->Incidents().back().open, 4);
    EXPECT_TRUE(site.outputs->Faults().empty());
}

// A client of the brigade's own on the broker: one message, acknowledged.
void Publish(int port, const std::string& topic, const std::string& payload, bool retain) {
    // Handed to the client as user data and increased by the callback below. With QoS 1 that
    // callback fires when the broker has acknowledged the message.
    int acknowledged = 0;
    mosquitto* client = mosquitto_new(nullptr, true, &acknowledged);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(client, nullptr);
    mosquitto_publish_callback_set(
        client, [](mosquitto*, void* count, int) { ++*static_cast<int*>(count); });
    ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", port, 30), MOSQ_ERR_SUCCESS);
    ASSERT_EQ(mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                payload.data(), 1, retain),
              MOSQ_ERR_SUCCESS);
    // The client has no network thread, so the acknowledgement arrives only while mosquitto_loop
    // is being called.
    EXPECT_TRUE(WaitUntil([&] {
        mosquitto_loop(client, 50, 1);
        return acknowledged == 1;
    }));
    mosquitto_disconnect(client);
    // One more turn of the loop lets the disconnect go out before the client is destroyed.
    mosquitto_loop(client, 50, 1);
    mosquitto_destroy(client);
}

TEST(IncidentDesk, TheTallyIsRetainedEachReplyPublishedAndRepliesFromTheBrokerCount) {
    test::ScratchDirectory brokerDir;
    test::Broker broker(brokerDir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // Subscribed to the whole prefix before the outputs exist, so that it sees replies and tallies
    // from the first one on.
    test::Subscriber early(broker.Port(), "wache/#", "early");
    ASSERT_TRUE(WaitUntil([&] { return early.Subscribed(); }));
    // Left on the broker long ago: handed to every new subscription, so never a reply.
    Publish(broker.Port(), "wache/reply/set", R"({"person_id":2,"answer":"declined"})", true);

    OutputSettings settings;
    settings.mqtt.enabled = true;
    settings.mqtt.host = "127.0.0.1";
    settings.mqtt.port = broker.Port();
    settings.mqtt.topicPrefix = "wache";
    // The outputs need a way to the desk and the desk needs the outputs. The pointer stays null
    // until the desk is built, and broker messages arriving before that are dropped by the check
    // in the callback.
    std::atomic<IncidentDesk*> deskOfBroker{nullptr};
    test::Lines journal;
    const std::shared_ptr<AlarmOutputs> outputs =
        MakeMonitorOutputs(settings, journal.Sink(), [&](const std::string& payload) {
            if (IncidentDesk* desk = deskOfBroker.load()) desk->BrokerMessage(payload);
        });
    DeskOnly desk(Replies(0, {}));
    IncidentDeskOptions options = desk.site.DeskOptions(outputs);
    // The desk and the outputs write to the same journal, so the count of refused replies below
    // finds them whichever of the two logs them.
    options.journal = journal.Sink();
    desk.desk = std::make_unique<IncidentDesk>(options);
    // Set before the alarm and before any test reply is published, so those replies reach the
    // desk.
    deskOfBroker = desk.desk.get();
    desk.Alarm();
    desk.desk->SmsReceived(Answer(kAnna, "Ja, in 15 min", "sms-1"));

    // The answer came by SMS; here it must appear on the broker with the name, the meaning and the
    // minutes worked out.
    const test::Received reply = early.WaitFor("wache/reply");
    ASSERT_FALSE(reply.topic.empty());
    const nlohmann::json replied = reply.Json();
    EXPECT_EQ(replied["incident_id"], desk.incidentId);
    EXPECT_EQ(replied["person_id"], 1);
    EXPECT_EQ(replied["name"], "Anna Muster");
    EXPECT_EQ(replied["answer"], "coming");
    EXPECT_EQ(replied["minutes"], 15);
    EXPECT_EQ(replied["text"], "Ja, in 15 min");

    // The broker: Bernd's button at home, and what nobody may count.
    const auto counted = [](int coming, int later) {
        // Returns a condition for WaitFor that matches a tally by its two counts, skipping earlier
        // tallies. The numbers are captured by value because the condition outlives this call.
        return [coming, later](const test::Received& m) {
            const nlohmann::json tally = m.Json();
            return tally["coming"] == coming && tally["later"] == later;
        };
    };
    ASSERT_FALSE(early.WaitFor("wache/incident", counted(1, 0)).topic.empty());
    // An id given as text, an unknown answer, minutes beyond what is accepted, and something that
    // is not JSON. Each must be refused with a journal line and leave the tally alone.
    for (const char* payload :
         {R"({"person_id":"2","answer":"later"})", R"({"person_id":2,"answer":"vielleicht"})",
          R"({"person_id":2,"answer":"later","minutes":999})", "kein json"}) {
        Publish(broker.Port(), "wache/reply/set", payload, false);
    }
    // Four refused payloads and the retained message from the start make five. Waiting for them
    // before the valid reply ensures the refusals have been dealt with.
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> lines = journal.All();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                   return line.rfind("Rückmeldung vom Broker nicht gezählt", 0) == 0;
               }) == 5;
    })) << ::testing::PrintToString(journal.All());
    // The same person and answer as in a refused payload, now with a numeric id and 15 minutes, so
    // what was wrong there is the form.
    Publish(broker.Port(), "wache/reply/set", R"({"person_id":2,"answer":"later","minutes":15})",
            false);
    ASSERT_FALSE(early.WaitFor("wache/incident", counted(1, 1)).topic.empty());

    // A subscriber that comes later is handed the tally the broker keeps.
    test::Subscriber late(broker.Port(), "wache/incident", "late");
    const test::Received kept = late.WaitFor("wache/incident");
    ASSERT_FALSE(kept.topic.empty());
    // The flag shows that the broker had stored this tally and did not just pass on a new one.
    EXPECT_TRUE(kept.retained);
    const nlohmann::json tally = kept.Json();
    EXPECT_EQ(tally["incident_id"], desk.incidentId);
    EXPECT_EQ(tally["loops"], nlohmann::json::array({"Nord"}));
    EXPECT_EQ(tally["coming"], 1);
    EXPECT_EQ(tally["later"], 1);
    EXPECT_EQ(tally["declined"], 0);
    EXPECT_EQ(tally["unclear"], 0);
    // Only Carla has not answered.
    EXPECT_EQ(tally["open"], 1);
    // Functions count people who are coming: Anna gives AGT 1, while Bernd, who comes later,
    // leaves MA at 0. The function is still listed with its zero.
    EXPECT_EQ(tally["functions"], (nlohmann::json{{"AGT", 1}, {"MA", 0}}));
    EXPECT_EQ(tally["escalated"], false);
    // Everyone alarmed is listed, answered or not, in the order Anna, Bernd, Carla that the next
    // lines index.
    ASSERT_EQ(tally["responders"].size(), 3u);
    EXPECT_EQ(tally["responders"][1]["answer"], "later");
    EXPECT_EQ(tally["responders"][1]["minutes"], 15);
    // Carla's missing answer is an explicit null rather than a word of its own.
    EXPECT_TRUE(tally["responders"][2]["answer"].is_null());
    desk.desk.reset();
}

}  // namespace
}  // namespace pagora
