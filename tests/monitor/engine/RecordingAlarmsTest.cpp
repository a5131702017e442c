// The monitor's recordings between the detector and the alarm dispatch: every alarm reaches
// the dispatch whatever becomes of its recording; a finished one goes to the outputs, a lost
// one is a fault "recording".

#include "monitor/engine/RecordingAlarms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/AlarmOutputs.h"
#include "monitor/recording/AlarmRecorder.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

constexpr int kRate = 44100;

// Has no mutex, unlike the two recorders below: the test reads loops straight after RaiseAlarm, so
// the alarm has to be handed on within that call and not later from another thread.
struct Dispatch final : AlarmSink {
    std::vector<std::string> loops;
    void RaiseAlarm(const std::string& loopName) override { loops.push_back(loopName); }
};

struct Outputs final : AlarmOutputs {
    // Guards recordings, which the test counts while a finished recording may be arriving.
    std::mutex mutex;
    std::vector<RecordingOutcome> recordings;
    void AlarmRaised(int, const std::string&, std::chrono::system_clock::time_point) override {}
    bool SenderWanted(int, const std::string&) override { return true; }
    void SenderEnded(int, const std::string&, const SenderRun&, const std::string&) override {}
    void CaptureState(bool) override {}
    void Fault(const std::string&, const std::string&, const std::string&) override {}
    void Recording(const RecordingOutcome& recording) override {
        std::lock_guard lock(mutex);
        recordings.push_back(recording);
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return recordings.size();
    }
};

struct Faults {
    std::mutex mutex;
    std::vector<std::vector<std::string>> reported;  // kind, subject, sentence
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return reported.size();
    }
};

// Blocks as the capture worker hands them on: 16-bit values, 1472 at a time.
void Push(RecordingAlarms& recordings, double seconds, double amplitude) {
    // Whole blocks only, so the length is rounded up: 2.0 s are 88200 samples, which take 60
    // blocks or 88320 samples. One block lasts about 33 ms.
    std::vector<double> block(1472);
    for (int done = 0; done < seconds * kRate; done += 1472) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            // The phase runs on from block to block through done + i, so a tone has no jumps
            // within one call. An amplitude of 0.1 peaks at 3276.8; 0.0 gives silence.
            block[i] = 32768.0 * amplitude * std::sin(2.0 * M_PI * 300.0 * (done + i) / kRate);
        }
        // 32768.0 goes along as the full scale the values relate to; the peak in dBFS depends on
        // it.
        recordings.Push(block.data(), static_cast<int>(block.size()), 32768.0, kRate);
    }
}

struct Case {
    const char* name;
    bool enabled;
    bool blocked;  // a file stands where the folder should be
};

// The same alarm and the same sound run through three settings. What differs is the recording: one
// outcome at the outputs, one fault, or neither; the alarm itself must arrive once in each case.
TEST(RecordingAlarmsTest, TheAlarmGoesOnWhateverBecomesOfItsRecording) {
    const Case cases[] = {
        {"recorded", true, false},
        {"lost", true, true},
        {"switched off", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDirectory data;
        // A plain file already has the folder's name, so the folder cannot be created and the
        // recording is lost.
        if (c.blocked) data.Write("Mitschnitte", "kein Ordner");
        Dispatch dispatch;
        const auto outputs = std::make_shared<Outputs>();
        Faults faults;
        std::mutex shownMutex;
        std::vector<std::string> shown;  // what the window was given
        RecordingSettings settings;
        settings.enabled = c.enabled;
        // One second of quiet ends a recording, and that second is part of its length.
        settings.hangSeconds = 1.0;
        {
            // Lives in a block of its own, so that it is destroyed before the final checks. All
            // that its parts refer to is declared further up and outlives it.
            RecordingAlarms recordings(
                RecordingAlarms::Parts{.dispatch = dispatch,
                                       .folder = RecordingFolder(data / "PagoraLog.txt"),
                                       .settings = settings,
                                       .outputs = outputs,
                                       .shown =
                                           [&](const RecordingDone& done) {
                                               std::lock_guard lock(shownMutex);
                                               shown.push_back(done.fileName);
                                           },
                                       .reportFault =
                                           [&faults](const char* kind, const std::string& subject,
                                                     const std::string& sentence) {
                                               std::lock_guard lock(faults.mutex);
                                               faults.reported.push_back({kind, subject, sentence});
                                           }});
            // Silence before the alarm, longer than the 1.45 s the recording reaches back, so that
            // the full lead is there to be taken.
            Push(recordings, 2.0, 0.0);
            recordings.RaiseAlarm("Nord");
            // Checked before any further sound is pushed: the alarm must not wait for its
            // recording.
            EXPECT_EQ(dispatch.loops, std::vector<std::string>{"Nord"});
            Push(recordings, 3.0, 0.1);
            // Five seconds of quiet are well over the one second set above, so the recording ends
            // by itself.
            Push(recordings, 5.0, 0.0);
            // Waited for while the object is still alive; otherwise the outcome could come from
            // its destruction instead of from the quiet.
            if (c.enabled && !c.blocked) {
                ASSERT_TRUE(test::WaitUntil([&] { return outputs->Count() == 1; }));
            }
            if (c.blocked) {
                ASSERT_TRUE(test::WaitUntil([&] { return faults.Count() == 1; }));
            }
        }  // the end finishes whatever is still under way

        // Looked at again at the end, since finishing or losing the recording must not raise the
        // alarm a second time.
        EXPECT_EQ(dispatch.loops, std::vector<std::string>{"Nord"});
        const bool kept = c.enabled && !c.blocked;
        ASSERT_EQ(outputs->Count(), kept ? 1u : 0u);
        ASSERT_EQ(faults.Count(), c.blocked ? 1u : 0u);
        if (kept) {
            const RecordingOutcome& recording = outputs->recordings[0];
            EXPECT_EQ(recording.loop, "Nord");
            // The / is applied before the +, so the folder path is complete when the slash and the
            // file name are appended.
            EXPECT_EQ(recording.path, data / "Mitschnitte" + "/" + recording.fileName);
            EXPECT_TRUE(std::filesystem::is_regular_file(recording.path));
            // A second before the tones (and their 0.45 s), 3 s of sound, 1 s of quiet.
            EXPECT_NEAR(recording.seconds, 1.45 + 3.0 + 1.0, 0.2);
            // An amplitude of 0.1 of full scale is 20 * log10(0.1) = -20 dBFS.
            EXPECT_NEAR(recording.peakDbfs, -20.0, 0.5);
            std::lock_guard lock(shownMutex);
            EXPECT_EQ(shown, std::vector<std::string>{recording.fileName});
        }
        if (c.blocked) {
            EXPECT_EQ(faults.reported[0][0], "recording");
            EXPECT_EQ(faults.reported[0][1], "Nord");
            // Only the beginning is compared; the text after "von " is left open.
            EXPECT_EQ(faults.reported[0][2].rfind("Der Mitschnitt der Alarmierung Nord von ", 0),
                      0u)
                << faults.reported[0][2];
        }
        if (!kept) {
            std::lock_guard lock(shownMutex);
            EXPECT_TRUE(shown.empty());
        }
        // With recording switched off, not even the folder may appear.
        if (!c.enabled) {
            EXPECT_FALSE(data.Exists("Mitschnitte"));
        }
    }
}

}  // namespace
}  // namespace pagora
