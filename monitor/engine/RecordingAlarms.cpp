/*
 * Sits between the detector and the alarm dispatch: an alarm is passed on first, then the recorder
 * is told how many seconds before the recognition the recording has to begin. That lead is worked
 * out from the loop's tone count and, for sirens, the time since the call. The sample blocks
 * arrive separately through Push. The recorder reports back through two callbacks set up in the
 * constructor, one for finished recordings and one for lost ones.
 */
#include "monitor/engine/RecordingAlarms.h"

#include <charconv>
#include <chrono>
#include <filesystem>

#include "common/AlarmOutputs.h"
#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/FormatConstants.h"
#include "common/ProgramDirectory.h"
#include "detector/ToneAnalyzer.h"
#include "monitor/recording/AlarmRecorder.h"

namespace pagora {

namespace {

// A tone of the sequence lasts 70 ms; the detector needs part of a block more for the last.
constexpr double kToneSeconds = 0.07;
constexpr double kRecognitionSeconds = 0.1;

}  // namespace

RecordingAlarms::RecordingAlarms(Parts parts) : mDispatch(parts.dispatch) {
    AlarmRecorderOptions options;
    options.folder = parts.folder;
    options.settings = parts.settings;
    // The callback captures copies of the outputs and the window's function, not this object, so
    // it keeps the outputs alive for as long as it exists itself.
    options.done = [outputs = parts.outputs, shown = parts.shown](const RecordingDone& done) {
        // A point whatever the locale: the journal is read by programs too.
        char seconds[32];
        const auto written = std::to_chars(seconds, seconds + sizeof seconds, done.seconds,
                                           std::chars_format::fixed, 1);
        // to_chars adds no terminating null, so the text is cut at written.ptr; 12.34 seconds read
        // "12.3 s".
        JournalLine("Mitschnitt der Alarmierung " + Cp1252ToUtf8(done.loop) + ": " + done.fileName +
                    " (" + std::string(seconds, written.ptr) + " s)");
        if (shown) shown(done);
        if (outputs) {
            outputs->Recording(RecordingOutcome{done.loop, done.alarmTime, done.path, done.fileName,
                                                done.seconds, done.peakDbfs});
        }
    };
    options.failed = [report = parts.reportFault](const RecordingFailure& failure) {
        if (report) report(kFaultRecording, Cp1252ToUtf8(failure.loop), failure.sentence);
    };
    mRecorder = std::make_unique<AlarmRecorder>(std::move(options));
}

RecordingAlarms::~RecordingAlarms() = default;

void RecordingAlarms::RaiseAlarm(const std::string& loopName) {
    // Taken before the dispatch, so that time spent there does not shift the recording's alarm
    // time.
    const auto now = std::chrono::system_clock::now();
    // The alarm first: a recording never delays its log line or its sender.
    mDispatch.RaiseAlarm(loopName);
    StartRecording(loopName, now, 0.0);
}

void RecordingAlarms::RaiseSirenAlarm(const std::string& loopName,
                                      const std::optional<SirenSignal>& signal,
                                      std::int64_t sinceCallMs) {
    const auto now = std::chrono::system_clock::now();
    mDispatch.RaiseSirenAlarm(loopName, signal, sinceCallMs);
    // Only a signal marked silent stops here; an alarm without a signal is recorded.
    if (signal && signal->silent) return;
    StartRecording(loopName, now, static_cast<double>(sinceCallMs) / 1000.0);
}

void RecordingAlarms::StartRecording(const std::string& loopName,
                                     std::chrono::system_clock::time_point now,
                                     double extraSeconds) {
    // Five tones are assumed while no analyzer is set or when no loop has this name. If several
    // loops share the name, the last one decides.
    int tones = 5;
    if (mAnalyzer != nullptr) {
        for (const LoopEntry& loop : mAnalyzer->Loops()) {
            if (loop.name == loopName) tones = loop.toneCount;
        }
    }
    // Five tones give 5 * 0.07 + 0.1 = 0.45 s of lead; a siren alarm raised 3000 ms after its call
    // adds 3.0 and gets 3.45 s.
    mRecorder->AlarmStarted(loopName, now,
                            tones * kToneSeconds + kRecognitionSeconds + extraSeconds);
}

void RecordingAlarms::Push(const double* values, int count, double fullScale, int sampleRate) {
    mRecorder->Push(values, count, fullScale, sampleRate);
}

void RecordingAlarms::SetSettings(const RecordingSettings& settings) {
    mRecorder->SetSettings(settings);
}

std::string RecordingFolder(const std::string& logPath) {
    const std::string directory =
        logPath.empty() ? DataDirectory() : std::filesystem::path(logPath).parent_path().string();
    return directory + "/" + kRecordingFolderName;
}

}  // namespace pagora
