#pragma once
// "Alarmierung testen": asks for a mobile number and runs the sender once in test mode. The
// run happens on a thread of its own while this dialog and its owner take no input; the window
// thread stays in the dialog's own loop, so the signal views and the alarm list keep updating
// during the run. The run's end comes back to the window thread as a queued call.

#include <QDialog>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class QLineEdit;

namespace pagora {

class TestSmsDialog : public QDialog {
    Q_OBJECT
public:
    // Runs the sender with the given arguments and returns when it has ended (any thread).
    using SenderRunner = std::function<void(const std::vector<std::string>&)>;

    TestSmsDialog(QWidget* owner, SenderRunner runner);
    // Waits for a run still going (the dialog refuses to close during one, so normally none).
    ~TestSmsDialog() override;

    // The sender's arguments for a number as typed (UTF-8): the scrambled test marker and the
    // number in Windows-1252, unchanged otherwise.
    static std::vector<std::string> SenderArguments(const QString& number);
    bool Running() const { return mRunning; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SendTest();
    // Window thread, once the run has ended.
    void RunEnded();

    SenderRunner mRunner;
    QLineEdit* mNumber;
    bool mRunning = false;
    std::thread mRun;
};

}  // namespace pagora
