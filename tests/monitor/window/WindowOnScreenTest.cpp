// The main window on a real X display (Xvfb) with real capture from a private sound server:
// in-process, where every control can be inspected, and as the real pagora program, whose
// window is read back from the X server after an alarm has been played. The program's
// picture is saved where PAGORA_SCREENSHOT_FILE says (scripts/screenshot uses it).

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "common/MessageReporter.h"
#include "common/Scrambler.h"
#include "detector/Configuration.h"
#include "monitor/window/DialogLayout.h"
#include "monitor/window/MainController.h"
#include "monitor/window/MainDialog.h"
#include "tests/monitor/window/MainWindowLayout.h"
#include "tests/monitor/window/MonitorProcess.h"
#include "tests/monitor/window/WindowTestApp.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

constexpr const char* kPlainConfiguration =
    "100#60#300#2#5000#8#20#60000#90#30#3600000#Nord#3#1060#0#0#1160#0#0#1270#0#0#";

class CollectingReporter final : public MessageReporter {
public:
    void Show(const std::string& caption, const std::string& text, MessageIcon) override {
        std::lock_guard lock(mutex);
        lines.push_back(caption + ": " + text);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

bool Greenish(QRgb pixel) {
    return qGreen(pixel) > qRed(pixel) + 40 && qGreen(pixel) > qBlue(pixel) + 40;
}

// Middle of the lower right part of the status picture (no lettering there).
QPoint StatusProbe() {
    const QRect status = DluRect(258, 40, 154, 25);
    return status.topLeft() + QPoint(status.width() - 12, status.height() - 6);
}

class WindowOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        }
        mPulse = test::PulseEnvironment();
        if (mPulse.empty()) GTEST_SKIP() << "MONITOR_PULSE_DIR names no running sound server";
    }
    std::map<std::string, std::string> mPulse;
};

TEST_F(WindowOnScreen, StartedWindowListensWithTheFixedSettings) {
    // The real ALSA back end reads its device and the sound server from the environment, which
    // the test's CTest entry sets.
    CollectingReporter reporter;
    std::atomic<bool> restartRequested{false};
    MonitorSetup setup;
    setup.reporter = &reporter;
    setup.loadConfiguration = [] {
        return std::optional<Configuration>(
            DecodeConfigurationFile(Scrambled(kPlainConfiguration)).configuration);
    };
    setup.restartRequested = &restartRequested;
    setup.startWatchdogs = false;
    std::vector<int> quitCodes;
    setup.postQuit = [&](int code) { quitCodes.push_back(code); };
    setup.endWhenControllerFails = false;
    setup.dispatch.logPath = "/dev/null";
    setup.dispatch.senderProgram = "/bin/true";

    MainDialog window(setup);
    window.show();
    MainController* controller = window.Controller();
    ASSERT_NE(controller, nullptr) << (reporter.lines.empty() ? "" : reporter.lines[0]);
    ASSERT_TRUE(test::SpinUntil(
        [&] {
            return controller->HopSize() == 1472 && controller->Worker().BuffersProcessed() > 10;
        },
        10000));
    EXPECT_FALSE(controller->Inactive());
    EXPECT_EQ(controller->ShownStatus(), MainController::Status::On);
    test::ExpectStartedMainWindowLayout(window);
    EXPECT_TRUE(quitCodes.empty());
    EXPECT_TRUE(reporter.lines.empty());

    const QImage shot = window.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(650, 556));
    EXPECT_TRUE(Greenish(shot.pixel(StatusProbe())));
    // The waveform's middle line is drawn in green on black.
    const QRect waveform = DluRect(27, 85, 174, 69);
    bool trace = false;
    for (int y = waveform.top(); y <= waveform.bottom(); ++y) {
        trace = trace || Greenish(shot.pixel(waveform.left() + 100, y));
    }
    EXPECT_TRUE(trace);
    window.close();
    EXPECT_EQ(quitCodes, std::vector<int>{0});
}

// Window id and size of the top-level window with this title, from xwininfo.
bool FindWindow(const std::string& title, unsigned long& id, QSize& size) {
    FILE* pipe = popen("xwininfo -root -tree 2>/dev/null", "r");
    if (pipe == nullptr) return false;
    std::string output;
    char chunk[4096];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, got);
    pclose(pipe);
    const std::regex line("(0x[0-9a-f]+) \"" + title + "\".*?\\s(\\d+)x(\\d+)\\+");
    std::smatch match;
    if (!std::regex_search(output, match, line)) return false;
    id = std::stoul(match[1].str(), nullptr, 16);
    size = QSize(std::stoi(match[2].str()), std::stoi(match[3].str()));
    return true;
}

TEST_F(WindowOnScreen, ProgramWindowAfterAnAlarm) {
    test::ScratchMonitor scratch(PAGORA_PROGRAM);
    scratch.WriteFile("SMSConfig1.dat", Scrambled(kPlainConfiguration));
    scratch.WriteFile("SMSConfig2.dat", "plan");
    scratch.WriteFakeSender();
    test::MonitorProcess monitor(scratch.PathOf("pagora"), scratch.Environment(mPulse, true),
                                 scratch.PathOf("stderr.txt"));
    unsigned long id = 0;
    QSize size;
    for (int i = 0; i < 250 && !FindWindow("Zelvano Pagora", id, size); ++i) {
        std::this_thread::sleep_for(40ms);
    }
    ASSERT_NE(id, 0u) << scratch.ReadFile("stderr.txt");
    EXPECT_EQ(size, QSize(650, 556));
    ASSERT_TRUE(test::WaitForSteadyCapture(mPulse, 3000, 30000));

    scratch.WriteFile("alarm.wav", test::ToneFile({1060, 1160, 1270}, 0.3));
    ASSERT_TRUE(test::PlayFile(mPulse, scratch.PathOf("alarm.wav")));
    for (int i = 0; i < 100 && !scratch.Exists("PagoraLog.txt"); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    const std::string log = scratch.ReadFile("PagoraLog.txt");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("ALARMIERUNG: Nord\r\n"), std::string::npos) << log;
    ASSERT_TRUE(monitor.Running()) << scratch.ReadFile("stderr.txt");

    // The spectrogram traced the alarm's tones somewhere in its band; the window draws what the
    // worker painted on its next turns, so look until it shows (a loaded machine is slower).
    const QRect spectrogram = DluRect(27, 166, 174, 133);
    const auto litPixels = [&](const QImage& image) {
        int lit = 0;
        for (int x = spectrogram.left(); x <= spectrogram.right(); ++x) {
            for (int y = spectrogram.top(); y <= spectrogram.bottom(); ++y) {
                const QRgb pixel = image.pixel(x, y);
                if (qRed(pixel) + qGreen(pixel) + qBlue(pixel) > 60) ++lit;
            }
        }
        return lit;
    };
    QImage shot;
    int lit = 0;
    for (int i = 0; i < 100 && lit <= 216; ++i) {
        std::this_thread::sleep_for(100ms);
        shot = QGuiApplication::primaryScreen()->grabWindow(id).toImage();
        if (shot.size() == QSize(650, 556)) lit = litPixels(shot);
    }
    ASSERT_EQ(shot.size(), QSize(650, 556));
    EXPECT_TRUE(Greenish(shot.pixel(StatusProbe())));
    EXPECT_GT(lit, 216) << "log: " << scratch.ReadFile("PagoraLog.txt")
                        << "\nstderr: " << scratch.ReadFile("stderr.txt");  // more than the cursor
    if (const char* file = std::getenv("PAGORA_SCREENSHOT_FILE")) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(file), "PNG")) << file;
    }
}

}  // namespace
}  // namespace pagora
