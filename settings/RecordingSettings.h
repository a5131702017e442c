#pragma once
// [system.recording]: whether the monitor keeps the announcement after an alarm's tones, when a
// recording ends and how long the files stay. Off unless the table says otherwise: it is the
// control centre's speech.

namespace pagora {

struct RecordingSettings {
    bool Enabled = false;
    double LevelDbfs = -45.0;  // below this the channel counts as quiet
    double HangSeconds = 5.0;  // quiet this long after the tones ends the recording
    int MaxSeconds = 60;       // the longest recording, its second before the tones included
    int RetentionDays = 90;    // older files are deleted; 0: kept for ever
    int MaxTotalMb = 500;      // the folder's files together; the oldest go first; 0: no limit
    friend bool operator==(const RecordingSettings&, const RecordingSettings&) = default;
};

}  // namespace pagora
