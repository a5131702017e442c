#include "monitor/display/DisplayServer.h"
#include "common/FileText.h"

#include <unistd.h>

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cstring>
#include <ctime>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "common/FaultReport.h"
#include "common/LocalTime.h"
#include "common/SecretFile.h"
#include "monitor/display/ScreenSwitch.h"

namespace pagora {

namespace {

using Status = QHttpServerResponder::StatusCode;

// Bounds what a client can make us hold: the number of connections, and the bytes one
// connection may send in all. Everything else is the HTTP server's.
class LimitedTcpServer : public QTcpServer {
public:
    LimitedTcpServer(int maxConnections, long long maxBytes)
        : mMaxConnections(maxConnections), mMaxBytes(maxBytes) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        if (mOpen >= mMaxConnections) {
            ::close(static_cast<int>(descriptor));
            return;
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        ++mOpen;
        connect(socket, &QObject::destroyed, this, [this] { --mOpen; });
        // Connected before the HTTP server's own slot, so it sees the bytes first.
        auto received = std::make_shared<long long>(0);
        connect(socket, &QTcpSocket::readyRead, socket, [socket, received, this] {
            *received += socket->bytesAvailable();
            if (*received > mMaxBytes) socket->abort();
        });
        addPendingConnection(socket);
    }

private:
    const int mMaxConnections;
    const long long mMaxBytes;
    int mOpen = 0;
};

bool SameSecret(const QByteArray& given, const std::string& token) {
    // Every byte compared, so that the time taken tells nothing of the token.
    unsigned char difference = given.size() == static_cast<qsizetype>(token.size()) ? 0 : 1;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const unsigned char byte =
            i < static_cast<std::size_t>(given.size()) ? static_cast<unsigned char>(given[i]) : 0;
        difference |= byte ^ static_cast<unsigned char>(token[i]);
    }
    return difference == 0;
}

// The token cookie's value, percent-decoded (the page encodes it).
QByteArray TokenOfCookies(const QByteArray& cookies) {
    const QByteArray name = QByteArray(DisplayServer::kTokenCookie) + "=";
    for (QByteArray part : cookies.split(';')) {
        part = part.trimmed();
        if (part.startsWith(name)) return QByteArray::fromPercentEncoding(part.mid(name.size()));
    }
    return {};
}

struct PageFile {
    const char* path;
    const char* resource;
    const char* type;
};

constexpr PageFile kPageFiles[] = {
    {"/", ":/anzeige/index.html", "text/html; charset=utf-8"},
    {"/anzeige.css", ":/anzeige/anzeige.css", "text/css; charset=utf-8"},
    {"/anzeige.js", ":/anzeige/anzeige.js", "text/javascript; charset=utf-8"},
};

constexpr const char* kStatePath = "/zustand";
constexpr const char* kLivePath = "/live";
constexpr const char* kRecordingPath = "/mitschnitt/";

// One server-sent event with the whole state: the page needs nothing else.
QByteArray EventOf(const std::string& json) {
    return "data: " + QByteArray::fromStdString(json) + "\n\n";
}

class PageServer : public QAbstractHttpServer {
public:
    // live: takes the socket of a page that asked for the event stream, its head written.
    PageServer(std::shared_ptr<DisplayOutputs> outputs, std::string token,
               std::function<void(QTcpSocket*)> live)
        : mOutputs(std::move(outputs)), mToken(std::move(token)), mLive(std::move(live)) {}

