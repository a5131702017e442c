// The monitor's engine without a window: built on seams of the test's own, it listens to a fake
// sound card, draws into the painter, tells the pane its start and ends the process when there is
// no configuration.

#include "monitor/engine/Monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/MessageReporter.h"
#include "detector/ToneAnalyzer.h"
#include "monitor/engine/CaptureWorker.h"
#include "tests/monitor/engine/FakeAudioBackend.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;

// Only the test's thread writes here: a configuration without loops raises no alarm.
class LinesPane final : public AlarmLogPane {
public:
    // Keeps the bytes as they come, so the tests compare with Windows-1252 text.
    void Append(const std::string& cp1252Text) override { lines.push_back(cp1252Text); }
    std::vector<std::string> lines;
};

class CountingPainter final : public SpectrogramPainter {
public:
    int Width() const override { return 174; }
    int Height() const override { return 133; }
    void VerticalLine(int, Rgb) override { ++columns; }
    void SetPixel(int, int, Rgb) override {}
    // Atomic because the test polls it while columns are still being drawn.
    std::atomic<int> columns{0};
};

class NoWaveform final : public WaveformDrawer {
public:
    void Draw(const SpectrumTransform&) override {}
};

class SilentReporter final : public MessageReporter {
public:
    void Show(const std::string&, const std::string&, MessageIcon) override {}
};

// The setup and the seams refer to the fixture's members, which outlive a Monitor declared inside
// a test body.
class MonitorTest : public ::testing::Test {
protected:
    EngineSetup MakeSetup() {
        EngineSetup setup;
        setup.backend = &mBackend;
        // A default configuration has no loops, so the Monitor starts but finds nothing to raise
        // an alarm for.
        setup.loadConfiguration = [] { return std::optional<Configuration>(Configuration{}); };
        setup.restartRequested = &mRestartRequested;
        setup.dispatch.logPath = "/dev/null";
        setup.timings = CaptureTimings{300ms, 300ms, 20ms};
        setup.startWatchdogs = false;
        return setup;
    }
    // The last three seams stay empty: the Monitor is built without anyone to tell about capture
    // state, modem status or recordings.
    MonitorSeams Seams(bool headless = false) {
        return {.pane = mPane,
                .painter = mPainter,
                .waveform = mWaveform,
                .reporter = mReporter,
                .headless = headless,
                .captureState = {},
                .modemStatus = {},
                .recordingShown = {}};
    }

    test::FakeAudioBackend mBackend;
    std::atomic<bool> mRestartRequested{false};
    LinesPane mPane;
    CountingPainter mPainter;
    NoWaveform mWaveform;
    SilentReporter mReporter;
};

TEST_F(MonitorTest, ListensAndDrawsWithoutAWindow) {
    // Declared before the monitor and therefore destroyed after it, so the fake sound card can
    // keep delivering until the monitor is gone.
    test::FakeProducer producer(mBackend, 20ms);
    Monitor monitor(MakeSetup(), Seams());
    monitor.Worker().Resume();
    ASSERT_TRUE(monitor.Worker().Start());
    monitor.Start();
    monitor.Ready();
    // Stops here if no line came, because front() on an empty vector is undefined. The line is
    // expected as soon as Ready() has returned, without waiting.
    ASSERT_FALSE(mPane.lines.empty());
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with".
    EXPECT_EQ(mPane.lines.front().rfind("Monitor gestartet: Aufnahme vom Ger\xE4t 'default'", 0),
              0u)
        << mPane.lines.front();
    // Blocks are worked on after Start() has returned, hence the polling instead of one look.
    EXPECT_TRUE(test::WaitUntil([&] { return monitor.Worker().BuffersProcessed() >= 3; }));
    EXPECT_TRUE(test::WaitUntil([&] { return mPainter.columns.load() > 0; }));
}

// With nothing to load, the constructor itself throws ProcessEndRequest. The exit code depends on
// the headless flag: 0 with a window, kHeadlessRefusalExitCode without one.
TEST_F(MonitorTest, NoConfigurationEndsTheProcessHeadlessWithTheRefusalCode) {
    const struct {
        bool headless;
        int exitCode;
    } cases[] = {{false, 0}, {true, kHeadlessRefusalExitCode}};
    for (const auto& c : cases) {
        EngineSetup setup = MakeSetup();
        setup.loadConfiguration = [] { return std::optional<Configuration>(); };
        // Stays -1 if nothing is thrown, which the windowed case with its 0 would report.
        int code = -1;
        try {
            Monitor monitor(setup, Seams(c.headless));
        } catch (const ProcessEndRequest& end) {
            code = end.exitCode;
        }
        EXPECT_EQ(code, c.exitCode) << c.headless;
    }
}

}  // namespace
}  // namespace pagora
