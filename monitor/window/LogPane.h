#pragma once
// The list of recognised alarms. The alarm trigger appends on the capture
// worker; the widget takes the new text on the window thread, so the worker never waits for
// the window (which may sit in the test dialog's sender run). A finished recording shows its
// length beside its alarm's line; a double-click (or Enter) on that line plays it.

#include <QPlainTextEdit>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/engine/AlarmDispatch.h"
#include "monitor/window/LogPaneText.h"

namespace pagora {

struct RecordingDone;

class LogPane : public QPlainTextEdit, public AlarmLogPane {
    Q_OBJECT
public:
    using Opener = std::function<void(const std::string& path)>;

    explicit LogPane(QWidget* parent);

    // Any thread. Entry in Windows-1252 bytes.
    void Append(const std::string& entry) override;
    // Current text in Windows-1252 bytes, CR LF line ends (any thread).
    std::string Text() const;

    // Any thread (the recorder's writer): shown beside its alarm's line once the window thread
    // takes it. A recording whose alarm's line is no longer in the list is not shown.
    void ShowRecording(const RecordingDone& done);
    // Window thread. How a recording is played: the desktop's player unless replaced.
    void SetOpener(Opener opener) { mOpen = std::move(opener); }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Window thread: shows the latest text.
    void ShowLatest();
    void Render();
    // The line at `position` (viewport coordinates), -1 beside the lines.
    int LineAt(QPointF position) const;
    // Plays the recording beside the line; false when it has none.
    bool Open(int line);

    mutable std::mutex mMutex;
    LogPaneText mText;
    std::atomic<bool> mShowPending{false};

    // Window thread only.
    std::vector<PaneRecording> mRecordings;      // those still beside a line
    std::map<int, std::string> mRecordingLines;  // shown line -> file
    Opener mOpen;
};

}  // namespace pagora