    bool Admitted(const QByteArray& cookies) const {
        return mToken.empty() || SameSecret(TokenOfCookies(cookies), mToken);
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        QHttpServerResponder responder = makeResponder(request, socket);
        if (request.method() != QHttpServerRequest::Method::Get) {
            responder.write(Status::MethodNotAllowed);
            return true;
        }
        const QString path = request.url().path();
        for (const PageFile& file : kPageFiles) {
            if (path != QLatin1String(file.path)) continue;
            QFile resource(QString::fromLatin1(file.resource));
            resource.open(QIODevice::ReadOnly);
            responder.write(resource.readAll(),
                            {{"Content-Type", file.type}, {"Cache-Control", "no-cache"}});
            return true;
        }
        const bool data = path == QLatin1String(kStatePath) || path == QLatin1String(kLivePath) ||
                          path.startsWith(QLatin1String(kRecordingPath));
        if (!data) {
            responder.write(Status::NotFound);
            return true;
        }
        if (!Admitted(request.value("cookie"))) {
            responder.write(
                QByteArray("Zugangsschlüssel fehlt oder ist falsch."),
                {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}},
                Status::Unauthorized);
            return true;
        }
        if (path == QLatin1String(kLivePath)) {
            // The stream stays open; each change is one event on it (no length: it ends when
            // either side closes).
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                "Cache-Control: no-store\r\n\r\n");
            mLive(socket);
            return true;
        }
        if (path == QLatin1String(kStatePath)) {
            const std::string text =
                mOutputs->Snapshot().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            responder.write(QByteArray::fromStdString(text),
                            {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}});
            return true;
        }
        // Only the recordings of the alarm view, by the number it handed out: no name from
        // the request reaches the file system.
        bool number = false;
        const int recording = path.mid(int(std::strlen(kRecordingPath))).toInt(&number);
        const std::string file = number ? mOutputs->RecordingPath(recording) : std::string();
        // A FIFO or a device planted in the recordings' folder must not hold the display's thread.
        std::string audio;
        int error = 0;
        if (file.empty() || ReadDataFile(file, audio, error) != FileRead::Ok) {
            responder.write(Status::NotFound);
            return true;
        }
        responder.write(QByteArray::fromStdString(audio),
                        {{"Content-Type", "audio/ogg"}, {"Cache-Control", "no-store"}});
        return true;
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(Status::NotFound);
    }

private:
    const std::shared_ptr<DisplayOutputs> mOutputs;
    const std::string mToken;
    const std::function<void(QTcpSocket*)> mLive;
};

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kStopEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class Waker : public QObject {
public:
    Waker(std::function<void()> wake, std::function<void()> stop)
        : mWake(std::move(wake)), mStop(std::move(stop)) {}

protected:
    bool event(QEvent* event) override {
        if (event->type() == kWakeEvent) {
            mWake();
            return true;
        }
        if (event->type() == kStopEvent) {
            mStop();
            return true;
        }
        return QObject::event(event);
    }

private:
    const std::function<void()> mWake;
    const std::function<void()> mStop;
};

int LocalMinute() {
    const std::tm parts = LocalPartsOrZero(std::time(nullptr));
    return parts.tm_hour * 60 + parts.tm_min;
}

