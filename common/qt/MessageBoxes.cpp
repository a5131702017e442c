/*
 * Sends each message to one of three places: standard error when there is no display, a modal box
 * run directly on the window thread, or a box queued to that thread from another one. Present
 * makes this choice for both Show and ShowPlain. A caller that must wait blocks on a Confirmation,
 * which is fulfilled when the queued call is released. Boxes requested on the window thread during
 * a Deferral collect in heldBoxes until the outermost Deferral ends.
 */
#include "common/qt/MessageBoxes.h"

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "common/qt/QueueOnObject.h"

namespace pagora {
namespace {

// Has no default case, so a value outside the enum also ends in the Information return.
QMessageBox::Icon QtIcon(std::optional<MessageIcon> icon) {
    if (!icon) return QMessageBox::NoIcon;
    switch (*icon) {
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Information:
            break;
    }
    return QMessageBox::Information;
}

void ShowBox(const std::string& caption, const std::string& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok);
    // Runs a nested event loop until the box is closed, so queued calls can be delivered while it
    // is open.
    box.exec();
}

// Dereferences the application object, so callers must first make sure that one exists.
bool OnWindowThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

void WriteLine(const std::string& line) {
    // Pushes out text still buffered by stdio, so that it appears ahead of the unbuffered write
    // below.
    std::fflush(stderr);
    // One write, so lines of two threads never interleave.
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        // An error or a zero count abandons the rest of the line instead of looping forever; a
        // partial write goes on with the remainder.
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

struct HeldBox {
    std::string caption, text;
    QMessageBox::Icon icon;
};

// Window thread only.
int deferralDepth = 0;
std::vector<HeldBox> heldBoxes;

// Tells a waiting caller that its box is done: when the box was confirmed, or when the queued
// call was dropped without running (the application went away first).
class Confirmation {
public:
    void Wait() {
        std::unique_lock lock(mMutex);
        // The predicate covers a confirmation that came before the wait began, as well as spurious
        // wake-ups.
        mDone.wait(lock, [this] { return mConfirmed; });
    }
    void Confirm() {
        {
            std::lock_guard lock(mMutex);
            mConfirmed = true;
        }
        mDone.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mDone;
    bool mConfirmed = false;
};

// Confirms from its destructor, so running the queued call and dropping it both wake the waiter.
// It cannot be copied, hence the lambda holds it through a shared_ptr, and the last copy of the
// lambda to go confirms.
class ConfirmOnRelease {
public:
    explicit ConfirmOnRelease(std::shared_ptr<Confirmation> confirmation)
        : mConfirmation(std::move(confirmation)) {}
    ~ConfirmOnRelease() { mConfirmation->Confirm(); }
    ConfirmOnRelease(const ConfirmOnRelease&) = delete;
    ConfirmOnRelease& operator=(const ConfirmOnRelease&) = delete;

private:
    // Keeps the Confirmation alive until notify_all has returned, even if the waiter has already
    // woken and let go of its own pointer.
    std::shared_ptr<Confirmation> mConfirmation;
};

}  // namespace

bool MessageBoxReporter::Headless() {
    QCoreApplication* application = QCoreApplication::instance();
    // An application object that is not a QApplication cannot show widgets, so it counts as
    // headless too.
    if (application == nullptr || qobject_cast<QApplication*>(application) == nullptr) return true;
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

std::string MessageBoxReporter::HeadlessLine(const std::string& caption, const std::string& text,
                                             LineBreaks breaks) {
    std::string line = caption + ": ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips only the CR of a pair, as the LF then gives the blank: "a\r\nb" becomes "a b"
        // here, but gets two blanks with EachCharacter.
        if (breaks == LineBreaks::CrLfAsOne && text[i] == '\r' && i + 1 < text.size() &&
            text[i + 1] == '\n') {
            continue;
        }
        line += (text[i] == '\n' || text[i] == '\r') ? ' ' : text[i];
    }
    return line;
}

void MessageBoxReporter::Show(const std::string& caption, const std::string& text,
                              MessageIcon icon) {
    Present(caption, text, icon);
}

void MessageBoxReporter::ShowPlain(const std::string& caption, const std::string& text) {
    Present(caption, text, std::nullopt);
}

void MessageBoxReporter::Present(const std::string& caption, const std::string& text,
                                 std::optional<MessageIcon> icon) {
    if (Headless()) {
        std::string line = HeadlessLine(caption, text, mStyle.lineBreaks) + "\n";
        QCoreApplication* application = QCoreApplication::instance();
        // The monitor's worker hands its line to the window thread: no journal write there.
        if (mStyle.offWindowThread == OffWindowThread::GoOn && application != nullptr &&
            !OnWindowThread()) {
            QueueOnObject(application, [line = std::move(line)] { WriteLine(line); });
            return;
        }
        WriteLine(line);
        return;
    }
    const QMessageBox::Icon qtIcon = QtIcon(icon);
    QCoreApplication* application = QCoreApplication::instance();
    if (!OnWindowThread()) {
        if (mStyle.offWindowThread == OffWindowThread::GoOn) {
            QueueOnObject(application, [caption, text, qtIcon] { ShowBox(caption, text, qtIcon); });
            return;
        }
        // The window thread never waits for this thread, so waiting here cannot deadlock.
        auto confirmation = std::make_shared<Confirmation>();
        {
            // This scope must close before Wait: a reference still held here would keep the
            // destructor from running, and the thread would wait for itself.
            auto release = std::make_shared<ConfirmOnRelease>(confirmation);
            QueueOnObject(application,
                          [caption, text, qtIcon, release] { ShowBox(caption, text, qtIcon); });
        }
        confirmation->Wait();
        return;
    }
    if (deferralDepth > 0) {
        heldBoxes.push_back({caption, text, qtIcon});
        return;
    }
    ShowBox(caption, text, qtIcon);
}

MessageBoxReporter::Deferral::Deferral() {
    // Off the window thread this counts nothing, and the destructor makes the same test, so a
    // Deferral must end on the thread it began on.
    if (QCoreApplication::instance() != nullptr && OnWindowThread()) ++deferralDepth;
}

MessageBoxReporter::Deferral::~Deferral() {
    if (QCoreApplication::instance() == nullptr || !OnWindowThread() || deferralDepth == 0) return;
    if (--deferralDepth > 0) return;
    std::vector<HeldBox> boxes;
    // Emptied before the first box opens, because its nested event loop may run code that holds
    // further boxes and would change the vector during the iteration.
    boxes.swap(heldBoxes);
    for (const HeldBox& box : boxes) ShowBox(box.caption, box.text, box.icon);
}

}  // namespace pagora
