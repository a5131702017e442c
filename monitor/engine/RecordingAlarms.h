#pragma once
// The announcements after the alarms' tones, kept as files: every alarm the detector raises is
// handed on to the alarm dispatch first and then starts a recording, and the capture worker's
// blocks go to the recorder's ring. A finished recording goes to the outputs; a lost one is a
// journal line and a fault "recording", and never touches the alarm or its SMS.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "detector/DetectorPorts.h"
#include "settings/RecordingSettings.h"

namespace pagora {

class AlarmOutputs;
class AlarmRecorder;
struct RecordingDone;
class ToneAnalyzer;

class RecordingAlarms final : public AlarmSink {
public:
    struct Parts {
        AlarmSink& dispatch;
        std::string folder;  // beside PagoraLog.txt
        RecordingSettings settings;
        std::shared_ptr<AlarmOutputs> outputs;  // null: none
        // A finished recording, for the window (on the recorder's thread); null: none.
        std::function<void(const RecordingDone&)> shown = nullptr;
        // A lost recording: kind, subject (the loop, UTF-8) and sentence (UTF-8).
        std::function<void(const char*, const std::string&, const std::string&)> reportFault;
    };
    explicit RecordingAlarms(Parts parts);
    ~RecordingAlarms() override;

    // The loops' tones tell how far before the recognition the sequence began. Set once the
    // analyzer exists; read on the worker thread under the capture lock.
    void SetAnalyzer(const ToneAnalyzer* analyzer) { mAnalyzer = analyzer; }
    // Worker thread, capture lock held.
    void RaiseAlarm(const std::string& loopName) override;
    // A siren loop's alarm comes up to the double tone's wait after its call: the recording
    // reaches back that much further. A silent signal alarms nobody and records nothing.
    void RaiseSirenAlarm(const std::string& loopName, const std::optional<SirenSignal>& signal,
                         std::int64_t sinceCallMs) override;
    void Push(const double* values, int count, double fullScale, int sampleRate);
    void SetSettings(const RecordingSettings& settings);

private:
    void StartRecording(const std::string& loopName, std::chrono::system_clock::time_point now,
                        double extraSeconds);

    AlarmSink& mDispatch;
    const ToneAnalyzer* mAnalyzer = nullptr;
    std::unique_ptr<AlarmRecorder> mRecorder;
};

// The recordings' folder beside the alarm log (empty logPath: the data directory's).
std::string RecordingFolder(const std::string& logPath);

}  // namespace pagora
