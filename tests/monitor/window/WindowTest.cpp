// The main window with its controller on a fake sound card: start-up sequence, every control's
// place, id and text, the on/off toggle, capture outages, sound-card variants, the about box and
// the test dialog.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/AlarmOutputs.h"
#include "common/FormatConstants.h"
#include "common/MessageReporter.h"
#include "common/Scrambler.h"
#include "common/qt/DialogUnits.h"
#include "monitor/engine/CaptureWorker.h"
#include "monitor/window/AboutDialog.h"
#include "monitor/window/DialogLayout.h"
#include "monitor/window/LogPane.h"
#include "monitor/window/MainController.h"
#include "monitor/window/MainDialog.h"
#include "monitor/window/TestSmsDialog.h"
#include "tests/monitor/engine/FakeAudioBackend.h"
#include "tests/monitor/window/MainWindowLayout.h"
#include "tests/monitor/window/WindowTestApp.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using Status = MainController::Status;

// These tests run the real main window and its controller against a fake audio back end, with
// message reporting, quitting, sending and opening web pages redirected into the fixture.
// MakeSetup wires those replacements, and StartWindow shows the window and spins the event loop
// until the start-up steps have settled. A test then clicks controls or changes the fake card and
// reads back the window, the controller and what the fixture recorded. Dialog tests queue their
// checks with a zero timer before the click, because the click returns only once the dialog has
// closed.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Show and Lines take the same lock, so a message may arrive from another thread while a test
// reads. Lines returns a copy, which lets a test index the result without holding the lock.
class RecordingReporter final : public MessageReporter {
public:
    void Show(const std::string& caption, const std::string& text, MessageIcon) override {
        std::lock_guard lock(mMutex);
        mLines.push_back(caption + ": " + text);
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mMutex);
        return mLines;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

class WindowTest : public ::testing::Test {
protected:
    // The setup points at the fixture's own members and its callbacks capture the fixture, so a
    // window built from it must be gone before the fixture is. The tests keep their windows as
    // locals for that reason.
    MonitorSetup MakeSetup() {
        MonitorSetup setup;
        setup.backend = &mBackend;
        setup.reporter = &mReporter;
        // A present but default configuration lets start-up go on. An empty optional stands for
        // refused start-up checks, as ControllerThatCannotBeBuilt uses it.
        setup.loadConfiguration = [] { return std::optional<Configuration>(Configuration{}); };
        setup.restartRequested = &mRestartRequested;
        setup.dispatch.logPath = "/dev/null";
        // Short times keep the outage and retry tests quick. The fixed waits in the tests below,
        // about 800 ms and 700 ms, prove that nothing happens only while they stay longer than
        // these values.
        setup.timings = CaptureTimings{300ms, 300ms, 20ms};
        setup.startWatchdogs = false;
        // Quit codes are collected instead of ending the application, so a test can check both the
        // code and how often it was posted.
        setup.postQuit = [this](int code) { mQuitCodes.push_back(code); };
        setup.runSender = [this](const std::vector<std::string>& args) { RunSender(args); };
        setup.openUrl = [this](const QUrl& url) { mOpenedUrls.push_back(url); };
        // With false, a failed controller leaves a window whose Controller() is null. With true,
        // the constructor throws ProcessEndRequest instead.
        setup.endWhenControllerFails = false;
        return setup;
    }

    // Builds the window and lets the posted toggle and scroll steps run.
    std::unique_ptr<MainDialog> StartWindow() {
        auto window = std::make_unique<MainDialog>(MakeSetup());
        window->show();
        MainController* controller = window->Controller();
        EXPECT_NE(controller, nullptr);
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one, so the null case is left by hand before the wait below dereferences the pointer.
        if (controller == nullptr) return window;
        // The slider's start value 9 gives a hop of 2048 - 9 * 64 = 1472 samples, so this value
        // shows that the posted steps have run. It is reached even when the card cannot be opened,
        // which the busy-card test relies on.
        EXPECT_TRUE(test::SpinUntil([&] { return controller->HopSize() == 1472; }));
        return window;
    }

