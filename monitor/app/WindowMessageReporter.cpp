/*
 * Delivers a message in one of four ways, tested in this order: as a line on standard error,
 * queued to the window thread, held back, or shown at once as a modal box. The held messages and
 * their depth counter have no lock, since only the window thread reaches them. When the outermost
 * deferral ends, the held messages appear one after another in the order they came.
 */
#include "monitor/app/WindowMessageReporter.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <cstdio>
#include <vector>

namespace pagora {
namespace {

struct HeldMessage {
    std::string caption, text;
    MessageIcon icon;
};

// Window-thread only.
int deferralDepth = 0;
std::vector<HeldMessage> heldMessages;

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Information:
            break;
    }
    return QMessageBox::Information;
}

void ShowBox(const std::string& caption, const std::string& text, MessageIcon icon) {
    QMessageBox box(BoxIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.exec();
}

bool OnWindowThread() { return QThread::currentThread() == qApp->thread(); }

}  // namespace

bool WindowMessageReporter::Headless() {
    return qApp == nullptr || QGuiApplication::platformName() == QLatin1String("offscreen");
}

std::string WindowMessageReporter::HeadlessLine(const std::string& caption,
                                                const std::string& text) {
    std::string line = caption + ": ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR before an LF is dropped, so that the pair becomes one blank: "a\r\nb" gives "a b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        line += (text[i] == '\n' || text[i] == '\r') ? ' ' : text[i];
    }
    return line;
}

void WindowMessageReporter::Show(const std::string& caption, const std::string& text,
                                 MessageIcon icon) {
    if (Headless()) {
        const std::string line = HeadlessLine(caption, text) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return;
    }
    if (!OnWindowThread()) {
        // The lambda copies the strings, since the caller's may be gone when the window thread
        // runs it.
        QMetaObject::invokeMethod(
            qApp, [caption, text, icon] { ShowBox(caption, text, icon); }, Qt::QueuedConnection);
        return;
    }
    if (deferralDepth > 0) {
        heldMessages.push_back({caption, text, icon});
        return;
    }
    ShowBox(caption, text, icon);
}

WindowMessageReporter::Deferral::Deferral() {
    if (qApp != nullptr && OnWindowThread()) ++deferralDepth;
}

WindowMessageReporter::Deferral::~Deferral() {
    if (qApp == nullptr || !OnWindowThread() || deferralDepth == 0) return;
    if (--deferralDepth > 0) return;
    std::vector<HeldMessage> messages;
    // Each box runs an event loop in which new messages can be held; emptying the shared list
    // first keeps the loop below from iterating over a changing one.
    messages.swap(heldMessages);
    for (const HeldMessage& message : messages)
        ShowBox(message.caption, message.text, message.icon);
}

}  // namespace pagora
