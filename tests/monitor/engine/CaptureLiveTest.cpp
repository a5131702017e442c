// Capture through ALSA from a private PulseAudio server: the null sink's monitor is the
// capture source, so what paplay plays into the sink is what the capture ring hears.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "common/MessageReporter.h"
#include "common/SenderProcess.h"
#include "common/synth/ToneSynthesizer.h"
#include "detector/SpectrumTransform.h"
#include "monitor/engine/AlsaCapture.h"
#include "monitor/engine/CaptureRing.h"
#include "monitor/engine/CaptureWorker.h"
#include "tests/monitor/engine/FakeAudioBackend.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using test::ScratchDirectory;
using test::WaitUntil;

// 16-bit mono WAV of a sine tone.
void WriteTone(const std::string& path, int frequency, double seconds, int rate = 44100) {
    const ToneSequence tone(rate, {frequency}, static_cast<std::int64_t>(seconds * rate));
    std::vector<std::int16_t> samples;
    for (double v : tone.Samples()) samples.push_back(ToPcm16(16000.0 / 32767.0 * v));
    std::ofstream(path, std::ios::binary) << Wav16(samples, rate);
}

// The strongest frequency of each block and its magnitude.
class PeakAnalyzer final : public BlockAnalyzer {
public:
    struct Peak {
        int frequency;
        double magnitude;
    };
    void AnalyzeBlock(const SpectrumTransform& transform) override {
        int best = 1;
        for (int i = 1; i < transform.Size() / 2; ++i) {
            if (std::abs(transform.Spectrum()[i]) > std::abs(transform.Spectrum()[best])) best = i;
        }
        std::lock_guard<std::mutex> lock(mMutex);
        mPeaks.push_back({best * transform.SampleRate() / transform.Size(),
                          std::abs(transform.Spectrum()[best]) / transform.Scale()});
    }
    std::vector<Peak> Peaks() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mPeaks;
    }

private:
    std::mutex mMutex;
    std::vector<Peak> mPeaks;
};

class NoDrawing final : public WaveformDrawer {
public:
    void Draw(const SpectrumTransform&) override {}
};

class ListReporter final : public MessageReporter {
public:
    void Show(const std::string& caption, const std::string& text, MessageIcon) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mMessages.push_back(caption + ": " + text);
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMessages;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mMessages;
};

// The PCM the sound-server fixture names for the programs.
std::string FixturePcm() {
    const char* name = std::getenv("PAGORA_AUDIO_DEVICE");
    return name != nullptr ? name : "";
}

int Play(const std::string& wav) { return RunSender("/usr/bin/paplay", {wav}, 30000).exitCode; }

TEST(CaptureLiveTest, TheServersCaptureDeviceExistsWithTheUsualFormats) {
    AlsaBackend backend(FixturePcm());
    ASSERT_EQ(backend.PcmName(), "pulse") << "the fixture points PAGORA_AUDIO_DEVICE at the server";
    EXPECT_TRUE(backend.DeviceExists());
    const std::uint32_t bits = CaptureFormatBits(backend);
    EXPECT_EQ(bits & 0x500u, 0x500u) << std::hex << bits << ": mono 8 and 16 bit at 44100 Hz";
}

TEST(CaptureLiveTest, AMissingDeviceGivesTheLibrarysText) {
    AlsaBackend backend("pagora_no_such_pcm");
    EXPECT_FALSE(backend.DeviceExists());
    AutoResetEvent event;
    CaptureRing16 ring(backend, 1024, 44100);
    EXPECT_FALSE(ring.Start(event));
    EXPECT_LT(ring.OpenStatus(), 0);
    const std::optional<CaptureRingMessage> message = ring.TakeMessage();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->caption, "Recorder");
    EXPECT_EQ(message->text, backend.ErrorText(ring.OpenStatus()));
    EXPECT_FALSE(message->text.empty());
}

TEST(CaptureLiveTest, WorkerHearsWhatPaplayPlays) {
    ScratchDirectory dir;
    WriteTone(dir.Path("tone.wav"), 1000, 1.5);
    AlsaBackend backend(FixturePcm());
    PeakAnalyzer analyzer;
    NoDrawing drawer;
    ListReporter reporter;
    CaptureWorker worker(drawer, analyzer, 2048, 44100, 2048, backend, reporter);
    // The monitor's start-up settings: 8 bits, hop 1472, 2048 points.
    ASSERT_TRUE(worker.Reconfigure(1472, 44100, 2048, 8));
    worker.Resume();
    ASSERT_TRUE(worker.Start()) << (reporter.Messages().empty() ? "" : reporter.Messages()[0]);
    EXPECT_EQ(Play(dir.Path("tone.wav")), 0);
    ASSERT_TRUE(WaitUntil([&] {
        for (const PeakAnalyzer::Peak& peak : analyzer.Peaks()) {
            if (peak.magnitude > 200 && std::abs(peak.frequency - 1000) <= 22) return true;
        }
        return false;
    }));
    worker.Stop();
    EXPECT_TRUE(worker.Shutdown());
    EXPECT_TRUE(reporter.Messages().empty());
    // About 30 blocks a second at these settings; the tone alone lasted 1.5 s.
    EXPECT_GT(analyzer.Peaks().size(), 30u);
}

