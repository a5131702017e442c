// What the station display keeps from the outputs' calls, and when it switches the screen.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "monitor/display/DisplayOutputs.h"
#include "monitor/display/DisplayState.h"
#include "monitor/display/ScreenSwitch.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Feeds the display's state and the screen switch with made-up moments, so no test waits for real
// time to pass. Alarms, incidents, test results and recordings go into a DisplayState with their
// time, and the tests read the result back from the JSON of Snapshot or from the getters.
// DisplayOutputs wraps such a state, takes its clock as a function and reports changes through a
// callback. ScreenSwitch sees none of this: it gets a view flag, a count of started views and a
// minute of the day, and answers with a command or nothing.
const Clock::time_point kStart = Clock::from_time_t(1'800'000'000);

IncidentStatus Incident(const std::string& id, const std::string& loop, Clock::time_point first) {
    IncidentStatus incident;
    incident.incidentId = id;
    incident.loops = {loop};
    incident.firstAlarm = first;
    return incident;
}

RecordingOutcome Recorded(const std::string& loop, Clock::time_point alarm,
                          const std::string& path) {
    RecordingOutcome recording;
    recording.loop = loop;
    recording.alarmTime = alarm;
    recording.path = path;
    return recording;
}

TEST(DisplayStateTest, TheAlarmViewLastsItsMinutesAfterTheIncidentsLastEvent) {
    DisplayState state(30, 600, {});
    EXPECT_TRUE(state.Snapshot(kStart)["alarm"].is_null());
    state.AlarmRaised("Nord", kStart);
    // The end is exclusive: with 30 minutes configured, minute 29 still shows the view and minute
    // 30 no longer does.
    EXPECT_TRUE(state.AlarmViewActive(kStart + 29min));
    EXPECT_FALSE(state.AlarmViewActive(kStart + 30min));
    // A reply twenty minutes in keeps the view for thirty more.
    state.IncidentChanged(Incident("a", "Nord", kStart), kStart + 20min);
    EXPECT_TRUE(state.AlarmViewActive(kStart + 49min));
    EXPECT_FALSE(state.AlarmViewActive(kStart + 50min));
    // The end is given in milliseconds since the epoch: 20 + 30 minutes after kStart is
    // 1,800,003,000,000. It is read at minute 49 because the view is gone at minute 50.
    EXPECT_EQ(
        state.Snapshot(kStart + 49min)["alarm"]["until"],
        std::chrono::duration_cast<std::chrono::milliseconds>((kStart + 50min).time_since_epoch())
            .count());
    // The reply lengthened the running view; only a newly opened one raises this count.
    EXPECT_EQ(state.AlarmViewsStarted(), 1);
}

TEST(DisplayStateTest, ALoopSoonAfterJoinsTheViewALaterAlarmOpensANewOne) {
    DisplayState state(30, 600, {});
    state.AlarmRaised("Nord", kStart);
    // The literal is split because a hex escape takes in every hex digit that follows, and the "d"
    // would become part of it.
    state.AlarmRaised(
        "S\xFC"
        "d",
        kStart + 2min);  // Windows-1252, as the detector names it
    nlohmann::json view = state.Snapshot(kStart + 3min)["alarm"];
    // The byte 0xFC has to come out as UTF-8, the encoding JSON text requires.
    EXPECT_EQ(view["loops"], nlohmann::json({"Nord", "Süd"}));
    EXPECT_EQ(state.AlarmViewsStarted(), 1);
    // Nord's view would still be running at minute 20, yet this alarm replaces it instead of
    // joining it.
    state.AlarmRaised("West", kStart + 20min);
    view = state.Snapshot(kStart + 21min)["alarm"];
    EXPECT_EQ(view["loops"], nlohmann::json({"West"}));
    EXPECT_EQ(state.AlarmViewsStarted(), 2);
    // The replies' incident of the earlier alarm no longer takes the screen.
    state.IncidentChanged(Incident("old", "Nord", kStart), kStart + 22min);
    EXPECT_EQ(state.Snapshot(kStart + 22min)["alarm"]["loops"], nlohmann::json({"West"}));
}

TEST(DisplayStateTest, LastFiveAlarmsNewestFirstTestAlarmsMarked) {
    DisplayState state(30, 600, {});
    const char* loops[] = {"A", "B", "C", "D", "E", "F"};
    for (int i = 0; i < 6; ++i) state.AlarmRaised(loops[i], kStart + i * 1h);
    TestAlarmOutcome heard;
    heard.loop = "E";
    heard.heard = true;
    // Two seconds after E's own alarm: the result marks the entry already listed and adds no
    // second one.
    heard.heardAt = kStart + 4h + 2s;
    state.TestAlarm(heard);
    // Two hours after F no view is active any more, but the list stays; A, the oldest of six, has
    // dropped out.
    const nlohmann::json alarms = state.Snapshot(kStart + 7h)["alarms"];
    ASSERT_EQ(alarms.size(), 5u);
    std::string order;
    std::string tests;
    for (const nlohmann::json& alarm : alarms) {
        order += alarm["loop"].get<std::string>();
        if (alarm["test"].get<bool>()) tests += alarm["loop"].get<std::string>();
    }
    EXPECT_EQ(order, "FEDCB");
    EXPECT_EQ(tests, "E");
}

TEST(DisplayStateTest, OpenFaultsUntilTheirAllClear) {
    DisplayOutputs outputs(nullptr, DisplayState(30, 600, {}), [] { return kStart; });
    int changes = 0;
    // The count is read without waiting, so the callback has to run before each call returns.
    outputs.SetChanged([&] { ++changes; });
    outputs.Fault("sms", "/dev/ttyUSB0", "Das Modem antwortet nicht.");
    outputs.Fault("capture", "default", "Die Erfassung steht.");
    ASSERT_EQ(outputs.Snapshot()["faults"].size(), 2u);
    outputs.FaultCleared("sms", "/dev/ttyUSB0", "Das Modem /dev/ttyUSB0 antwortet wieder.");
    // The fault command's channel says an all-clear as a fault with such a sentence.
    outputs.Fault("capture", "default", "Die Erfassung läuft wieder.");
    // Kind and subject together pick the fault to close, whichever of the two ways the all-clear
    // came.
    EXPECT_EQ(outputs.Snapshot()["faults"].size(), 0u);
    EXPECT_EQ(changes, 4);
}

TEST(DisplayStateTest, RecordingsOnlyOfTheViewsAlarmsByNumber) {
    DisplayState state(30, 600, {});
    state.AlarmRaised("Nord", kStart);
    // Zero stands for "not taken": West has no alarm in this view, though its time matches.
    EXPECT_EQ(state.Recording(Recorded("West", kStart, "/x/west.opus")), 0);
    const int number = state.Recording(Recorded("Nord", kStart, "/x/nord.opus"));
    EXPECT_NE(number, 0);
    EXPECT_EQ(state.RecordingPath(number), "/x/nord.opus");
    // A number never handed out gives an empty path.
    EXPECT_EQ(state.RecordingPath(number + 1), "");
    EXPECT_EQ(state.Snapshot(kStart + 1min)["alarm"]["recording"], number);
}

TEST(ScreenSwitchTest, OnAtEachAlarmAndInItsHoursOffAfter) {
    using Command = ScreenSwitch::Command;
    // The hours are minutes of the day, 1140 to 1380: on from 19:00, off again at 23:00 itself.
    ScreenSwitch screen({{19 * 60, 23 * 60}});
    struct Step {
        bool alarmView;
        // A running total: its rise from 1 to 2 brings another On although the view never ended in
        // between.
        int alarmStarts;
        int minute;
        std::optional<Command> command;
    } steps[] = {
        {false, 0, 10 * 60, std::nullopt},       // the start learns the state: off
        {true, 1, 10 * 60, Command::On},         // an alarm
        {true, 1, 10 * 60 + 5, std::nullopt},    // still on
        {true, 2, 10 * 60 + 6, Command::On},     // the next alarm switches on again
        {false, 2, 10 * 60 + 40, Command::Off},  // the view ended
        {false, 2, 18 * 60 + 59, std::nullopt},
        {false, 2, 19 * 60, Command::On},  // the drill night
        {true, 3, 20 * 60, Command::On},
        {false, 3, 21 * 60, std::nullopt},  // view over, the hours still hold
        {false, 3, 23 * 60, Command::Off},
    };
    // One switch goes through all rows and remembers the last state, so the rows depend on their
    // order.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.minute);
        EXPECT_EQ(screen.Step(step.alarmView, step.alarmStarts, step.minute), step.command);
    }
}

}  // namespace
}  // namespace pagora
