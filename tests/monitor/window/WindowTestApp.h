#pragma once
// One QApplication for a whole test program (offscreen unless the test runs under a display).

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <memory>

namespace pagora::test {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "pagora-test";
        static char* argv[] = {name, nullptr};
        mApplication = std::make_unique<QApplication>(argc, argv);
        mApplication->setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { mApplication.reset(); }

private:
    std::unique_ptr<QApplication> mApplication;
};

// Processes events until the condition holds or the limit passes.
template <typename Condition>
bool SpinUntil(Condition condition, int limitMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace pagora::test
