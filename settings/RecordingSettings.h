#pragma once
// [system.recording]: whether the monitor keeps the announcement after an alarm's tones, when a
// recording ends and how long the files stay. Off unless the table says otherwise: it is the
// control centre's speech.

namespace pagora {

struct RecordingSettings {
    bool enabled = false;
    double levelDbfs = -45.0;  // below this the channel counts as quiet
    double hangSeconds = 5.0;  // quiet this long after the tones ends the recording
    int maxSeconds = 60;       // the longest recording, its second before the tones included
    int retentionDays = 90;    // older files are deleted; 0: kept for ever
    int maxTotalMb = 500;      // the folder's files together; the oldest go first; 0: no limit
    friend bool operator==(const RecordingSettings&, const RecordingSettings&) = default;
};

}  // namespace pagora
