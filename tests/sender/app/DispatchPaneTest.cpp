// The run's lines reach the window's pane from the worker thread, also when the run log file
// cannot be created.

#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <thread>

#include "common/Scrambler.h"
#include "common/SenderProcess.h"
#include "sender/app/SenderWindow.h"
#include "sender/dispatch/DispatchRun.h"

namespace pagora {
namespace {

struct NoMessages : MessageReporter {
    void Show(const std::string&, const std::string& text, MessageIcon) override {
        ADD_FAILURE() << "unexpected message: " << text;
    }
};

TEST(DispatchPaneTest, LinesReachThePaneWithoutALogFile) {
    static char name[] = "test";
    static char platform[] = "-platform";
    static char offscreen[] = "offscreen";
    static char* argv[] = {name, platform, offscreen, nullptr};
    int argc = 3;
    QApplication app(argc, argv);
    SenderWindow dialog;

    AlarmPlan plan;
    plan.waitMs = 30;
    plan.comPort = 0;  // no such device: the wake-up fails quietly
    NoMessages reporter;
    DispatchContext context;
    context.plan = &plan;
    context.loopArgument = Scrambled("Schleife 1");
    context.directory = "/nonexistent-pagora-directory";  // the log cannot be created here
    context.pane = [&dialog](const std::string& line) { dialog.AppendRunLogLine(line); };
    context.reporter = &reporter;

    std::atomic<int> exitCode{-1};
    std::thread worker([&] { exitCode = DispatchRun(context); });
    while (exitCode == -1) QApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    QApplication::processEvents();

    EXPECT_EQ(exitCode, kSenderLoopUnknown);
    const QStringList lines = dialog.RunLogText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << dialog.RunLogText().toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" > Beginne Verarbeitung")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" > Wartezeit zwischen SMS-Versand: 30 MSec")));
    EXPECT_TRUE(lines[2].endsWith(
        QStringLiteral(" > Timeout Kommunikation mit Mobilfunktelefon: 5000 MSec")));
    // The plan holds no such loop: the run says so in its last line.
    EXPECT_TRUE(
        lines[3].contains(QStringLiteral(" > Fehler: Die Schleife 'Schleife 1' steht nicht")));
}

}  // namespace
}  // namespace pagora
