// Message boxes of both programs: the headless platform choice, a line on standard error
// without a display, a real box handed from a worker to the window thread with one.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/qt/HeadlessPlatform.h"
#include "common/qt/MessageBoxes.h"

namespace pagora {
namespace {

// Before any application object exists: these run first.
TEST(HeadlessPlatformTest, HeadlessPlatformOnlyWithoutAnyDisplay) {
    // A null pointer stands for an unset variable. The second case sets all three to empty texts,
    // which count as unset.
    struct Case {
        const char* display;
        const char* wayland;
        const char* platform;
        bool selects;
    };
    for (const Case& c : std::vector<Case>{{nullptr, nullptr, nullptr, true},
                                           {"", "", "", true},
                                           {":5", nullptr, nullptr, false},
                                           {nullptr, "wayland-0", nullptr, false},
                                           {nullptr, nullptr, "xcb", false}}) {
        auto set = [](const char* name, const char* value) {
            if (value) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        };
        set("DISPLAY", c.display);
        set("WAYLAND_DISPLAY", c.wayland);
        set("QT_QPA_PLATFORM", c.platform);
        // The call both answers and acts: where it selects, QT_QPA_PLATFORM must read offscreen
        // afterwards, and where a display or platform is given it must not.
        EXPECT_EQ(SelectHeadlessPlatform(), c.selects);
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        EXPECT_EQ(platform != nullptr && std::string(platform) == "offscreen", c.selects);
    }
    // The last case left xcb in place, and the next test expects Headless() to be true.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

TEST(MonitorMessageBoxTest, HeadlessLineJoinsLines) {
    EXPECT_EQ(MessageBoxReporter::HeadlessLine("Recorder", "Fehler: a.\nB\r\nC"),
              "Recorder: Fehler: a. B C");
    EXPECT_TRUE(MessageBoxReporter::Headless());
}

TEST(SenderMessageBoxTest, WithoutADisplayOneLineGoesToStandardError) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    struct Case {
        std::string caption, text, line;
    };
    // Here \r\n becomes two blanks, one for each character, where HeadlessLine gives one. The
    // first text is split after \xBC because the hex escape would otherwise take in the f and e
    // that follow.
    const Case cases[] = {
        {"Fehler",
         "Die Datei fehlt.\nBitte pr\xC3\xBC"
         "fen.",
         "Fehler: Die Datei fehlt. Bitte pr\xC3\xBC"
         "fen.\n"},
        {"pagosend", "a\r\nb", "pagosend: a  b\n"},
        {"", "", ": \n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        // There is no application object and no event loop here, so Show has to come back by
        // itself or the join would wait forever.
        std::thread worker([&] {
            MessageBoxReporter(MessageBoxReporter::kSender)
                .Show(c.caption, c.text, MessageIcon::Error);
        });
        worker.join();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    }
}

TEST(SenderMessageBoxTest, WorkerWaitsForTheBoxOnTheWindowThread) {
    // A platform that shows real (invisible) windows, so the box is modal for true.
    ::setenv("QT_QPA_PLATFORM", "minimal", 1);
    // QApplication keeps references to argc and argv, so both must live as long as app does.
    int argc = 1;
    char name[] = "SenderMessageBoxTest";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    std::atomic<bool> returned{false};
    QString shownText;
    QString shownTitle;
    QTimer closer;
    closer.setInterval(20);
    // The timer fires on the window thread and finds nothing until the box is up. It plays the
    // user: accept closes the box, and that lets Show return in the worker.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            EXPECT_FALSE(returned);  // the worker is still waiting for the user
            shownText = box->text();
            shownTitle = box->windowTitle();
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            box->accept();
        }
    });
    closer.start();
    // returned is set before quit is queued, so the loop ends with 0 only after Show has come
    // back. The queue brings quit to the window thread.
    std::thread worker([&] {
        MessageBoxReporter(MessageBoxReporter::kSender)
            .Show("pagosend", "Fehler: Keine Antwort vom Mobilfunktelefon", MessageIcon::Error);
        returned = true;
        QMetaObject::invokeMethod(&app, "quit", Qt::QueuedConnection);
    });
    QTimer::singleShot(20000, &app, [] { QApplication::exit(1); });  // never hang the suite
    EXPECT_EQ(app.exec(), 0);
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(shownTitle, "pagosend");
    EXPECT_EQ(shownText, "Fehler: Keine Antwort vom Mobilfunktelefon");
}

}  // namespace
}  // namespace pagora
