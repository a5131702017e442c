/*
 * Shows the running log of a dispatch run and carries a hidden form for sending a single SMS by
 * hand. RunWindow starts the run through the stored starter once an event loop is turning, so
 * SetRunStarter has to come first. The run's thread passes its lines to AppendRunLogLine, which
 * parks them under a mutex and wakes the window thread; widgets are touched on the window thread
 * alone. The form takes its own path: BuildFormMessage checks and collects the fields, then
 * SendFromForm opens the port and submits the message. Qt text is converted to Windows-1252 on the
 * way out and back for display.
 */
#include "sender/app/SenderWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimeEdit>
#include <QTimer>
#include <ctime>

#include "common/Cp1252.h"
#include "common/LocalTime.h"
#include "common/ProgramInfo.h"
#include "common/qt/DialogUnits.h"
#include "common/qt/MessageBoxes.h"
#include "common/qt/QueueOnObject.h"
#include "modem/ModemError.h"
#include "modem/ModemPort.h"
#include "modem/SmsMessage.h"

namespace pagora {

namespace {

constexpr int kSmsCharacters = 160;
// Handed to SubmitMessage as its last timeout; the form's Timeout field sets only the other one.
constexpr std::uint32_t kFormFinalTimeoutMs = 10000;
constexpr const char* kBoxCaption = "pagosend";

// Offset of local standard time from UTC in minutes, east positive, without daylight saving:
// of midwinter and midsummer the smaller offset is the standard one, in either hemisphere.
std::int32_t StandardZoneOffsetMinutes() {
    // When the current time cannot be broken down, 1900 stands in as the year.
    const int year = LocalDateTimeOf(std::time(nullptr)).value_or(CivilDateTime{1900}).year;
    long smallest = 0;
    bool first = true;
    for (int month : {1, 7}) {
        const std::optional<std::time_t> when = LocalMoment({year, month, 1, 12, 0, 0});
        if (!when) continue;
        const std::optional<std::tm> local = LocalParts(*when);
        if (!local) continue;
        // Without the flag the initial 0 would beat each zone east of UTC. In Berlin January gives
        // 3600 and July 7200, so 3600 stays and the result is 60 minutes. A month that cannot be
        // resolved is skipped; if both fail, the result is 0.
        if (first || local->tm_gmtoff < smallest) smallest = local->tm_gmtoff;
        first = false;
    }
    return static_cast<std::int32_t>(smallest / 60);
}

// Qt text as Windows-1252; characters without a Windows-1252 form become 0x81, which has no
// GSM form either and so goes out as the replacement character.
std::string ToCp1252(const QString& text) {
    std::string bytes;
    // Going by code points gives an emoji, which is two UTF-16 units, one 0x81 instead of two.
    for (char32_t codePoint : text.toUcs4()) {
        auto byte = UnicodeToCp1252(codePoint);
        bytes += static_cast<char>(byte ? *byte : 0x81);
    }
    return bytes;
}

QString FromCp1252(const std::string& bytes) { return QString::fromStdString(Cp1252ToUtf8(bytes)); }

// Only the digits of a typed number; the format list, not a '+', chooses the number type.
std::string TypedDigits(const QString& typed) {
    // ExtractDigits reports a leading plus here; the value is dropped on purpose of the rule
    // above.
    bool plus = false;
    return ExtractDigits(ToCp1252(typed), plus);
}

}  // namespace

SenderWindow::SenderWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kProductCaption));
    setFixedSize(DluSize(407, 310));
    BuildWidgets();
}

SenderWindow::~SenderWindow() = default;

