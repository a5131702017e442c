// A standby's recordings go out only for the alarms its own sender ran for.

#include "outputs/StandbyRecordings.h"

#include <gtest/gtest.h>

#include <optional>

namespace pagora {
namespace {

using namespace std::chrono_literals;
using Clock = StandbyRecordings::Clock;

const Clock::time_point kAlarm = Clock::from_time_t(1'781'000'000);

RecordingOutcome RecordingOf(const std::string& loop, Clock::time_point when,
                             const std::string& file) {
    return RecordingOutcome{loop, when, "/data/Mitschnitte/" + file, file, 12.0, -6.0};
}

std::vector<std::string> Files(const std::vector<RecordingOutcome>& recordings) {
    std::vector<std::string> files;
    for (const RecordingOutcome& recording : recordings) files.push_back(recording.fileName);
    return files;
}

struct Case {
    const char* name;
    std::optional<bool> sentBefore;  // decided before the recording was complete
    std::optional<bool> sentAfter;   // decided after it
    const char* loop;                // of the recording
    Clock::duration apart;           // recording's alarm time minus ours
    bool forwarded;
    bool dropped;
};

TEST(StandbyRecordings, OnlyTheAlarmsOurSenderRanForForwardTheirRecording) {
    const Case cases[] = {
        {"sent, then recorded", true, std::nullopt, "Nord", 50ms, true, false},
        {"primary sent, then recorded", false, std::nullopt, "Nord", 50ms, false, true},
        {"recorded while waiting, then sent", std::nullopt, true, "Nord", -50ms, true, false},
        {"recorded while waiting, primary sent", std::nullopt, false, "Nord", 0ms, false, true},
        {"another loop's recording", false, std::nullopt, "Süd", 0ms, true, false},
        {"a recording of no alarm we know", false, std::nullopt, "Nord", 10s, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandbyRecordings standby;
        standby.Alarm(7, "Nord", kAlarm);
        StandbyRecordings::Released released;
        if (c.sentBefore) {
            EXPECT_TRUE(standby.Decided(7, *c.sentBefore).forward.empty());
        }
        released = standby.Offer(RecordingOf(c.loop, kAlarm + c.apart, "a.opus"));
        if (c.sentAfter) {
            EXPECT_TRUE(released.forward.empty() && released.dropped.empty()) << "held";
            released = standby.Decided(7, *c.sentAfter);
        }
        EXPECT_EQ(Files(released.forward),
                  c.forwarded ? std::vector<std::string>{"a.opus"} : std::vector<std::string>{});
        EXPECT_EQ(Files(released.dropped),
                  c.dropped ? std::vector<std::string>{"a.opus"} : std::vector<std::string>{});
    }
}

TEST(StandbyRecordings, EachRecordingWaitsForItsOwnAlarm) {
    StandbyRecordings standby;
    standby.Alarm(1, "Nord", kAlarm);
    standby.Alarm(2, "Nord", kAlarm + 1500ms);  // the next alarm of the loop ended the first
    EXPECT_TRUE(standby.Offer(RecordingOf("Nord", kAlarm, "1.opus")).forward.empty());
    EXPECT_TRUE(standby.Offer(RecordingOf("Nord", kAlarm + 1500ms, "2.opus")).forward.empty());
    const StandbyRecordings::Released second = standby.Decided(2, true);
    EXPECT_EQ(Files(second.forward), std::vector<std::string>{"2.opus"});
    const StandbyRecordings::Released first = standby.Decided(1, false);
    EXPECT_EQ(Files(first.dropped), std::vector<std::string>{"1.opus"});
    EXPECT_TRUE(first.forward.empty());
}

}  // namespace
}  // namespace pagora
