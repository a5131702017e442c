/*
 * Puts a message before the user in a modal Qt box, or writes it to stderr as one line where no
 * box can appear. Both public calls end in Show, which picks the way out, and differ only in the
 * icon. With a box the call returns only after the user has closed it, also when it comes from
 * another thread; the window thread must then be running its event loop.
 */
#include "sender/transport/SenderMessageBox.h"

#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace pagora {

namespace {

bool HasDisplay() {
    if (QCoreApplication::instance() == nullptr) return false;
    // A message box is a widget and needs a QApplication; a plain core or GUI application is not
    // enough.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
    // On the offscreen platform nobody could see or close the box, and exec would wait on.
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
    // write may take only part of the line; the loop goes on from there and gives up on an error.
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

void Show(const std::string& caption, const std::string& text, QMessageBox::Icon icon) {
    if (!HasDisplay()) {
        WriteLineToStderr(caption, text);
        return;
    }
    const QString qCaption = QString::fromStdString(caption);
    const QString qText = QString::fromStdString(text);
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the own thread would deadlock, so the window thread shows the box
    // directly.
    if (QThread::currentThread() == app->thread()) {
        ShowBox(qCaption, qText, icon);
        return;
    }
    // From the dispatch worker: the window thread shows the box, we wait for the user. The
    // window thread never waits for the worker, so this cannot deadlock.
    QMetaObject::invokeMethod(
        app, [&] { ShowBox(qCaption, qText, icon); }, Qt::BlockingQueuedConnection);
}

}  // namespace

void ShowSenderMessage(const std::string& caption, const std::string& text, MessageIcon icon) {
    Show(caption, text, BoxIcon(icon));
}

void ShowSenderPlainMessage(const std::string& caption, const std::string& text) {
    Show(caption, text, QMessageBox::NoIcon);
}

}  // namespace pagora