// Each widget gets this dialog as its parent, so Qt deletes it with the dialog and the raw
// pointers need no cleanup.
void SenderWindow::BuildWidgets() {
    mRunLog = new QPlainTextEdit(this);
    mRunLog->setObjectName(QStringLiteral("runLog"));  // control 1007
    mRunLog->setGeometry(DluRect(7, 7, 393, 279));
    mRunLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mRunLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mRunLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    mCancel = new QPushButton(QStringLiteral("Abbrechen"), this);  // control 1
    mCancel->setGeometry(DluRect(144, 292, 118, 14));
    // accept() emits finished, which ends either kind of loop in RunWindow.
    connect(mCancel, &QPushButton::clicked, this, &QDialog::accept);

    // The manual send form: complete, but never shown.
    auto hiddenLabel = [this](const char* text) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        label->hide();
    };
    for (const char* text : {"Service Center Phone Number:", "Format:", "Phone is attached via:",
                             "Validity period in seconds:", "Replacment Character:",
                             "Destination Phone Number:", "Message:", "Timeout:", "ms"}) {
        hiddenLabel(text);
    }
    // The order matters: BuildFormMessage reads index 0 as the unknown number type and any other
    // selected index as international.
    const QStringList formats = {QStringLiteral("Provider Defined"),
                                 QStringLiteral("International")};
    mServiceCentre = new QLineEdit(this);        // 1001
    mServiceCentreFormat = new QComboBox(this);  // 1015
    mServiceCentreFormat->addItems(formats);
    mServiceCentreFormat->setCurrentIndex(0);
    mPortList = new QComboBox(this);                                            // 1013
    mUseValidity = new QCheckBox(QStringLiteral("Use Validity Period"), this);  // 1003
    mRelative = new QRadioButton(QStringLiteral("Relative"), this);             // 1004
    mAbsolute = new QRadioButton(QStringLiteral("Absolute"), this);             // 1005
    mRelative->setChecked(true);
    mValiditySeconds = new QLineEdit(QStringLiteral("86400"), this);  // 1006
    // Taken once when the window is built; it only presets the absolute validity fields.
    const QDateTime endOfToday(QDate::currentDate(), QTime(23, 59, 59));
    mValidityDate = new QDateEdit(endOfToday.date(), this);  // 1008
    mValidityTime = new QTimeEdit(endOfToday.time(), this);  // 1009
    mValidityTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    mStatusReport = new QCheckBox(QStringLiteral("Require Status Report"), this);  // 1010
    mReplacement = new QLineEdit(QStringLiteral("_"), this);                       // 1011
    mDestination = new QLineEdit(this);                                            // 1002
    mDestinationFormat = new QComboBox(this);                                      // 1016
    mDestinationFormat->addItems(formats);
    mDestinationFormat->setCurrentIndex(0);
    mMessage = new QPlainTextEdit(this);                                         // 1000
    mSend = new QPushButton(QStringLiteral("&Send Message"), this);              // 1012
    mTimeout = new QLineEdit(QStringLiteral("5000"), this);                      // 1017
    mCharactersLeft = new QLabel(QStringLiteral("Characters left: 160"), this);  // 1014
    // Child widgets appear together with their parent unless hidden explicitly, so a widget added
    // to the form has to be listed here as well.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             mServiceCentre, mServiceCentreFormat, mPortList, mUseValidity, mRelative, mAbsolute,
             mValiditySeconds, mValidityDate, mValidityTime, mStatusReport, mReplacement,
             mDestination, mDestinationFormat, mMessage, mSend, mTimeout, mCharactersLeft}) {
        widget->hide();
    }
    connect(mMessage, &QPlainTextEdit::textChanged, this, &SenderWindow::UpdateCharactersLeft);
    connect(mSend, &QPushButton::clicked, this, &SenderWindow::SendFromForm);
}

// The starter is called later, from the event loop, so whatever it captures by reference must
// still be alive then.
void SenderWindow::SetRunStarter(std::function<void()> starter) {
    mRunStarter = std::move(starter);
}

// Blocks until the dialog is finished and returns its result code, whether the window is visible
// or not.
int SenderWindow::RunWindow(bool hidden) {
    // Queued, so the starter runs once the window's event loop is up.
    QTimer::singleShot(0, this, [this] {
        if (mRunStarter) mRunStarter();
    });
    if (!hidden) return exec();
    // exec() would show the dialog, so a hidden run waits in a loop of its own that finished ends.
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return result();
}

// May be called from another thread. The line is queued before the wake-up, so the call that
// follows finds it.
void SenderWindow::AppendRunLogLine(const std::string& cp1252Line) {
    // The line travels as our own copy under our own lock; the queued call only wakes the
    // window thread, which converts and shows it.
    {
        std::lock_guard lock(mPendingMutex);
        mPendingLines.push_back(cp1252Line);
    }
    QueueOnObject(this, [this] { ShowPendingLines(); });
}

// Takes all waiting lines at once and releases the lock before the slow widget work, so the writer
// is not held up. If three lines arrive before the window thread gets here, the first call shows
// all three in order and the other two find nothing.
void SenderWindow::ShowPendingLines() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mPendingMutex);
        lines.swap(mPendingLines);
    }
    for (const auto& line : lines) mRunLog->appendPlainText(FromCp1252(line));
    if (!lines.empty()) {
        mRunLog->verticalScrollBar()->setValue(mRunLog->verticalScrollBar()->maximum());
    }
}

QString SenderWindow::RunLogText() const { return mRunLog->toPlainText(); }

