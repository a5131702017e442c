#pragma once
// scan --recordings: the announcements cut from a recording offline exactly as the monitor cuts
// them (level, hang time, longest length of the settings), so that an operator tunes those on
// the brigade's own audio. Nothing is ever deleted from the folder.

#include <chrono>
#include <functional>
#include <string>

#include "admin/scan/AudioInput.h"
#include "detector/Configuration.h"
#include "monitor/recording/AlarmRecorder.h"
#include "settings/RecordingSettings.h"

namespace pagora {

// Scans `input` like ScanRecording and writes one recording per alarm into `folder`, named
// after `start` plus the alarm's time in the input. Each finished or lost recording is handed
// to its function (on another thread, one at a time) before this returns. Throws AdminError
// when the input cannot be read.
void ScanRecordings(AudioInput& input, const Configuration& configuration,
                    const std::string& folder, const RecordingSettings& settings,
                    std::chrono::system_clock::time_point start,
                    std::function<void(const RecordingDone&)> done,
                    std::function<void(const RecordingFailure&)> failed);

// "<seconds>.<milliseconds> MITSCHNITT: <file> (<length> s, Spitze <peak> dBFS)", the time
// counted from the input's start.
std::string FormatScanRecording(const RecordingDone& done,
                                std::chrono::system_clock::time_point start);

}  // namespace pagora
