/*
 * Feeds CaptureOutageTracker invented points in time and checks what it wants reported and when
 * its fault falls due. The first test replays sequences of events on a fresh tracker, flattens the
 * returned reports into one list of tagged lines, and compares that list and the final FaultDue
 * with the table. The other two cover the threshold: once set directly on a tracker, once read
 * from the environment. Since the times are passed in as arguments, a minute of outage takes no
 * minute to test.
 */
#include "monitor/engine/CaptureOutageTracker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace pagora {
namespace {

using namespace std::chrono_literals;
using Clock = CaptureOutageTracker::Clock;

// One event of a sequence: capture up or down, the outage timer firing, a new device.
struct Event {
    // The kind decides which field counts: `at` is an offset from the test's start time and is
    // unused for Device, while `device` is read for Device alone.
    enum Kind { Up, Down, Timer, Device } kind;
    std::chrono::milliseconds at{};
    std::string device;
};
Event Up(std::chrono::milliseconds at) { return {Event::Up, at, {}}; }
Event Down(std::chrono::milliseconds at) { return {Event::Down, at, {}}; }
Event Timer(std::chrono::milliseconds at) { return {Event::Timer, at, {}}; }
Event NewDevice(const std::string& device) { return {Event::Device, {}, device}; }

// One row of the table: the events are replayed in order, and FaultDue is looked at only once,
// after the last of them.
struct Case {
    const char* name;
    std::vector<Event> events;
    // Everything reported, in order: "J " journal only, "F " fault command and outputs.
    std::vector<std::string> reported;
    // When the fault is due after the last event; a negative value: none due.
    std::chrono::milliseconds dueAt;
};

// The expected texts carry the same J or F prefix that the replay loop puts before each line, so
// journal and fault lines can be compared in a single list.
const std::string kDown =
    "J Aufnahme vom Gerät 'hw:1' ausgefallen (Grund in der Meldung davor); neuer Versuch läuft";
const std::string kUp = "J Aufnahme vom Gerät 'hw:1' läuft wieder";
// The 60 seconds in the text are the default threshold, as no row of the table sets another one.
const std::string kLongFault =
    "F Die Aufnahme vom Gerät 'hw:1' ist seit 60 Sekunden ausgefallen; Alarme werden nicht "
    "erkannt.";
const std::string kBackFault =
    "F Die Aufnahme vom Gerät 'hw:1' läuft wieder; Alarme werden wieder erkannt.";
// Zero would be a valid offset from the start, so a negative value stands for no due time.
constexpr std::chrono::milliseconds kNone{-1};

TEST(CaptureOutageTrackerTest, ReportsOutagesAndCallsTheFaultCommandOncePerLongOne) {
    // The due time is the first Down plus 60 seconds: down at 10s gives 70s, so a timer at 69999ms
    // is one millisecond short and leaves the fault due. Once the fault is reported nothing is due
    // any more, even while the outage lasts.
    const Case cases[] = {
        {"a running capture that reports running again", {Up(0s), Up(5s)}, {}, kNone},
        {"a short outage reaches the journal only", {Down(0s), Up(30s)}, {kDown, kUp}, kNone},
        {"a long outage calls the fault command at a minute and again when it ends",
         {Down(10s), Timer(70s), Up(95s)},
         {kDown, kLongFault, kUp, kBackFault},
         kNone},
        {"a timer that fires early reports nothing yet", {Down(10s), Timer(69999ms)}, {kDown}, 70s},
        {"further downs neither reach the journal nor move the minute",
         {Down(0s), Down(30s), Down(50s)},
         {kDown},
         60s},
        {"a long outage is reported once however often the timer fires",
         {Down(0s), Timer(60s), Timer(120s), Down(130s)},
         {kDown, kLongFault},
         kNone},
        {"a timer left over from an outage that ended reports nothing",
         {Down(0s), Up(20s), Timer(60s)},
         {kDown, kUp},
         kNone},
        {"the next outage counts its own minute",
         {Down(0s), Timer(60s), Up(70s), Down(100s), Timer(159s), Timer(160s)},
         {kDown, kLongFault, kUp, kBackFault, kDown, kLongFault},
         kNone},
        {"the reports name the device as it is named now",
         {Down(0s), NewDevice("pulse"), Timer(60s), Up(61s)},
         {kDown,
          "F Die Aufnahme vom Gerät 'pulse' ist seit 60 Sekunden ausgefallen; Alarme werden "
          "nicht erkannt.",
          "J Aufnahme vom Gerät 'pulse' läuft wieder",
          "F Die Aufnahme vom Gerät 'pulse' läuft wieder; Alarme werden wieder erkannt."},
         kNone},
    };
    // Far from the clock's epoch, so an event at 0s cannot be mistaken for a default-constructed
    // time point.
    const Clock::time_point start = Clock::time_point{} + 1000h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureOutageTracker tracker;
        tracker.SetDevice("hw:1");
        std::vector<std::string> reported;
        for (const Event& event : c.events) {
            // Declared inside the loop so that a Device event, which returns no report, adds no
            // lines from the event before it.
            CaptureOutageTracker::Report report;
            switch (event.kind) {
                case Event::Up:
                case Event::Down:
                    report = tracker.CaptureState(event.kind == Event::Up, start + event.at);
                    break;
                case Event::Timer:
                    report = tracker.TimeReached(start + event.at);
                    break;
                case Event::Device:
                    tracker.SetDevice(event.device);
                    break;
            }
            // Journal lines go in ahead of the fault of the same report; the expected lists rely
            // on this order, as with kUp before kBackFault.
            for (const std::string& line : report.journal) reported.push_back("J " + line);
            if (report.fault) reported.push_back("F " + *report.fault);
        }
        EXPECT_EQ(reported, c.reported);
        if (c.dueAt < 0ms) {
            EXPECT_FALSE(tracker.FaultDue().has_value());
        } else {
            EXPECT_EQ(tracker.FaultDue(), std::optional(start + c.dueAt));
        }
    }
}