// 165 characters give "Characters left: -5".
QString SenderWindow::CharactersLeftText() const {
    // Counted in characters, not UTF-16 units; nothing limits the input, so n may be negative.
    const auto length = static_cast<int>(mMessage->toPlainText().toUcs4().size());
    return QStringLiteral("Characters left: %1").arg(kSmsCharacters - length);
}

void SenderWindow::UpdateCharactersLeft() { mCharactersLeft->setText(CharactersLeftText()); }

// Returns false after a warning, with the focus on the offending field, when the validity or the
// timeout is not a number. The message is filled only after both checks, so a refused form leaves
// it untouched; timeoutMs may already have been overwritten.
bool SenderWindow::BuildFormMessage(SmsMessage& message, int& port, std::uint32_t& timeoutMs) {
    bool numberOk = false;
    const qint32 validitySeconds = mValiditySeconds->text().trimmed().toInt(&numberOk);
    if (!numberOk) {
        MessageBoxReporter(MessageBoxReporter::kSender)
            .Show(kBoxCaption, "Bitte geben Sie eine ganze Zahl ein.", MessageIcon::Warning);
        mValiditySeconds->setFocus();
        return false;
    }
    timeoutMs = mTimeout->text().trimmed().toUInt(&numberOk);
    if (!numberOk) {
        MessageBoxReporter(MessageBoxReporter::kSender)
            .Show(kBoxCaption, "Bitte geben Sie eine positive ganze Zahl ein.",
                  MessageIcon::Warning);
        mTimeout->setFocus();
        return false;
    }

    message = SmsMessage{};
    message.text = ToCp1252(mMessage->toPlainText());
    message.serviceCentreNumber = TypedDigits(mServiceCentre->text());
    message.destinationNumber = TypedDigits(mDestination->text());
    message.useValidityPeriod = mUseValidity->isChecked();
    message.relativeValidity = !mAbsolute->isChecked();
    message.validityDuration = validitySeconds;
    const QDate date = mValidityDate->date();
    const QTime time = mValidityTime->time();
    if (date.isValid() && time.isValid()) {
        message.absoluteValidity.year = static_cast<std::uint16_t>(date.year());
        message.absoluteValidity.month = static_cast<std::uint16_t>(date.month());
        // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0 and leaves the
        // other days as they are.
        message.absoluteValidity.dayOfWeek = static_cast<std::uint16_t>(date.dayOfWeek() % 7);
        message.absoluteValidity.day = static_cast<std::uint16_t>(date.day());
        message.absoluteValidity.hour = static_cast<std::uint16_t>(time.hour());
        message.absoluteValidity.minute = static_cast<std::uint16_t>(time.minute());
        message.absoluteValidity.second = static_cast<std::uint16_t>(time.second());
    } else {
        // The date fields keep the values of a fresh SmsMessage, while the time fields get a
        // number no clock shows.
        message.absoluteValidity.hour = 65535;
        message.absoluteValidity.minute = 65535;
        message.absoluteValidity.second = 65535;
    }
    message.zoneOffsetMinutes = StandardZoneOffsetMinutes();
    message.requestStatusReport = mStatusReport->isChecked();
    const std::string replacement = ToCp1252(mReplacement->text());
    // Only the first byte counts: "_-" gives '_', an empty field gives '\0'.
    message.replacementChar = replacement.empty() ? '\0' : replacement[0];
    message.destinationType =
        mDestinationFormat->currentIndex() != 0 ? kNumberTypeInternational : kNumberTypeUnknown;
    message.serviceCentreType =
        mServiceCentreFormat->currentIndex() != 0 ? kNumberTypeInternational : kNumberTypeUnknown;
    // The port number is the data stored with the selected entry, not its position; without a
    // selection it is -1.
    port = mPortList->currentIndex() >= 0 ? mPortList->currentData().toInt() : -1;
    return true;
}

// Runs on the window thread, so the window does not react until the exchange with the modem has
// ended.
void SenderWindow::SendFromForm() {
    SmsMessage message;
    int port = -1;
    std::uint32_t timeoutMs = 0;
    if (!BuildFormMessage(message, port, timeoutMs)) return;

    // The destructor puts the cursor back on every way out of the function, after success as after
    // an error.
    struct WaitCursor {
        WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    } waitCursor;
    // When a call throws, serialPort is destroyed before the handler runs, and so before the error
    // box waits for the user.
    try {
        ModemPort serialPort;
        serialPort.OpenPort(port);
        serialPort.SubmitMessage(message, timeoutMs, kFormFinalTimeoutMs);
    } catch (const ModemError& error) {
        MessageBoxReporter(MessageBoxReporter::kSender)
            .ShowPlain(kBoxCaption, Cp1252ToUtf8(error.GetMessageText()));
    }
}

}  // namespace pagora
