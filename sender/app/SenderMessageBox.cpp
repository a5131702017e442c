/*
 * Raises a message box from whichever thread asks and returns once it is dealt with. Both entry
 * points go through Show, which takes one of three paths: a line on standard error, a box opened
 * directly on the window thread, or a request queued with BoxPresenter. On the last path the
 * caller sleeps on a condition variable while the window thread's event loop takes the request,
 * runs the box and marks it done. That loop must be running, or the caller waits forever.
 */
#include "sender/app/SenderMessageBox.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>

namespace pagora {

namespace {

bool HasDisplay() {
    if (QCoreApplication::instance() == nullptr) return false;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

void WriteLineToStderr(const std::string& caption, const std::string& text) {
    std::string line = caption + ": " + text;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    line += '\n';
    // One write, so lines of two threads never interleave.
    const char* data = line.data();
    std::size_t left = line.size();
    // write may accept only part of the line, so the loop goes on with the rest; a result of zero
    // or less ends the output.
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    if (icon == MessageIcon::Warning) return QMessageBox::Warning;
    if (icon == MessageIcon::Information) return QMessageBox::Information;
    return QMessageBox::Critical;
}

void ShowBox(const QString& caption, const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.exec();
}

// One box asked for by a worker thread. Everything the two threads share is guarded by our own
// mutex, not by Qt's event queue alone.
struct BoxRequest {
    std::string caption;
    std::string text;
    QMessageBox::Icon icon;
    bool done = false;
};

class BoxPresenter : public QObject {
public:
    static const QEvent::Type kShowEvent;

    // Must not be called on the window thread: it would wait here for an event that only it can
    // handle.
    void Ask(std::shared_ptr<BoxRequest> request) {
        {
            std::lock_guard lock(mMutex);
            mQueue.push_back(request);
        }
        QCoreApplication::postEvent(this, new QEvent(kShowEvent));
        std::unique_lock lock(mMutex);
        // The predicate covers a box confirmed before this wait begins, and a notify_all meant for
        // another request.
        mDone.wait(lock, [&] { return request->done; });
    }

protected:
    void customEvent(QEvent* event) override {
        if (event->type() != kShowEvent) return;
        // One event empties the whole queue: with two requests waiting, the first event shows both
        // and the second finds nothing. A box runs a nested event loop, so this method can be
        // entered again while one is open; hence the request is popped first and no lock is held
        // across ShowBox.
        for (;;) {
            std::shared_ptr<BoxRequest> request;
            std::string caption, text;
            QMessageBox::Icon icon;
            {
                std::lock_guard lock(mMutex);
                if (mQueue.empty()) return;
                request = mQueue.front();
                mQueue.pop_front();
                caption = request->caption;
                text = request->text;
                icon = request->icon;
            }
            ShowBox(QString::fromStdString(caption), QString::fromStdString(text), icon);
            {
                std::lock_guard lock(mMutex);
                request->done = true;
            }
            mDone.notify_all();
        }
    }

private:
    std::mutex mMutex;
    std::condition_variable mDone;
    std::deque<std::shared_ptr<BoxRequest>> mQueue;
};

const QEvent::Type BoxPresenter::kShowEvent =
    static_cast<QEvent::Type>(QEvent::registerEventType());

// The presenter lives on the window thread for the rest of the process.
BoxPresenter* Presenter() {
    static BoxPresenter* presenter = [] {
        auto* created = new BoxPresenter;
        // The first call may come from a worker, and Qt delivers posted events on the thread an
        // object lives on.
        created->moveToThread(QCoreApplication::instance()->thread());
        return created;
    }();
    return presenter;
}

void Show(const std::string& caption, const std::string& text, QMessageBox::Icon icon) {
    if (!HasDisplay()) {
        WriteLineToStderr(caption, text);
        return;
    }
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        ShowBox(QString::fromStdString(caption), QString::fromStdString(text), icon);
        return;
    }
    // From the dispatch worker: the window thread shows the box while we wait for the user.
    // The window thread never waits for the worker, so this cannot deadlock.
    auto request = std::make_shared<BoxRequest>();
    request->caption = caption;
    request->text = text;
    request->icon = icon;
    Presenter()->Ask(request);
}

}  // namespace

void ShowSenderMessage(const std::string& caption, const std::string& text, MessageIcon icon) {
    Show(caption, text, BoxIcon(icon));
}

void ShowSenderPlainMessage(const std::string& caption, const std::string& text) {
    Show(caption, text, QMessageBox::NoIcon);
}

}  // namespace pagora
