// The sender window without a display: the characters-left label, the form's defaults, the
// send handler, the run-log pane fed from another thread, and the start of the run.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "modem/ModemPort.h"
#include "modem/SmsMessage.h"
#include "sender/app/SenderWindow.h"
#include "tests/support/FakePhone.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;

// Every test gets a fresh window, while the application object is shared by the suite. Nothing is
// shown on a display, so tests drive the widgets directly and read back their state.
class SenderWindowTest : public ::testing::Test {
protected:
    // Qt needs the application object before the first widget, and the fixture builds its window
    // as a member, so this has to happen before any fixture exists. The platform variable is read
    // when the application is created and must be set earlier.
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv, so both must live as long as the
        // application does.
        static int argc = 1;
        static char name[] = "SenderWindowTest";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }
    // The device pattern outlives the window, so it is reset after each test; otherwise a later
    // test could still point at the path of a phone that is gone.
    void TearDown() override { SetComDevicePattern(""); }

    // Runs the handler and returns what its message box wrote to standard error.
    std::string SendAndCaptureBox() {
        ::testing::internal::CaptureStderr();
        // click() works on a hidden button as long as it is enabled, and it returns after the
        // directly connected handler has run, so the capture holds the complete output.
        mDialog.SendButton()->click();
        return ::testing::internal::GetCapturedStderr();
    }

    SenderWindow mDialog;
};

// The label counts characters, not UTF-8 bytes: "Grüße €" has 7 characters in 11 bytes, and 160 -
// 7 = 153. Text that is too long gives a negative number instead of stopping at 0, as 160 - 170 =
// -10 shows. The last case checks that clearing the text restores the full count.
TEST_F(SenderWindowTest, CharactersLeftFollowsTheText) {
    EXPECT_EQ(mDialog.CharactersLeftLabel()->text(), "Characters left: 160");
    struct Case {
        QString text;
        const char* label;
    };
    const Case cases[] = {
        {QString(170, 'a'), "Characters left: -10"},
        {QString(160, 'a'), "Characters left: 0"},
        {QString::fromUtf8("Grüße €"), "Characters left: 153"},
        {QString(), "Characters left: 160"},
    };
    for (const auto& c : cases) {
        mDialog.MessageEdit()->setPlainText(c.text);
        EXPECT_EQ(mDialog.CharactersLeftLabel()->text(), QString::fromUtf8(c.label));
    }
}

TEST_F(SenderWindowTest, FormDefaults) {
    // The text, port and timeout start with values the form does not give, so the checks below
    // prove that BuildFormMessage overwrites them even when a field is empty.
    SmsMessage message;
    message.text = "stale";
    int port = 99;
    std::uint32_t timeout = 0;
    ASSERT_TRUE(mDialog.BuildFormMessage(message, port, timeout));
    EXPECT_EQ(message.text, "");
    EXPECT_EQ(message.serviceCentreNumber, "");
    EXPECT_EQ(message.destinationNumber, "");
    EXPECT_EQ(message.serviceCentreType, kNumberTypeUnknown);
    EXPECT_EQ(message.destinationType, kNumberTypeUnknown);
    EXPECT_FALSE(message.useValidityPeriod);
    EXPECT_TRUE(message.relativeValidity);
    // One day in seconds, 24 * 3600. The duration is filled in although no validity period is in
    // use.
    EXPECT_EQ(message.validityDuration, 86400);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(message.absoluteValidity.year, today.year());
    EXPECT_EQ(message.absoluteValidity.month, today.month());
    EXPECT_EQ(message.absoluteValidity.day, today.day());
    EXPECT_EQ(message.absoluteValidity.hour, 23);
    EXPECT_EQ(message.absoluteValidity.minute, 59);
    EXPECT_EQ(message.absoluteValidity.second, 59);
    EXPECT_FALSE(message.requestStatusReport);
    EXPECT_EQ(message.replacementChar, '_');
    // No port is listed in the form, and -1 stands for that.
    EXPECT_EQ(port, -1);
    EXPECT_EQ(timeout, 5000u);
    EXPECT_EQ(mDialog.windowTitle(), "Zelvano Pagora");
    // isVisibleTo asks whether the button would appear if the window were shown. Plain isVisible
    // would be false for every widget here, since the window itself is not shown.
    EXPECT_FALSE(mDialog.SendButton()->isVisibleTo(&mDialog));
}