std::string Dumped(const DisplayOutputs& outputs) {
    return outputs.Snapshot().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Lets the outputs' threads wake the display's thread without waiting for it and without
// touching it once it is gone: a posted event (no functor crosses the threads), at most one
// pending.
struct DisplayServer::Relay {
    std::mutex mutex;
    QObject* target = nullptr;  // the thread's waker while its loop runs
    std::atomic<bool> pending{false};
};

// A plain thread (its start and join are what the sanitizers see) with a Qt event loop of its
// own; every Qt object of the display is made, used and destroyed on it.
struct DisplayServer::Home {
    std::thread thread;
    std::shared_ptr<Relay> relay = std::make_shared<Relay>();
};

DisplayServer::DisplayServer(std::shared_ptr<DisplayOutputs> outputs, Options options)
    : mOutputs(std::move(outputs)), mOptions(std::move(options)) {}

bool DisplayServer::Start(std::string& error) {
    mHome = std::make_unique<Home>();
    std::promise<std::string> ready;  // empty: listening
    std::future<std::string> answer = ready.get_future();
    mHome->thread = std::thread([this, &ready, relay = mHome->relay] { Run(relay, ready); });
    error = answer.get();
    if (error.empty()) return true;
    mHome->thread.join();
    mHome.reset();
    return false;
}

void DisplayServer::Run(const std::shared_ptr<Relay>& relay, std::promise<std::string>& ready) {
    QEventLoop loop;
    QObject anchor;  // parent of everything here, destroyed on this thread at the end
    auto* tcp = new LimitedTcpServer(mOptions.maxConnections, kMaxRequestBytes);
    tcp->setParent(&anchor);
    if (!tcp->listen(QHostAddress(QString::fromStdString(mOptions.host)),
                     static_cast<quint16>(mOptions.port))) {
        ready.set_value("Die Stationsanzeige kann nicht auf " + mOptions.host + ":" +
                        std::to_string(mOptions.port) +
                        " lauschen: " + tcp->errorString().toStdString() +
                        ". Bitte 'listen' in [system.display] berichtigen.");
        return;
    }
    mPort = tcp->serverPort();
    std::set<QTcpSocket*> pages;  // the open event streams
    auto* http =
        new PageServer(mOutputs, mOptions.token, [this, &anchor, &pages](QTcpSocket* page) {
            pages.insert(page);
            QObject::connect(page, &QObject::destroyed, &anchor,
                             [&pages, page] { pages.erase(page); });
            QObject::connect(page, &QTcpSocket::disconnected, &anchor,
                             [&pages, page] { pages.erase(page); });
            page->write(EventOf(Dumped(*mOutputs)));
        });
    http->setParent(&anchor);
    http->bind(tcp);
    ScreenSwitch screen(mOptions.stayOn);
    std::string lastPushed;

    const auto push = [&](bool always) {
        const std::string text = Dumped(*mOutputs);
        if (always || text != lastPushed) {
            lastPushed = text;
            const QByteArray event = EventOf(text);
            // A copy: an aborted page leaves the set at once.
            const std::vector<QTcpSocket*> open(pages.begin(), pages.end());
            for (QTcpSocket* page : open) {
                // A page that reads nothing any more is not kept in our memory.
                if (page->bytesToWrite() > mOptions.maxUnsentBytes) {
                    page->abort();
                } else {
                    page->write(event);
                }
            }
        }
        const DisplayOutputs::ViewState view = mOutputs->AlarmView();
        if (const auto command = screen.Step(view.active, view.started, LocalMinute())) {
            const bool on = *command == ScreenSwitch::Command::On;
            RunCheckedCommand("Bildschirmbefehl", on ? mOptions.displayOn : mOptions.displayOff, {},
                              on ? " (an)" : " (aus)");
        }
    };
    auto* heartbeat = new QTimer(&anchor);
    QObject::connect(heartbeat, &QTimer::timeout, &anchor, [&] { push(true); });
    heartbeat->start(static_cast<int>(mOptions.heartbeat.count()));
    auto* waker = new Waker(
        [&] {
            relay->pending = false;
            push(false);
        },
        [&] { loop.quit(); });
    waker->setParent(&anchor);
    {
        std::lock_guard lock(relay->mutex);
        relay->target = waker;
    }
    mOutputs->SetChanged([relay] {
        if (relay->pending.exchange(true)) return;
        std::lock_guard lock(relay->mutex);
        if (relay->target != nullptr)
            QCoreApplication::postEvent(relay->target, new QEvent(kWakeEvent));
    });
    push(false);
    ready.set_value({});
    loop.exec();
    std::lock_guard lock(relay->mutex);
    relay->target = nullptr;
}

DisplayServer::~DisplayServer() {
    if (!mHome) return;
    mOutputs->SetChanged({});
    {
        std::lock_guard lock(mHome->relay->mutex);
        if (mHome->relay->target != nullptr) {
            QCoreApplication::postEvent(mHome->relay->target, new QEvent(kStopEvent));
        }
    }
    mHome->thread.join();
}

bool DisplayServerOptions(const DisplaySettings& settings, DisplayServer::Options& options,
                          std::string& error) {
    const ListenAddress address = ParseListenAddress(settings.listen);
    options.host = address.host;
    options.port = address.port;
    options.stayOn = settings.stayOn;
    options.displayOn = settings.displayOn;
    options.displayOff = settings.displayOff;
    options.token.clear();
    if (settings.tokenFile.empty()) return true;
    std::string problem;
    const std::optional<std::string> token = ReadSecretFile(settings.tokenFile, problem);
    if (!token) {
        error = "Stationsanzeige: " + problem;
        return false;
    }
    options.token = *token;
    return true;
}

}  // namespace pagora
