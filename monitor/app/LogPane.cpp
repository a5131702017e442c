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
        std::lock_guard lock(mutex_);
        text_.Append(entry);
    }
    // One queued update is enough however many appends arrive before it runs.
    if (!showPending_.exchange(true)) {
        QueueOnObject(this, [this] { ShowLatest(); });
    }
}

std::string LogPane::Text() const {
    std::lock_guard lock(mutex_);
    return text_.Text();
}

void LogPane::ShowLatest() {
    showPending_.store(false);
    QString shown = QString::fromStdString(Cp1252ToUtf8(Text()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(shown);
}

}  // namespace pagora