// The number type comes from the format list alone: the second case yields the unknown type
// although the destination begins with a plus sign. The replacement is the first character in
// Latin-1, so "ab" gives 'a', "ä" gives the byte E4 and an empty field gives a zero byte.
TEST_F(SenderWindowTest, FormFieldsReachTheMessage) {
    struct Case {
        int destinationFormat;
        int centreFormat;
        QString replacement;
        std::uint8_t destinationType;
        std::uint8_t centreType;
        char replacementChar;
    };
    const Case cases[] = {
        {1, 0, "ab", kNumberTypeInternational, kNumberTypeUnknown, 'a'},
        {0, 1, "", kNumberTypeUnknown, kNumberTypeInternational, '\0'},
        {1, 1, QString::fromUtf8("ä"), kNumberTypeInternational, kNumberTypeInternational, '\xE4'},
    };
    mDialog.DestinationEdit()->setText("+49 (171) 23-45");
    mDialog.ServiceCentreEdit()->setText("4917");
    mDialog.MessageEdit()->setPlainText(QString::fromUtf8("Grüße"));
    mDialog.AbsoluteRadio()->setChecked(true);
    // A negative duration is accepted and must arrive with its sign, even though the absolute
    // validity is selected.
    mDialog.ValiditySecondsEdit()->setText("-7");
    for (const auto& c : cases) {
        mDialog.DestinationFormat()->setCurrentIndex(c.destinationFormat);
        mDialog.ServiceCentreFormat()->setCurrentIndex(c.centreFormat);
        mDialog.ReplacementEdit()->setText(c.replacement);
        SmsMessage message;
        int port = 0;
        std::uint32_t timeout = 0;
        ASSERT_TRUE(mDialog.BuildFormMessage(message, port, timeout));
        EXPECT_EQ(message.destinationType, c.destinationType);
        EXPECT_EQ(message.serviceCentreType, c.centreType);
        EXPECT_EQ(message.replacementChar, c.replacementChar);
        // Only the digits survive: "+49 (171) 23-45" becomes 49, 171, 23 and 45 joined together.
        EXPECT_EQ(message.destinationNumber, "491712345");
        EXPECT_EQ(message.serviceCentreNumber, "4917");
        // The literal is split because 'e' is a hex digit and would otherwise be read as part of
        // the escape before it.
        EXPECT_EQ(message.text,
                  "Gr\xFC\xDF"
                  "e");
        EXPECT_FALSE(message.relativeValidity);
        EXPECT_EQ(message.validityDuration, -7);
    }
}

TEST_F(SenderWindowTest, NonNumericFieldsStopTheSend) {
    struct Case {
        QLineEdit* field;
        const char* text;
        const char* box;
    };
    const Case cases[] = {
        {mDialog.ValiditySecondsEdit(), "abc", "Bitte geben Sie eine ganze Zahl ein."},
        {mDialog.TimeoutEdit(), "-5", "Bitte geben Sie eine positive ganze Zahl ein."},
        {mDialog.TimeoutEdit(), "", "Bitte geben Sie eine positive ganze Zahl ein."},
    };
    for (const auto& c : cases) {
        // The old text is put back after each case, so that exactly one field is wrong at a time
        // and the box can be traced to it.
        const QString old = c.field->text();
        c.field->setText(c.text);
        const std::string box = SendAndCaptureBox();
        EXPECT_NE(box.find(c.box), std::string::npos) << box;
        // A failed attempt to open the port reports "Fehler", and this form has no port, so the
        // word would show that the handler went on past the bad field.
        EXPECT_EQ(box.find("Fehler"), std::string::npos) << "a send was attempted: " << box;
        c.field->setText(old);
    }
}