    // Stands in for the sender program: it records the arguments, announces that it is running and
    // blocks until a test sets mSenderRelease. It has to run off the window's thread, since the
    // test code that releases it runs on that thread. The release flag is not reset, so a second
    // run in the same test would not block.
    void RunSender(const std::vector<std::string>& args) {
        std::unique_lock lock(mSenderMutex);
        mSenderArgs = args;
        mSenderRunning = true;
        mSenderChanged.notify_all();
        mSenderChanged.wait(lock, [this] { return mSenderRelease; });
        mSenderRunning = false;
    }

    test::FakeAudioBackend mBackend;
    RecordingReporter mReporter;
    std::atomic<bool> mRestartRequested{false};
    std::vector<int> mQuitCodes;
    std::vector<QUrl> mOpenedUrls;

    // Guards the three sender fields below, which the sender's thread and the test's thread share.
    // A change to either flag must be followed by a notify, or the other side keeps waiting.
    std::mutex mSenderMutex;
    std::condition_variable mSenderChanged;
    std::vector<std::string> mSenderArgs;
    bool mSenderRunning = false;
    bool mSenderRelease = false;
};

// The exit code a window's construction asks the process to end with; -1 when it does not.
int EndCodeOf(const MonitorSetup& setup) {
    // The request to end arrives as an exception out of the constructor, so no window is left to
    // close when the code is returned.
    try {
        MainDialog window(setup);
    } catch (const ProcessEndRequest& end) {
        return end.exitCode;
    }
    return -1;
}

TEST_F(WindowTest, StartUpSwitchesOnAndFixesTheCaptureSettings) {
    // Declared before the window and therefore destroyed after it, so the capture is still being
    // fed while the window shuts down.
    test::FakeProducer producer(mBackend, 30ms);
    auto window = StartWindow();
    MainController& controller = *window->Controller();
    const MainControls& c = window->Controls();

    EXPECT_FALSE(controller.Inactive());
    EXPECT_EQ(c.toggle->text(), QString("Pagora jetzt deaktivieren"));
    EXPECT_EQ(controller.BitsPerSample(), 8);
    EXPECT_EQ(controller.SampleRate(), 44100);
    EXPECT_EQ(controller.TransformPoints(), 2048);
    // The text is the number of hops per second with the fraction cut off: 44100 / 1472 = 29.96
    // gives 29.
    EXPECT_EQ(c.speedText->text(), QString("29"));
    EXPECT_EQ(c.speed->value(), 9);
    EXPECT_EQ(c.speed->maximum(), 31);
    EXPECT_TRUE(c.bits8->isChecked());
    EXPECT_TRUE(c.bits16->isEnabled());
    EXPECT_EQ(c.rates->count(), 3);
    EXPECT_EQ(c.rates->currentText(), QString("44100"));
    EXPECT_EQ(c.points->currentText(), QString("2048"));

    // The capture really runs with those settings, and the views follow it.
    ASSERT_TRUE(test::SpinUntil([&] { return controller.Worker().BuffersProcessed() > 3; }));
    const PcmFormat format = mBackend.LastFormat();
    EXPECT_EQ(format.sampleRate, 44100);
    EXPECT_EQ(format.bitsPerSample, 16) << "the detector's 8 bits are narrowed from 16";
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(controller.ShownStatus(), Status::On);
    EXPECT_EQ(controller.Worker().TransformShape(), std::make_pair(2048, 44100));
    EXPECT_TRUE(mReporter.Lines().empty());
    EXPECT_TRUE(mQuitCodes.empty());

    window->close();
    // Closing the window gives up the controller, so the reference taken at the top of the test
    // must not be used from here on.
    EXPECT_EQ(window->Controller(), nullptr);
    // Comparing the whole vector also proves that closing posts the quit code exactly once.
    EXPECT_EQ(mQuitCodes, std::vector<int>{0});
    EXPECT_EQ(mBackend.OpenDevices(), 0);
}

TEST_F(WindowTest, EveryControlAtItsPlaceWithItsIdAndText) {
    auto window = StartWindow();
    test::ExpectStartedMainWindowLayout(*window);
}

// The tally of an incident comes from the replies' thread and is shown beside the alarms; the
// alarms' list makes room for it, and each change replaces the text.
TEST_F(WindowTest, TheIncidentsTallyAppearsBesideTheAlarms) {
    auto window = StartWindow();
    MainController& controller = *window->Controller();
    const MainControls& controls = window->Controls();
    EXPECT_TRUE(controls.incident->isHidden());

    IncidentStatus incident;
    incident.incidentId = "a-1";
    incident.loops = {"Nord", "Süd"};
    incident.coming = 2;
    incident.later = 1;
    incident.open = 3;
    incident.comingByFunction = {{"AGT", 1}, {"MA", 0}};
    incident.minFunctions = {{"AGT", 4}};
    incident.minResponders = 6;
    // The call comes from a second thread, as in real use, and is joined at once, so capturing by
    // reference is fine. The text reaches the label through the event loop, hence the spin
    // afterwards.
    std::thread([&] { controller.Outputs().IncidentChanged(incident); }).join();
    ASSERT_TRUE(test::SpinUntil([&] { return !controls.incident->isHidden(); }));
    // The last two lines set the count against the minimum: AGT has 1 coming of 4 wanted, and 2 of
    // 6 responders are coming in all. MA has no minimum and nobody coming, and gets no line.
    EXPECT_EQ(controls.incident->text().toStdString(),
              "Einsatz: Nord, Süd\nkomme 2 · später 1 · nein 0\noffen 3 · unklar 0\n"
              "AGT 1 von 4\nKräfte 2 von 6");
    EXPECT_EQ(controls.incident->geometry(), DluRect(258, 252, 153, 63));
    // The list now ends at 101 + 148 = 249 dialog units, three above the tally's top edge at 252.
    EXPECT_EQ(controls.log->geometry(), DluRect(258, 101, 153, 148));

    incident.coming = 6;
    incident.open = 0;
    incident.escalated = true;
    std::thread([&] { controller.Outputs().IncidentChanged(incident); }).join();
    // The label is already visible from the first tally, so waiting for visibility would succeed
    // at once with the old text. The new last line is what shows that the update has arrived.
    ASSERT_TRUE(test::SpinUntil(
        [&] { return controls.incident->text().endsWith("NACHALARMIERUNG ausgelöst"); }));
    EXPECT_EQ(controls.incident->text().toStdString(),
              "Einsatz: Nord, Süd\nkomme 6 · später 1 · nein 0\noffen 0 · unklar 0\n"
              "AGT 1 von 4\nKräfte 6 von 6\nNACHALARMIERUNG ausgelöst");
}

TEST_F(WindowTest, ToggleSwitchesOffAndOnAgain) {
    test::FakeProducer producer(mBackend, 30ms);
    auto window = StartWindow();
    MainController& controller = *window->Controller();
    QPushButton* toggle = window->Controls().toggle;

    struct Step {
        bool inactive;
        const char* text;
        Status status;
        int openDevices;
    };
    // The expectations follow the click directly, without spinning, so the toggle must have opened
    // or closed the device by the time click() returns.
    for (const Step& step : {Step{true, "Pagora jetzt aktivieren", Status::Off, 0},
                             Step{false, "Pagora jetzt deaktivieren", Status::On, 1}}) {
        toggle->click();
        EXPECT_EQ(controller.Inactive(), step.inactive);
        EXPECT_EQ(toggle->text(), QString(step.text));
        EXPECT_EQ(controller.ShownStatus(), step.status);
        EXPECT_EQ(mBackend.OpenDevices(), step.openDevices);
    }
    // Off stays off: a stalled capture is not watched while the function is off.
    toggle->click();
    // Events are processed for at least 800 ms, longer than the 300 ms capture times, so a watch
    // left running would have had time to show the fault picture.
    for (int i = 0; i < 40; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(controller.ShownStatus(), Status::Off);
    EXPECT_EQ(mBackend.OpenDevices(), 0);
}

TEST_F(WindowTest, OutageShowsTheFaultPictureWhileTheFunctionStaysOn) {
    test::FakeProducer producer(mBackend, 30ms);
    auto window = StartWindow();
    MainController& controller = *window->Controller();
    ASSERT_TRUE(test::SpinUntil([&] { return controller.ShownStatus() == Status::On; }));

    // The producer stops while the device stays open, so the outage has to be noticed from missing
    // buffers and not from an error code. It shows as a status only, with no message to the
    // reporter.
    producer.Pause(true);
    ASSERT_TRUE(test::SpinUntil([&] { return controller.ShownStatus() == Status::Fault; }));
    EXPECT_FALSE(controller.Inactive());
    EXPECT_EQ(window->Controls().toggle->text(), QString("Pagora jetzt deaktivieren"));

    producer.Pause(false);
    ASSERT_TRUE(test::SpinUntil([&] { return controller.ShownStatus() == Status::On; }));
    EXPECT_TRUE(mReporter.Lines().empty());
}

TEST_F(WindowTest, BusyCardAtStartIsReportedOnceAndRetriedUntilItIsFree) {
    // Set before the window is built, so that the very first open already fails.
    mBackend.SetOpenResult(-EBUSY);
    test::FakeProducer producer(mBackend, 30ms);
    auto window = StartWindow();
    MainController& controller = *window->Controller();

    EXPECT_EQ(controller.ShownStatus(), Status::Fault);
    EXPECT_FALSE(controller.Inactive());
    EXPECT_EQ(window->Controls().toggle->text(), QString("Pagora jetzt deaktivieren"));
    // Several retries fail quietly.
    ASSERT_TRUE(test::SpinUntil([&] { return mBackend.Opens() >= 3; }));
    ASSERT_EQ(mReporter.Lines().size(), 1u);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the
    // message starts with this text.
    EXPECT_EQ(mReporter.Lines()[0].rfind("Recorder: Fehler: Ihre Soundkarte wird zur Zeit", 0), 0u)
        << mReporter.Lines()[0];

    mBackend.SetOpenResult(0);
    ASSERT_TRUE(test::SpinUntil([&] { return controller.ShownStatus() == Status::On; }));
    EXPECT_EQ(mBackend.LastFormat().sampleRate, 44100);
    EXPECT_EQ(mReporter.Lines().size(), 1u);
    EXPECT_TRUE(mQuitCodes.empty());

    // Switching off ends the retries.
    window->Controls().toggle->click();
    // The card is made busy again so that a retry could not succeed unnoticed. The sleep is longer
    // than two 300 ms periods, and processEvents then lets any overdue timer fire before the count
    // is compared.
    mBackend.SetOpenResult(-EBUSY);
    const int opens = mBackend.Opens();
    std::this_thread::sleep_for(700ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(mBackend.Opens(), opens);
    EXPECT_EQ(controller.ShownStatus(), Status::Off);
}

TEST_F(WindowTest, SoundCardVariants) {
    // Only 22.05 kHz: one list entry, no third entry to select; 44100 Hz is requested all the
    // same. No 16-bit formats: the "16" button is disabled.
    for (int rate : {11025, 44100}) {
        for (int channels : {1, 2}) {
            for (int bits : {8, 16}) mBackend.Unsupport(rate, channels, bits);
        }
    }
    // Together with the loops above, this leaves only 22050 Hz with 8 bits, in mono and stereo.
    for (int channels : {1, 2}) mBackend.Unsupport(22050, channels, 16);
    test::FakeProducer producer(mBackend, 30ms);
    auto window = StartWindow();
    const MainControls& c = window->Controls();
    EXPECT_EQ(c.rates->count(), 1);
    EXPECT_EQ(c.rates->itemText(0), QString("22050"));
    EXPECT_EQ(c.rates->currentIndex(), -1);
    EXPECT_FALSE(c.bits16->isEnabled());
    EXPECT_EQ(window->Controller()->SampleRate(), 44100);
    EXPECT_EQ(c.speedText->text(), QString("29"));
}

TEST_F(WindowTest, ControllerThatCannotBeBuilt) {
    mBackend.mExists = false;
    {
        // The window gets its own scope so that it is gone before the next setup is tried on the
        // same back end.
        MainDialog window(MakeSetup());
        EXPECT_EQ(window.Controller(), nullptr);
        EXPECT_EQ(mReporter.Lines(),
                  std::vector<std::string>{"Exception: No sound card installed !"});
        window.Controls().toggle->click();  // ignored without a controller
        window.show();
        window.close();
        EXPECT_EQ(mQuitCodes, std::vector<int>{0});
    }
    // Without a display the process ends with exit code 1 after the message.
    MonitorSetup setup = MakeSetup();
    setup.endWhenControllerFails = true;
    EXPECT_EQ(EndCodeOf(setup), 1);
    // One message came from the window above and one from this attempt. The count must still be
    // two after the refused configuration below.
    EXPECT_EQ(mReporter.Lines().size(), 2u);

    // The start-up checks refused: without a display the process ends with code 2, so that a
    // service shows as failed; no further message here.
    setup = MakeSetup();
    setup.loadConfiguration = [] { return std::optional<Configuration>(); };
    // The card is present again, so the refused configuration is the only reason left for the end
    // code.
    mBackend.mExists = true;
    EXPECT_EQ(EndCodeOf(setup), 2);
    EXPECT_EQ(mReporter.Lines().size(), 2u);
}

TEST_F(WindowTest, FailedReconfigurationEndsWithCodeOne) {
    test::FakeProducer producer(mBackend, 30ms);
    auto window = StartWindow();
    mBackend.SetOpenResult(-EIO);
    // One step takes the slider from 9 to 10, so the hop becomes 2048 - 640 = 1408 and the speed
    // 44100 / 1408 = 31.3, shown as 31. The controls keep the new value although reopening the
    // device fails.
    window->Controls().speed->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(window->Controller()->HopSize(), 2048 - 10 * 64);
    EXPECT_EQ(window->Controls().speedText->text(), QString("31"));
    EXPECT_EQ(mQuitCodes, std::vector<int>{1});
    ASSERT_FALSE(mReporter.Lines().empty());
    EXPECT_EQ(mReporter.Lines()[0].rfind("Recorder: Fehlercode", 0), 0u);
}

TEST_F(WindowTest, AboutBoxOpensTheWebPageAndCloses) {
    auto window = StartWindow();
    bool checked = false;
    // Queued before the click, this runs inside the box's own event loop while the click is still
    // waiting. A failed ASSERT leaves only the lambda, so the checked flag tells the test whether
    // it got to the end.
    QTimer::singleShot(0, [&] {
        auto* about = window->findChild<AboutDialog*>();
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->size(), QSize(359, 341));
        EXPECT_TRUE(window->Busy());
        auto* web = qobject_cast<QPushButton*>(FindControl(about, 1020));
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(web->text(), QString(kHomepageUrl));
        web->click();
        EXPECT_TRUE(about->isVisible());
        EXPECT_EQ(mOpenedUrls, std::vector<QUrl>{QUrl(kHomepageUrl)});
        auto* ok = qobject_cast<QPushButton*>(FindControl(about, 1));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());
        checked = true;
        ok->click();
    });
    window->Controls().about->click();  // returns once the box is closed
    EXPECT_TRUE(checked);
    EXPECT_FALSE(window->Busy());
    EXPECT_EQ(window->findChild<AboutDialog*>(), nullptr);
}

TEST_F(WindowTest, TestDialogRunsTheSenderWhileTheViewsKeepUpdating) {
    test::FakeProducer producer(mBackend, 30ms);
    auto window = StartWindow();
    MainController& controller = *window->Controller();
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = window->findChild<TestSmsDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QString("Mobilfunknummer"));
        auto* number = qobject_cast<QLineEdit*>(FindControl(dialog, 1019));
        ASSERT_NE(number, nullptr);
        EXPECT_TRUE(number->text().isEmpty());
        number->setText("0171 234 5678");
        // Runs after the click has returned (the run goes on meanwhile), so the dialog is copied.
        QTimer::singleShot(0, [&, dialog] {
            // The run is on: nothing takes input, but the worker keeps drawing and logging.
            {
                // Waits until the sender is really running. The lock is dropped at the end of this
                // block, because the spin below must not hold up the sender's thread.
                std::unique_lock lock(mSenderMutex);
                mSenderChanged.wait(lock, [this] { return mSenderRunning; });
            }
            EXPECT_FALSE(window->isEnabled());
            EXPECT_FALSE(dialog->isEnabled());
            const auto before = controller.Worker().BuffersProcessed();
            // Appends from a second thread, as an alarm would. The line shows up only if the
            // window's event loop keeps turning during the run, and the buffer count proves the
            // same for the worker.
            std::thread alarm([&] { window->Controls().log->Append("ALARMIERUNG: Nord"); });
            alarm.join();
            EXPECT_TRUE(test::SpinUntil([&] {
                return window->Controls().log->toPlainText().contains("ALARMIERUNG: Nord") &&
                       controller.Worker().BuffersProcessed() > before + 3;
            }));
            dialog->close();  // refused during the run
            EXPECT_TRUE(dialog->isVisible());
            checked = true;
            std::lock_guard lock(mSenderMutex);
            // Lets RunSender return, after which the dialog closes and the outer click comes back.
            // Without this the test would never finish.
            mSenderRelease = true;
            mSenderChanged.notify_all();
        });
        qobject_cast<QPushButton*>(FindControl(dialog, 1))->click();
    });
    window->Controls().testAlarm->click();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(window->findChild<TestSmsDialog*>(), nullptr);
    std::lock_guard lock(mSenderMutex);
    // The number is passed on exactly as typed, spaces included, as an argument separate from the
    // scrambled marker.
    EXPECT_EQ(mSenderArgs, (std::vector<std::string>{Scrambled(kTestMarker), "0171 234 5678"}));
    EXPECT_EQ(Unscrambled(mSenderArgs[0]), "TEST_TEST");
}

TEST_F(WindowTest, TestDialogCancelRunsNothing) {
    auto window = StartWindow();
    // Queued first for the same reason as in the other dialog tests: the click further down blocks
    // until this has pressed the dialog's button with id 2.
    QTimer::singleShot(0, [&] {
        auto* dialog = window->findChild<TestSmsDialog*>();
        ASSERT_NE(dialog, nullptr);
        qobject_cast<QPushButton*>(FindControl(dialog, 2))->click();
    });
    window->Controls().testAlarm->click();
    EXPECT_EQ(window->findChild<TestSmsDialog*>(), nullptr);
    std::lock_guard lock(mSenderMutex);
    EXPECT_TRUE(mSenderArgs.empty());
    // An empty number still reaches the sender as an argument of its own.
    EXPECT_EQ(TestSmsDialog::SenderArguments(QString()),
              (std::vector<std::string>{Scrambled(kTestMarker), ""}));
}

}  // namespace
}  // namespace pagora