// The threshold the tests shorten through the environment: due then, and the fault says so.
TEST(CaptureOutageTrackerTest, AShorterThresholdIsDueAndNamedAtItsTime) {
    const Clock::time_point start = Clock::time_point{} + 1000h;
    CaptureOutageTracker tracker;
    tracker.SetDevice("hw:1");
    tracker.SetFaultAfter(5s);
    tracker.CaptureState(false, start);
    EXPECT_EQ(tracker.FaultDue(), std::optional(start + 5s));
    // One millisecond before the threshold there is no fault, and this early call must not use it
    // up: the next call still expects it.
    EXPECT_FALSE(tracker.TimeReached(start + 4999ms).fault.has_value());
    EXPECT_EQ(tracker.TimeReached(start + 5s).fault,
              std::optional<std::string>("Die Aufnahme vom Gerät 'hw:1' ist seit 5 Sekunden "
                                         "ausgefallen; Alarme werden nicht erkannt."));
}

TEST(CaptureOutageTrackerTest, TheEnvironmentSetsTheThresholdOnlyWithAPositiveNumber) {
    const struct {
        // A null pointer means the variable is unset. "5s" shows that the whole value has to be a
        // number, not just its beginning.
        const char* value;
        std::chrono::seconds expected;
    } cases[] = {{nullptr, 60s}, {"5", 5s}, {"0", 60s}, {"-3", 60s}, {"5s", 60s}, {"", 60s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) {
            // The last argument makes setenv overwrite, otherwise the value of the previous case
            // would stay in force.
            setenv(CaptureOutageTracker::kFaultAfterVariable, c.value, 1);
        } else {
            unsetenv(CaptureOutageTracker::kFaultAfterVariable);
        }
        EXPECT_EQ(CaptureOutageTracker::FaultAfterFromEnvironment(), c.expected);
    }
    // The environment belongs to the whole process, so the variable is removed again for tests
    // that run later.
    unsetenv(CaptureOutageTracker::kFaultAfterVariable);
}

}  // namespace
}  // namespace pagora
