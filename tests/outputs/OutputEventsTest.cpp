/*
 * Checks the JSON that the ToJson overloads build for alarms, run starts, SMS confirmations, run
 * ends, faults, incidents, replies and the status, along with the local time text and the alarm
 * id. A test fills an event struct, converts it and compares fields, so a checked key that is
 * renamed or dropped shows up here. The events are plain values that no two tests share; what they
 * do share is the process's TZ variable, which InZone changes and puts back. Times expected
 * outside InZone are computed with IsoLocalTime instead of written out, since they depend on the
 * machine's zone.
 */
#include "outputs/OutputEvents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace pagora {
namespace {

// Runs the body with TZ set, restoring the old value afterwards.
template <typename Body>
void InZone(const char* zone, Body body) {
    // getenv points into the environment, which the setenv below may overwrite, so the value is
    // copied first. After that, old is only compared with null and not read through.
    const char* old = std::getenv("TZ");
    const std::string saved = old != nullptr ? old : "";
    setenv("TZ", zone, 1);
    tzset();
    body();
    // An absent TZ and an empty one can mean different zones to the C library, so a variable that
    // was not there is removed again instead of being set to saved.
    if (old != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    // Makes the C library take up the restored zone; without it, later conversions in this process
    // could go on using the test's zone.
    tzset();
}

TEST(OutputEventsTest, IsoTimeCarriesTheLocalOffset) {
    // 2008-12-24 17:30:05 UTC and 2008-07-01 10:00:00 UTC.
    const auto winter = WallClock::from_time_t(1230139805);
    const auto summer = WallClock::from_time_t(1214906400);
    struct Case {
        const char* zone;
        WallClock::time_point time;
        std::string expected;
    };
    // Berlin is +01:00 in winter and +02:00 in summer, so the offset has to come from the moment
    // converted, not from the day the test runs. St. John's checks the sign and the minutes:
    // 17:30:05 less 3 h 30 min is 14:00:05. UTC is spelled +00:00, not Z.
    const std::vector<Case> cases = {
        {"Europe/Berlin", winter, "2008-12-24T18:30:05+01:00"},
        {"Europe/Berlin", summer, "2008-07-01T12:00:00+02:00"},
        {"UTC", winter, "2008-12-24T17:30:05+00:00"},
        {"America/St_Johns", winter, "2008-12-24T14:00:05-03:30"},
    };
    for (const Case& c : cases) {
        InZone(c.zone, [&] { EXPECT_EQ(IsoLocalTime(c.time), c.expected) << c.zone; });
    }
}

TEST(OutputEventsTest, LoopNamesTravelAsUtf8AndTheRunSaysWhetherAllWereConfirmed) {
    const auto when = WallClock::from_time_t(1230139805);
    // The bytes 0x80 and 0x84 are control characters in Latin-1, so a conversion that took the
    // name for Latin-1 would get the ü right and still fail on the last two characters.
    const std::string loop =
        "Gr\xfc"
        "n \x80\x84";  // ü, €, „ in Windows-1252
    EXPECT_EQ(ToJson(AlarmEvent{loop, when, "pc"})["loop"], "Grün €„");
    EXPECT_EQ(ToJson(AlarmEvent{loop, when, "pc"})["event"], "alarm");

    struct Case {
        std::optional<int> confirmed, due;
        int exitCode;
        bool all;
    };
    const std::optional<int> unknown;
    // In these rows all_confirmed follows the exit code, not the counts: 2 of 2 with exit code 3
    // is false, and unknown counts with exit code 0 are true. 0 of 0 is true as well, as long as
    // the run ended with 0.
    for (const Case& c : std::vector<Case>{{2, 2, 0, true},
                                           {0, 0, 0, true},
                                           {1, 2, 3, false},
                                           {2, 2, 3, false},
                                           {0, 0, -1, false},
                                           {unknown, unknown, 0, true},
                                           {unknown, unknown, 3, false}}) {
        const auto json =
            ToJson(RunEvent{loop, c.confirmed, c.due, c.exitCode, "x.log", when, "pc"});
        EXPECT_EQ(json["all_confirmed"], c.all) << json.dump();
        EXPECT_EQ(json["loop"], "Grün €„");
        // Counts the run log did not give are null, never a made-up number.
        EXPECT_EQ(json["confirmed"], c.confirmed ? nlohmann::json(*c.confirmed) : nullptr);
        // In the conditional nullptr becomes a JSON null, so one comparison covers both the known
        // and the unknown count.
        EXPECT_EQ(json["due"], c.due ? nlohmann::json(*c.due) : nullptr);
    }

    // Faults carry the fault command's arguments, UTF-8 already.
    const auto fault =
        ToJson(FaultEvent{"capture", "default", "Aufnahme seit 60 s gestört", when, "pc"});
    // A second conversion from Windows-1252 would turn the two UTF-8 bytes of ö into two
    // characters, so this text must pass through unchanged, unlike the loop names above.
    EXPECT_EQ(fault["sentence"], "Aufnahme seit 60 s gestört");
    EXPECT_EQ(fault["kind"], "capture");
}

// A standby pairs the primary's answers with alarms by these fields: the alarm, its run's start
// and its run's end name the same id, and two alarms of one loop never share one.
TEST(OutputEventsTest, AnAlarmAndTheEventsOfItsRunShareOneId) {
    // The extra 250 ms show that detected_ms and the id keep milliseconds; with a whole second a
    // truncated value would pass unnoticed.
    const auto when = WallClock::from_time_t(1230139805) + std::chrono::milliseconds(250);
    const AlarmEvent alarm{"Nord", when, "haupt", 3};
    const auto json = ToJson(alarm);
    EXPECT_EQ(json["detected_ms"], 1230139805250);
    // The id is the host, the detection time in milliseconds and the alarm's number, joined by
    // colons.
    EXPECT_EQ(json["alarm_id"], "haupt:1230139805250:3");
    EXPECT_EQ(json["time"], IsoLocalTime(when)) << "the field peers read stays";

    RunStartEvent start{alarm, 300000, when};
    EXPECT_EQ(ToJson(start)["alarm_id"], json["alarm_id"]);
    EXPECT_EQ(ToJson(start)["phase"], "started");
    EXPECT_EQ(ToJson(start)["limit_ms"], 300000);

    RunEvent run{"Nord", 2, 2, 0, "x.log", when, "haupt"};
    EXPECT_TRUE(ToJson(run)["alarm_id"].is_null()) << "unknown, never made up";
    // A run event does not contain its alarm, unlike the start and confirmation events, so whoever
    // builds it has to fill in both the id and the detection time.
    run.alarmId = AlarmId(alarm);
    run.detected = when;
    EXPECT_EQ(ToJson(run)["alarm_id"], json["alarm_id"]);
    EXPECT_EQ(ToJson(run)["detected_ms"], 1230139805250);

    const SmsConfirmedEvent confirmed{alarm, 1, 3, when};
    EXPECT_EQ(ToJson(confirmed)["alarm_id"], json["alarm_id"]);
    EXPECT_EQ(ToJson(confirmed)["phase"], "confirmed");
    EXPECT_EQ(ToJson(confirmed)["confirmed"], 1);
    EXPECT_EQ(ToJson(confirmed)["due"], 3);

    FaultEvent fault{"sender", "Nord", "Das Modem antwortet nicht", when, "haupt"};
    // Asks with contains because indexing a non-const JSON object adds a null for a missing key,
    // which would hide the difference between an absent field and a null one.
    EXPECT_FALSE(ToJson(fault).contains("alarm_id")) << "a fault of no alarm names none";
    fault.alarmId = AlarmId(alarm);
    EXPECT_EQ(ToJson(fault)["alarm_id"], json["alarm_id"]);

    // Each of the two differs from the first alarm in one part of the id: the same host and
    // millisecond with number 4, then the same millisecond and number on another host.
    const AlarmEvent later{"Nord", when, "haupt", 4};
    const AlarmEvent elsewhere{"Nord", when, "reserve", 3};
    EXPECT_NE(AlarmId(later), AlarmId(alarm));
    EXPECT_NE(AlarmId(elsewhere), AlarmId(alarm));
}

// A siren loop's alarm carries its double tone; others carry no such key at all.
TEST(OutputEventsTest, ASirenAlarmCarriesItsDoubleTone) {
    AlarmEvent alarm{"Sirene", WallClock::from_time_t(1230139805), "haupt", 1};
    EXPECT_FALSE(ToJson(alarm).contains("double_tone"));
    alarm.doubleTone = SirenSignal{.name = "Warnung der Bevölkerung",
                                   .silent = false,
                                   .firstHz = 675.24,
                                   .secondHz = 824.96,
                                   .firstDbfs = -16.04,
                                   .secondDbfs = -17.51,
                                   .lengthMs = 1520};
    const auto tone = ToJson(alarm)["double_tone"];
    EXPECT_EQ(tone["signal"], "Warnung der Bevölkerung");
    EXPECT_EQ(tone["silent"], false);
    // Figures go out with one decimal: 675.24 becomes 675.2 and 824.96 becomes 825.0. The
    // comparison is exact, so the rounded value must be the very double that parsing the short
    // text gives.
    EXPECT_EQ(tone["tones_hz"], nlohmann::json::parse("[675.2, 825.0]"));
    EXPECT_EQ(tone["levels_dbfs"], nlohmann::json::parse("[-16.0, -17.5]"));
    EXPECT_EQ(tone["length_ms"], 1520);
    alarm.doubleTone->silent = true;
    EXPECT_EQ(ToJson(alarm)["double_tone"]["silent"], true);
}

// An alarm of an incident and its run's events name the incident; one of none names nothing.
TEST(OutputEventsTest, TheEventsOfAnIncidentsAlarmCarryItsId) {
    const auto when = WallClock::from_time_t(1230139805);
    for (const std::string incident : {"", "haupt:1230139700000:1"}) {
        SCOPED_TRACE(incident);
        AlarmEvent alarm{"Nord", when, "haupt", 3};
        // Has to be set before the events array is built, since the start and confirmation events
        // get the incident only through this alarm. The run has a field of its own.
        alarm.incidentId = incident;
        RunEvent run{"Nord", 2, 2, 0, "x.log", when, "haupt"};
        run.incidentId = incident;
        const nlohmann::json events[] = {ToJson(alarm), ToJson(RunStartEvent{alarm, 300000, when}),
                                         ToJson(SmsConfirmedEvent{alarm, 1, 3, when}), ToJson(run)};
        for (const nlohmann::json& event : events) {
            if (incident.empty()) {
                EXPECT_FALSE(event.contains("incident_id")) << event.dump();
            } else {
                EXPECT_EQ(event["incident_id"], incident) << event.dump();
            }
        }
    }
}

// The tally and a reply as the broker and the webhooks get them.
TEST(OutputEventsTest, TheIncidentAndAReplyNameEveryFieldTheDisplayReads) {
    const auto when = [] { return WallClock::from_time_t(1230139805); };
    IncidentStatus incident;
    incident.incidentId = "haupt:1:1";
    incident.loops = {"Nord", "Süd"};
    incident.coming = 2;
    incident.later = 1;
    incident.open = 3;
    incident.comingByFunction = {{"AGT", 2}, {"MA", 0}};
    incident.minFunctions = {{"AGT", 4}};
    incident.minResponders = 6;
    incident.escalated = true;
    incident.responders.push_back({7, "Anna Muster", {"AGT"}, "coming", 10, "Ja, 10", when()});
    incident.responders.push_back({8, "Bernd Muster", {"MA"}, "", std::nullopt, "", {}});
    const nlohmann::json tally = ToJson(incident, "haupt");
    EXPECT_EQ(tally["event"], "incident");
    EXPECT_EQ(tally["incident_id"], "haupt:1:1");
    // Strings in braces make a JSON array, while pairs that begin with a string make an object, as
    // for functions below. The outer parentheses keep the macro from splitting its arguments at
    // the commas.
    EXPECT_EQ(tally["loops"], (nlohmann::json{"Nord", "Süd"}));
    EXPECT_EQ(tally["coming"], 2);
    EXPECT_EQ(tally["later"], 1);
    // The incident above never sets declined or unclear, so this also checks that untouched counts
    // go out as 0.
    EXPECT_EQ(tally["declined"], 0);
    EXPECT_EQ(tally["unclear"], 0);
    EXPECT_EQ(tally["open"], 3);
    // A function nobody is coming for stays in the object with 0 instead of being dropped.
    EXPECT_EQ(tally["functions"], (nlohmann::json{{"AGT", 2}, {"MA", 0}}));
    EXPECT_EQ(tally["min_functions"], (nlohmann::json{{"AGT", 4}}));
    EXPECT_EQ(tally["min_responders"], 6);
    EXPECT_EQ(tally["escalated"], true);
    EXPECT_EQ(tally["responders"][0]["minutes"], 10);
    EXPECT_EQ(tally["responders"][0]["functions"], (nlohmann::json{"AGT"}));
    EXPECT_TRUE(tally["responders"][1]["answer"].is_null()) << "no reply yet";
    // The second responder's reply time was left at its initial value; it must arrive as null and
    // not as a date.
    EXPECT_TRUE(tally["responders"][1]["replied"].is_null());

    const ReplyStatus reply{"haupt:1:1", 7, "Anna Muster", "later", std::nullopt, "später", when()};
    const nlohmann::json replied = ToJson(reply, "haupt");
    EXPECT_EQ(replied["event"], "reply");
    EXPECT_EQ(replied["person_id"], 7);
    EXPECT_EQ(replied["answer"], "later");
    EXPECT_TRUE(replied["minutes"].is_null());
    EXPECT_EQ(replied["text"], "später");
    EXPECT_EQ(replied["time"], IsoLocalTime(when()));
}

TEST(OutputEventsTest, StatusShowsCaptureStateAndLastAlarm) {
    const auto when = WallClock::from_time_t(1230139805);
    // Only host and version are filled in, so the defaults describe a working input. Its capture
    // object is compared as a whole, which means that a stray since would fail.
    StatusEvent listening;
    listening.host = "pc";
    listening.version = "1.0.0";
    auto json = ToJson(listening);
    EXPECT_EQ(json["state"], "online");
    // No figures of the input yet; no fault open.
    EXPECT_EQ(json["capture"], (nlohmann::json{{"state", "listening"}, {"input", "none"}}));
    EXPECT_EQ(json["faults"], nlohmann::json::array());
    EXPECT_TRUE(json["last_alarm"].is_null());

    StatusEvent down = listening;
    down.listening = false;
    down.downSince = when;
    down.lastAlarm = AlarmEvent{"Nord", when, "pc"};
    json = ToJson(down);
    EXPECT_EQ(json["capture"]["state"], "down");
    EXPECT_EQ(json["capture"]["since"], IsoLocalTime(when));
    EXPECT_EQ(json["last_alarm"]["loop"], "Nord");
    // The standby's tests feed this same state on the primary's status topic, where it makes a
    // waiting alarm send.
    EXPECT_EQ(OfflineStatus("pc")["state"], "offline");
}

}  // namespace
}  // namespace pagora
