#include "admin/scan/RecordingScan.h"

#include <cstdio>
#include <vector>

#include "admin/scan/RasterlessPainter.h"
#include "admin/scan/Scanner.h"

namespace pagora {

namespace {

constexpr double kToneSeconds = 0.07;  // one tone of a sequence
constexpr double kRecognitionSeconds = 0.1;
// The writer may fall this far behind the file before the reading waits (the ring holds more).
constexpr double kLeadSeconds = 6.0;

}  // namespace

void ScanRecordings(AudioInput& input, const Configuration& configuration,
                    const std::string& folder, const RecordingSettings& settings,
                    std::chrono::system_clock::time_point start,
                    std::function<void(const RecordingDone&)> done,
                    std::function<void(const RecordingFailure&)> failed) {
    AlarmRecorderOptions options;
    options.folder = folder;
    options.settings = settings;
    options.settings.enabled = true;
    // The operator's folder, not the monitor's: nothing in it is deleted.
    options.settings.retentionDays = 0;
    options.settings.maxTotalMb = 0;
    options.done = std::move(done);
    options.failed = std::move(failed);
    AlarmRecorder recorder(std::move(options));
    std::vector<float> block;
    RasterlessPainter discard(kSpectrogramHeight);
    ScanRecording(
        input, configuration, discard,
        [&](const ScanAlarm& alarm) {
            int tones = 5;
            for (const LoopEntry& loop : configuration.loops) {
                if (loop.name == alarm.name) tones = loop.toneCount;
            }
            recorder.AlarmStarted(alarm.name, start + std::chrono::milliseconds(alarm.milliseconds),
                                  tones * kToneSeconds + kRecognitionSeconds);
        },
        [&](const std::int16_t* samples, std::size_t count) {
            recorder.WaitUntilBehindAtMost(static_cast<std::uint64_t>(kLeadSeconds * kScanRate));
            block.resize(count);
            for (std::size_t i = 0; i < count; ++i) block[i] = samples[i] / 32768.0f;
            recorder.Push(block.data(), static_cast<int>(count), kScanRate);
        });
    // The end of the input ends a recording still open; the recorder's end waits for it.
}

std::string FormatScanRecording(const RecordingDone& done,
                                std::chrono::system_clock::time_point start) {
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(done.alarmTime - start).count();
    char text[96];
    std::snprintf(text, sizeof text, "%lld.%03lld MITSCHNITT: ", ms / 1000, ms % 1000);
    char figures[64];
    std::snprintf(figures, sizeof figures, " (%.1f s, Spitze %.1f dBFS)", done.seconds,
                  done.peakDbfs);
    return text + done.fileName + figures;
}

}  // namespace pagora
