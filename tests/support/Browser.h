#pragma once
// A real browser for the tests: Debian's headless Chromium, driven over its DevTools protocol
// (one WebSocket to the browser, one page attached as a flat session). Calls wait for their
// answer while Qt's event loop runs, so a test needs no other loop.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDirectory.h"

class QWebSocket;

namespace pagora::test {

class Browser {
public:
    // Starts the browser with an empty profile and one page of 1920×1080 on about:blank.
    Browser();
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Whether the browser runs and the page answers; the reason otherwise.
    bool Ready() const { return mReady; }
    const std::string& Problem() const { return mProblem; }

    // One protocol command on the page; the result, or an object with "error" after the limit.
    QJsonObject Call(const QString& method, const QJsonObject& params = {},
                     std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    // The value of a JavaScript expression on the page (null when it threw).
    QJsonValue Evaluate(const QString& expression);
    // Goes to the address and waits until the page has loaded.
    bool Navigate(const std::string& url);
    // Polls the expression until it is true; false after the limit.
    bool WaitFor(const QString& expression,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    // The page as a PNG file.
    bool Screenshot(const std::string& path);
    // Forgets every cookie of the profile.
    void ClearCookies();
    // Lets Qt's event loop run for a moment (queued socket events).
    static void Pump();

private:
    QJsonObject Send(const QString& method, const QJsonObject& params, const QString& session,
                     std::chrono::milliseconds limit);

    ScratchDirectory mProfile;
    std::unique_ptr<ChildProcess> mChromium;
    std::unique_ptr<QWebSocket> mSocket;
    QString mSession;
    int mNextId = 1;
    std::map<int, QJsonObject> mAnswers;
    bool mReady = false;
    std::string mProblem;
};

}  // namespace pagora::test
