/*
 * Appends land in a locked text on the calling thread, and one queued call to the window thread
 * then redraws the whole pane from that text.
 */
#include "monitor/app/LogPane.h"

#include "common/Cp1252.h"
#include "common/qt/QueueOnObject.h"

namespace pagora {

LogPane::LogPane(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void LogPane::Append(const std::string& entry) {
    {
        std::lock_guard lock(mUtex);
        mText.Append(entry);
    }
    // One queued update is enough however many appends arrive before it runs.
    if (!mShowPending.exchange(true)) {
        QueueOnObject(this, [this] { ShowLatest(); });
    }
}

std::string LogPane::Text() const {
    std::lock_guard lock(mUtex);
    return mText.Text();
}

void LogPane::ShowLatest() {
    // Cleared before the text is read: an append after the read then queues another update instead
    // of staying unseen.
    mShowPending.store(false);
    QString shown = QString::fromStdString(Cp1252ToUtf8(Text()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(shown);
}

}  // namespace pagora
