/*
 * Builds the JSON announcement of a finished recording from the recorder's outcome, with text as
 * UTF-8 and length and peak rounded to tenths.
 */
#include "outputs/RecordingEvent.h"

#include <cmath>

#include "common/Cp1252.h"
#include "outputs/OutputEvents.h"

namespace pagora {

namespace {

// Tenths are all a listener can tell apart.
double Tenths(double value) { return std::round(value * 10.0) / 10.0; }

}  // namespace

nlohmann::json ToJson(const RecordingOutcome& recording, const std::string& host) {
    // "time" is the moment this JSON is built, not the alarm's; 12.34 s goes out as 12.3.
    return {{"event", "recording"},
            {"loop", Cp1252ToUtf8(recording.loop)},
            {"alarm_time", IsoLocalTime(recording.alarmTime)},
            {"detected_ms", UnixMs(recording.alarmTime)},
            {"file", recording.fileName},
            {"duration_s", Tenths(recording.seconds)},
            {"peak_dbfs", Tenths(recording.peakDbfs)},
            {"time", IsoLocalTime(WallClock::now())},
            {"host", host}};
}

}  // namespace pagora