TEST_F(SenderWindowTest, SendWithTheDefaultsCannotOpenThePort) {
    // Even a device that every port number maps to stays closed: the form lists no port.
    test::FakePhone phone;
    SetComDevicePattern(phone.SlavePath());
    mDialog.MessageEdit()->setPlainText("Test");
    mDialog.DestinationEdit()->setText("12345");
    // The exact comparison also rules out a second box. The cursor check below makes sure that a
    // failed send leaves no override cursor behind.
    EXPECT_EQ(SendAndCaptureBox(),
              "pagosend: Fehler: Angegebener Serieller COM-Port kann nicht geöffnet werden\n");
    EXPECT_EQ(phone.Received(), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SenderWindowTest, SendFromTheFormReachesThePhone) {
    test::FakePhone phone;
    SetComDevicePattern(phone.SlavePath());
    // The item's data, 3, is the port number. The list was empty before, so index 0 selects this
    // new entry, and the pattern leads to the fake phone.
    mDialog.PortList()->addItem("COM3", 3);
    mDialog.PortList()->setCurrentIndex(0);
    mDialog.MessageEdit()->setPlainText("Test");
    mDialog.DestinationEdit()->setText("12345");
    mDialog.TimeoutEdit()->setText("2000");
    EXPECT_EQ(SendAndCaptureBox(), "");
    // Comparing the whole list also proves that the message was sent just once.
    EXPECT_EQ(phone.Pdus(), std::vector<std::string>{"00010005812143F51F0004D4F29C0E"});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The worker is joined before any event is processed, so AppendRunLogLine must not wait for the
// window's thread, or the test would hang. The pane takes Latin-1 bytes and shows them as Unicode.
TEST_F(SenderWindowTest, RunLogLinesComeFromAnotherThread) {
    std::thread worker([this] {
        mDialog.AppendRunLogLine("Beginne Verarbeitung");
        mDialog.AppendRunLogLine(
            "\xDC"
            "berpr\xFC"
            "fe, ob folgende Gruppe zu alarmieren ist: A");
    });
    worker.join();
    // Lines may reach the pane only while events are processed. One line break means that both
    // lines are there, since none follows the last; the limit of 100 rounds turns a lost line into
    // a failed comparison instead of an endless loop.
    for (int i = 0; i < 100 && mDialog.RunLogText().count('\n') < 1; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(mDialog.RunLogText(),
              QString::fromUtf8("Beginne Verarbeitung\nÜberprüfe, ob folgende Gruppe zu "
                                "alarmieren ist: A"));
}

// The starter is called from within RunWindow, which then runs until the worker ends it through
// done, whose code 7 becomes the return value. No events are processed afterwards, so the log line
// must already be in the pane by then.
TEST_F(SenderWindowTest, HiddenWindowStartsTheRunOnce) {
    std::atomic<int> starts{0};
    std::thread worker;
    mDialog.SetRunStarter([&] {
        ++starts;
        EXPECT_FALSE(mDialog.isVisible());
        worker = std::thread([&] {
            mDialog.AppendRunLogLine("Beginne Verarbeitung");
            // A widget may be touched only from its own thread, so the call is queued to the
            // window's thread instead of being made directly from the worker.
            QMetaObject::invokeMethod(&mDialog, "done", Qt::QueuedConnection, Q_ARG(int, 7));
        });
    });
    EXPECT_EQ(mDialog.RunWindow(true), 7);
    worker.join();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(mDialog.RunLogText(), "Beginne Verarbeitung");
    EXPECT_FALSE(mDialog.isVisible());
}

}  // namespace
}  // namespace pagora
