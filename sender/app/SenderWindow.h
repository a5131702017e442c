#pragma once
// The sender's window: the run-log pane with "Abbrechen", and the manual send form whose
// controls exist but stay hidden. The dispatch run works on its own thread and reaches the
// window only through AppendRunLogLine (queued to the window thread) and the run starter.

#include <QDateTime>
#include <QDialog>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;

namespace pagora {

class SmsMessage;

class SenderWindow : public QDialog {
    Q_OBJECT

public:
    explicit SenderWindow(QWidget* parent = nullptr);
    ~SenderWindow() override;

    // Called once on the window thread when the window's event loop runs; the dispatch side
    // starts its worker thread there.
    void SetRunStarter(std::function<void()> starter);

    // Runs the window modally (shown, or hidden when the monitor asked for that) and returns
    // the dialog's result once it is closed.
    int RunWindow(bool hidden);

    // Thread-safe: appends one line (Windows-1252 bytes, no line end) to the run-log pane.
    void AppendRunLogLine(const std::string& cp1252Line);

    // The pane's text as UTF-8; for the window thread.
    QString RunLogText() const;

    // "Characters left: n" for the current message text.
    QString CharactersLeftText() const;

    // The send form's message as the send handler builds it; false when a numeric field does
    // not hold a number (the validation message has then been shown).
    bool BuildFormMessage(SmsMessage& message, int& port, std::uint32_t& timeoutMs);

    // Widgets of the hidden form, for the window thread (and tests).
    QLineEdit* ServiceCentreEdit() const { return mServiceCentre; }
    QComboBox* ServiceCentreFormat() const { return mServiceCentreFormat; }
    QComboBox* PortList() const { return mPortList; }
    QCheckBox* UseValidityCheck() const { return mUseValidity; }
    QRadioButton* RelativeRadio() const { return mRelative; }
    QRadioButton* AbsoluteRadio() const { return mAbsolute; }
    QLineEdit* ValiditySecondsEdit() const { return mValiditySeconds; }
    QDateEdit* ValidityDateEdit() const { return mValidityDate; }
    QTimeEdit* ValidityTimeEdit() const { return mValidityTime; }
    QCheckBox* StatusReportCheck() const { return mStatusReport; }
    QLineEdit* ReplacementEdit() const { return mReplacement; }
    QLineEdit* DestinationEdit() const { return mDestination; }
    QComboBox* DestinationFormat() const { return mDestinationFormat; }
    QPlainTextEdit* MessageEdit() const { return mMessage; }
    QPushButton* SendButton() const { return mSend; }
    QLineEdit* TimeoutEdit() const { return mTimeout; }
    QLabel* CharactersLeftLabel() const { return mCharactersLeft; }

public slots:
    // The "&Send Message" handler: one SMS from the form; a transport error in a message box.
    void SendFromForm();

private slots:
    void UpdateCharactersLeft();

private:
    void BuildWidgets();
    // Window thread: takes the lines the worker queued into the pane.
    void ShowPendingLines();

    std::function<void()> mRunStarter;
    std::mutex mPendingMutex;
    std::vector<std::string> mPendingLines;  // Windows-1252, queued by the worker
    QPlainTextEdit* mRunLog = nullptr;
    QPushButton* mCancel = nullptr;
    QLineEdit* mServiceCentre = nullptr;
    QComboBox* mServiceCentreFormat = nullptr;
    QComboBox* mPortList = nullptr;
    QCheckBox* mUseValidity = nullptr;
    QRadioButton* mRelative = nullptr;
    QRadioButton* mAbsolute = nullptr;
    QLineEdit* mValiditySeconds = nullptr;
    QDateEdit* mValidityDate = nullptr;
    QTimeEdit* mValidityTime = nullptr;
    QCheckBox* mStatusReport = nullptr;
    QLineEdit* mReplacement = nullptr;
    QLineEdit* mDestination = nullptr;
    QComboBox* mDestinationFormat = nullptr;
    QPlainTextEdit* mMessage = nullptr;
    QPushButton* mSend = nullptr;
    QLineEdit* mTimeout = nullptr;
    QLabel* mCharactersLeft = nullptr;
};

}  // namespace pagora