// A worker that falls behind for a second loses audio but not the capture: the device throws
// away what finds no buffer and goes on filling buffers once the worker is back.
TEST(CaptureLiveTest, WorkerThatFallsBehindLosesAudioNotTheCapture) {
    AlsaBackend backend(FixturePcm());
    PeakAnalyzer peaks;
    class Sleepy final : public BlockAnalyzer {
    public:
        explicit Sleepy(BlockAnalyzer& next) : mNext(next) {}
        void AnalyzeBlock(const SpectrumTransform& transform) override {
            if (++mBlocks == 5) std::this_thread::sleep_for(1s);
            mNext.AnalyzeBlock(transform);
        }

    private:
        BlockAnalyzer& mNext;
        int mBlocks = 0;
    } analyzer(peaks);
    NoDrawing drawer;
    ListReporter reporter;
    CaptureWorker worker(drawer, analyzer, 1024, 44100, 1024, backend, reporter);
    worker.Resume();
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return peaks.Peaks().size() > 60; }));
    EXPECT_GT(worker.DiscardedFrames(), 0u);
    EXPECT_TRUE(reporter.Messages().empty());
    worker.Stop();
    EXPECT_TRUE(worker.Shutdown());
}

// The sound server goes away and comes back: the worker notices the silence, reports the
// outage once, keeps trying, and capture runs again without anyone toggling.
TEST(CaptureLiveTest, WorkerRecoversWhenTheSoundServerRestarts) {
    const char* fixture = std::getenv("PAGORA_PULSE_FIXTURE");
    ASSERT_NE(fixture, nullptr);
    ScratchDirectory dir;
    const std::string server = dir.Path("server");
    auto serverControl = [&](const char* action) {
        return RunSender("/bin/sh", {fixture, action, server}, 60000).exitCode;
    };
    ASSERT_EQ(serverControl("start"), 0);
    // Stopped however the test ends, so no server outlives it.
    struct StopAtEnd {
        std::function<void()> stop;
        ~StopAtEnd() { stop(); }
    } stopAtEnd{[&] { serverControl("stop"); }};
    // Our own server, not the shared one: this test stops it.
    const std::string address = "unix:" + server + "/runtime/native";
    setenv("PULSE_SERVER", address.c_str(), 1);

    AlsaBackend backend(FixturePcm());
    PeakAnalyzer analyzer;
    NoDrawing drawer;
    ListReporter reporter;
    std::mutex statesMutex;
    std::vector<bool> states;
    CaptureWorker worker(drawer, analyzer, 1024, 44100, 1024, backend, reporter,
                         CaptureTimings{2000ms, 1000ms, 50ms});
    const auto begin = std::chrono::steady_clock::now();
    std::string history;
    // A timeline for the failure message.
    auto note = [&](const std::string& what) {
        history +=
            std::to_string((std::chrono::steady_clock::now() - begin) / 1ms) + " " + what + "\n";
    };
    worker.SetCaptureStateHandler([&](bool running) {
        std::lock_guard<std::mutex> lock(statesMutex);
        states.push_back(running);
        note(running ? "up" : "down");
    });
    auto statesNow = [&] {
        std::lock_guard<std::mutex> lock(statesMutex);
        return states;
    };
    worker.Resume();
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return analyzer.Peaks().size() > 10; }))
        << "the null sink's monitor delivers";

    ASSERT_EQ(serverControl("stop"), 0);  // returns once the server has ended
    {
        std::lock_guard<std::mutex> lock(statesMutex);
        note("server stopped");
    }
    // While the server shuts down a restart may still get through, so look at the latest state.
    ASSERT_TRUE(WaitUntil([&] {
        return !statesNow().empty() && !statesNow().back() && !reporter.Messages().empty();
    })) << statesNow().size()
        << " changes, " << reporter.Messages().size() << " messages";
    const std::size_t messages = reporter.Messages().size();
    const std::size_t analysedBefore = analyzer.Peaks().size();
    std::this_thread::sleep_for(2500ms);  // a few failed retries
    EXPECT_EQ(reporter.Messages().size(), messages) << "one message per outage";
    EXPECT_EQ(analyzer.Peaks().size(), analysedBefore)
        << "nothing is analysed while the server is gone";

    ASSERT_EQ(serverControl("start"), 0);
    {
        std::lock_guard<std::mutex> lock(statesMutex);
        note("server started");
    }
    ASSERT_TRUE(WaitUntil([&]() -> bool { return statesNow().back(); }, 20s)) << [&] {
        std::lock_guard<std::mutex> lock(statesMutex);
        return history;
    }() << reporter.Messages().back();
    const std::size_t before = analyzer.Peaks().size();
    EXPECT_TRUE(WaitUntil([&] { return analyzer.Peaks().size() > before + 10; }));
    worker.Stop();
    EXPECT_TRUE(worker.Shutdown());
}

}  // namespace
}  // namespace pagora
