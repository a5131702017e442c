/*
 * Runs a headless Chromium as a child process and drives one page of it with JSON commands over a
 * WebSocket, all on the calling thread. The constructor starts the program, learns its port from
 * the profile, connects and attaches to a page; the first stage that fails leaves its reason in
 * mProblem and mReady false. Page commands go through Call to Send, which numbers them and pumps
 * Qt's event loop until the socket's handler has put the matching answer into mAnswers. Ready()
 * must be true before a command is sent, since after an early failure mSocket may still be null.
 */
#include "tests/support/Browser.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebSocket>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/WaitUntil.h"

namespace pagora::test {

namespace {

// The tests' processes have no Qt application of their own; the driver's sockets need one.
void EnsureApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    // QCoreApplication keeps referring to argc and argv for its whole life, so they are static
    // like the application itself.
    static int argc = 1;
    static char name[] = "pagora-test-browser";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// Gives an empty string when the file is missing or empty, so it can be used on a log that may not
// exist.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

// Handles what is pending and returns, after about 20 ms at the latest; it does not wait for new
// events, so callers repeat it.
void Browser::Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

Browser::Browser() {
    EnsureApplication();
    // Port 0 lets Chromium choose a free port, so browsers of tests running side by side do not
    // collide; the number is read back from the profile below.
    std::vector<std::string> argv = {"/usr/bin/chromium",
                                     "--headless=new",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-extensions",
                                     "--disable-background-networking",
                                     "--disable-background-timer-throttling",
                                     "--disable-renderer-backgrounding",
                                     "--mute-audio",
                                     "--window-size=1920,1080",
                                     "--remote-debugging-port=0",
                                     "--user-data-dir=" + mProfile.Path("profile"),
                                     "about:blank"};
    // Root has no sandbox for the renderers in a container.
    if (::geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
    mChromium = std::make_unique<ChildProcess>(ChildOptions{.argv = argv,
                                                            .environment = CurrentEnvironment(),
                                                            .outputFile = mProfile.Path("out"),
                                                            .errorFile = mProfile.Path("err"),
                                                            .ownProcessGroup = true});
    // The browser names its protocol port and address in its profile once it listens.
    const std::string portFile = mProfile.Path("profile/DevToolsActivePort");
    std::string port;
    std::string path;
    // The first line holds the port, the second the path. Both must be there, because the file can
    // be seen before it is completely written.
    const bool listening = WaitUntil(
        [&] {
            std::ifstream in(portFile);
            std::getline(in, port);
            std::getline(in, path);
            return !port.empty() && !path.empty();
        },
        std::chrono::seconds(30));
    if (!listening) {
        mProblem = "chromium did not start: " + FirstLine(mProfile.Path("err"));
        return;
    }
    mSocket = std::make_unique<QWebSocket>();
    // A screenshot comes back as one base64 text message. 64 MiB of text leaves room for about 48
    // MiB of PNG.
    mSocket->setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
    // Runs only while events are processed. Protocol events carry no "id" and are dropped; answers
    // wait under their number for Send.
    QObject::connect(mSocket.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.contains("id")) mAnswers[message["id"].toInt()] = message;
    });
    // open() returns at once; the handshake advances only while Pump runs.
    mSocket->open(QUrl(QString::fromStdString("ws://127.0.0.1:" + port + path)));
    const bool open = WaitUntil(
        [&] {
            Pump();
            return mSocket->state() == QAbstractSocket::ConnectedState;
        },
        std::chrono::seconds(10));
    if (!open) {
        mProblem = "no DevTools connection: " + mSocket->errorString().toStdString();
        return;
    }
    // These two commands have no session yet, so they address the browser itself. "flatten" lets
    // the page's commands share this socket, told apart by their sessionId.
    const QJsonObject target =
        Send("Target.createTarget", {{"url", "about:blank"}}, {}, std::chrono::seconds(10));
    const QJsonObject attached =
        Send("Target.attachToTarget",
             {{"targetId", target["result"].toObject()["targetId"]}, {"flatten", true}}, {},
             std::chrono::seconds(10));
    mSession = attached["result"].toObject()["sessionId"].toString();
    // If creating the page failed, there is no usable targetId and attaching fails too, so this
    // one check covers both.
    if (mSession.isEmpty()) {
        mProblem = "no page: " + QJsonDocument(attached).toJson().toStdString();
        return;
    }
    Call("Page.enable");
    Call("Runtime.enable");
    Call("Emulation.setDeviceMetricsOverride",
         {{"width", 1920}, {"height", 1080}, {"deviceScaleFactor", 1}, {"mobile", false}});
    mReady = true;
}

Browser::~Browser() {
    // The socket is null when the constructor gave up before connecting. It goes first so that its
    // handler, which writes into mAnswers, is gone before the browser dies; mProfile, a member,
    // outlives both.
    if (mSocket) mSocket->abort();
    mSocket.reset();
    mChromium.reset();  // kills its whole group
}

QJsonObject Browser::Send(const QString& method, const QJsonObject& params, const QString& session,
                          std::chrono::milliseconds limit) {
    // Numbers are not reused, so an answer that comes after its limit cannot be taken for that of
    // a later command.
    const int id = mNextId++;
    QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
    if (!session.isEmpty()) message["sessionId"] = session;
    mSocket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    const bool answered = WaitUntil(
        [&] {
            Pump();
            return mAnswers.count(id) > 0;
        },
        limit);
    // This object has no "result", so the lookups in the callers end in empty values instead of
    // failing.
    if (!answered) return QJsonObject{{"error", "no answer to " + method}};
    QJsonObject answer = mAnswers[id];
    mAnswers.erase(id);
    return answer;
}

QJsonObject Browser::Call(const QString& method, const QJsonObject& params,
                          std::chrono::milliseconds limit) {
    return Send(method, params, mSession, limit);
}

// "returnByValue" asks for the value itself as JSON rather than a handle to an object in the page.
// Without an answer there is no value either, which toBool() reads as false.
QJsonValue Browser::Evaluate(const QString& expression) {
    const QJsonObject answer =
        Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    const QJsonObject result = answer["result"].toObject();
    if (result.contains("exceptionDetails")) return QJsonValue::Null;
    return result["result"].toObject()["value"];
}

bool Browser::Navigate(const std::string& url) {
    Call("Page.navigate", {{"url", QString::fromStdString(url)}});
    // Complete includes the images and other resources of the page, but not what its scripts fetch
    // later; that needs a WaitFor of its own.
    return WaitFor("document.readyState === 'complete'");
}

bool Browser::WaitFor(const QString& expression, std::chrono::milliseconds limit) {
    // Boolean() is needed because toBool() is false for anything but a JSON boolean, such as a
    // non-empty string. An expression that throws counts as not yet true, so elements that do not
    // exist yet can be polled for.
    return WaitUntil([&] { return Evaluate("Boolean(" + expression + ")").toBool(); }, limit);
}

bool Browser::Screenshot(const std::string& path) {
    const QJsonObject answer = Call("Page.captureScreenshot", {{"format", "png"}});
    const QByteArray png =
        QByteArray::fromBase64(answer["result"].toObject()["data"].toString().toLatin1());
    // An error or a timeout leaves no data, and then no file is created.
    if (png.isEmpty()) return false;
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
}

void Browser::ClearCookies() { Call("Network.clearBrowserCookies"); }

}  // namespace pagora::test
