/*
 * Shows the log text in a read-only pane and ties recordings to their lines. Append stores the
 * entry under mMutex and queues a redraw, while ShowRecording queues its recording for the same
 * object. Render rebuilds the whole document, so the notes and the map from line to path are made
 * anew each time. Double-click, Enter and tooltip all look up that map.
 */
#include "monitor/window/LogPane.h"

#include <QDesktopServices>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <QToolTip>
#include <QUrl>

#include "common/Cp1252.h"
#include "common/qt/QueueOnObject.h"
#include "monitor/recording/AlarmRecorder.h"

namespace pagora {

LogPane::LogPane(QWidget* parent)
    : QPlainTextEdit(parent), mOpen([](const std::string& path) {
          QDesktopServices::openUrl(
              QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
      }) {
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void LogPane::Append(const std::string& entry) {
    {
        std::lock_guard lock(mMutex);
        mText.Append(entry);
    }
    // One queued update is enough however many appends arrive before it runs.
    if (!mShowPending.exchange(true)) {
        QueueOnObject(this, [this] { ShowLatest(); });
    }
}

std::string LogPane::Text() const {
    std::lock_guard lock(mMutex);
    return mText.Text();
}

void LogPane::ShowRecording(const RecordingDone& done) {
    // Copied, because the queued call runs after this function has returned and `done` may be gone
    // by then.
    PaneRecording recording{done.loop, done.alarmTime, done.path, done.seconds};
    QueueOnObject(this, [this, recording = std::move(recording)] {
        mRecordings.push_back(recording);
        Render();
    });
}

void LogPane::ShowLatest() {
    // Cleared before the text is read: an entry arriving during Render then queues another update.
    // Cleared afterwards, such an entry could stay unseen until the next one.
    mShowPending.store(false);
    Render();
}

void LogPane::Render() {
    QString shown = QString::fromStdString(Cp1252ToUtf8(Text()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(shown);
    mRecordingLines.clear();
    if (mRecordings.empty()) return;
    // Matched on the document's own lines, so an entry holding a line break cannot shift them.
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(document()->blockCount()));
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        lines.push_back(block.text().toStdString());
    }
    // One result per line: an index into mRecordings, or a negative number for a line without a
    // recording.
    const std::vector<int> matched = MatchRecordings(lines, mRecordings);
    std::vector<PaneRecording> kept;
    for (std::size_t line = 0; line < matched.size(); ++line) {
        if (matched[line] < 0) continue;
        const PaneRecording& recording = mRecordings[static_cast<std::size_t>(matched[line])];
        const QTextBlock block = document()->findBlockByNumber(static_cast<int>(line));
        const QString text = block.text();
        QTextCursor cursor(block);
        // A single trailing space stays behind the note: in a line of 4 characters ending in a
        // space, the note goes in at offset 3. The note must not contain a line break, as that
        // would shift the line numbers matched above.
        cursor.setPosition(block.position() + text.size() - (text.endsWith(u' ') ? 1 : 0));
        cursor.insertText(QString::fromStdString(RecordingNote(recording.seconds)));
        mRecordingLines.emplace(static_cast<int>(line), recording.path);
        kept.push_back(recording);
    }
    // A recording whose line has gone (the list started over) will not find it again.
    mRecordings = std::move(kept);
}

// The -1 for no line is never a key in mRecordingLines, since block numbers start at 0, so callers
// can look it up unchecked.
int LogPane::LineAt(QPointF position) const {
    const QTextBlock block = cursorForPosition(position.toPoint()).block();
    // Below the last line the nearest cursor is still on it: only the line itself counts.
    if (!block.isValid() ||
        !blockBoundingGeometry(block).translated(contentOffset()).contains(position)) {
        return -1;
    }
    return block.blockNumber();
}

bool LogPane::Open(int line) {
    const auto found = mRecordingLines.find(line);
    if (found == mRecordingLines.end()) return false;
    // True means the line has a recording, even if no opener is set; the event then counts as
    // handled.
    if (mOpen) mOpen(found->second);
    return true;
}

void LogPane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (Open(LineAt(event->position()))) {
        event->accept();
        return;
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

void LogPane::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter acts on the text cursor's line, not the one under the mouse; elsewhere the key goes to
    // the base class.
    if (enter && Open(textCursor().blockNumber())) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Tooltip events of a scroll area arrive at its viewport, so help->pos() is already in the
// coordinates LineAt expects.
bool LogPane::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (mRecordingLines.contains(LineAt(help->pos()))) {
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("Doppelklick spielt den Mitschnitt ab"), viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

}  // namespace pagora
