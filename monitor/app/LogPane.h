#pragma once
// The list of recognised alarms. The alarm trigger appends on the capture
// worker; the widget takes the new text on the window thread, so the worker never waits for
// the window (which may sit in the test dialog's sender run).

#include <QPlainTextEdit>
#include <atomic>
#include <mutex>
#include <string>

#include "monitor/app/AlarmDispatch.h"
#include "monitor/app/LogPaneText.h"

namespace pagora {

class LogPane : public QPlainTextEdit, public AlarmLogPane {
    Q_OBJECT
public:
    explicit LogPane(QWidget* parent);

    // Any thread. Entry in Windows-1252 bytes.
    void Append(const std::string& entry) override;
    // Current text in Windows-1252 bytes, CR LF line ends (any thread).
    std::string Text() const;

private:
    // Window thread: shows the latest text.
    void ShowLatest();

    mutable std::mutex mUtex;
    LogPaneText mText;
    std::atomic<bool> mShowPending{false};
};

}  // namespace pagora
