#include "monitor/window/TestSmsDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/Cp1252.h"
#include "common/SenderProcess.h"
#include "common/qt/QueueOnObject.h"
#include "monitor/window/DialogLayout.h"

namespace pagora {

TestSmsDialog::TestSmsDialog(QWidget* owner, SenderRunner runner)
    : QDialog(owner), mRunner(std::move(runner)) {
    setObjectName(QStringLiteral("TestSmsDialog"));
    setWindowTitle(QStringLiteral("Mobilfunknummer"));
    setFixedSize(DluSize(210, 73));
    setModal(true);

    auto* prompt = new QLabel(
        QStringLiteral("Bitte geben Sie eine Mobilfunknummer (Handynummer) ein,\nan welche eine "
                       "Test-SMS gesendet werden soll:"),
        this);
    PlaceControl(prompt, -1, "prompt", 7, 7, 196, 18);

    mNumber = new QLineEdit(this);
    PlaceControl(mNumber, 1019, nullptr, 7, 30, 196, 13);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    PlaceControl(ok, 1, nullptr, 99, 52, 50, 14);
    connect(ok, &QPushButton::clicked, this, &TestSmsDialog::SendTest);

    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setAutoDefault(false);
    PlaceControl(cancel, 2, nullptr, 153, 52, 50, 14);
    connect(cancel, &QPushButton::clicked, this, &TestSmsDialog::reject);
}

std::vector<std::string> TestSmsDialog::SenderArguments(const QString& number) {
    const std::string utf8 = number.toStdString();
    return TestSenderArguments(Cp1252OrAsIs(utf8));
}

TestSmsDialog::~TestSmsDialog() {
    if (mRun.joinable()) mRun.join();
}

void TestSmsDialog::SendTest() {
    if (mRunning) return;
    mRunning = true;
    const std::vector<std::string> args = SenderArguments(mNumber->text());
    QWidget* owner = parentWidget();
    setEnabled(false);
    if (owner != nullptr) owner->setEnabled(false);

    // The run blocks only its own thread; the dialog's loop keeps the window painting.
    mRun = std::thread([this, args] {
        mRunner(args);
        QueueOnObject(this, [this] { RunEnded(); });
    });
}

void TestSmsDialog::RunEnded() {
    if (mRun.joinable()) mRun.join();
    QWidget* owner = parentWidget();
    if (owner != nullptr) owner->setEnabled(true);
    setEnabled(true);
    mRunning = false;
    done(0);
}

void TestSmsDialog::reject() {
    if (!mRunning) done(0);
}

void TestSmsDialog::closeEvent(QCloseEvent* event) {
    if (mRunning) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace pagora
