#pragma once
// One finished recording of loop "Süd" as the outputs' tests hand it on, and what its event must
// say wherever it arrives (broker or webhook).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

#include "common/AlarmOutputs.h"

namespace pagora::test {

inline RecordingOutcome SampleRecording(const std::string& path) {
    RecordingOutcome recording;
    recording.loop =
        "S\xFC"
        "d";
    recording.alarmTime = std::chrono::system_clock::from_time_t(1'773'480'413);
    recording.path = path;
    recording.fileName = "2026-03-14-09-26-53-Süd.opus";
    recording.seconds = 14.84;
    recording.peakDbfs = -10.46;
    return recording;
}

// The fields every receiver gets: rounded figures, the alarm's moment, no path of this PC.
inline void ExpectSampleEvent(const nlohmann::json& event) {
    EXPECT_EQ(event["event"], "recording");
    EXPECT_EQ(event["loop"], "Süd");
    EXPECT_EQ(event["file"], "2026-03-14-09-26-53-Süd.opus");
    EXPECT_EQ(event["duration_s"], 14.8);
    EXPECT_EQ(event["peak_dbfs"], -10.5);
    EXPECT_EQ(event["detected_ms"], 1'773'480'413'000LL);
    EXPECT_FALSE(event.contains("path")) << "a receiver learns no path of this PC";
}

}  // namespace pagora::test
