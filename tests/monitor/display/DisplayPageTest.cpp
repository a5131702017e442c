// The station display's page in a real browser (headless Chromium), served by the display's
// own server in this process; the outputs' calls stand in for the monitor's parts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "monitor/display/DisplayServer.h"
#include "tests/support/Browser.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/WaitUntil.h"

namespace pagora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The token each server of the fixture is started with; the tests type it into the page or send it
// as the pagora_anzeige cookie.
constexpr const char* kToken = "Wache-7f3k-Tor";

// A client of our own on a plain socket: what it sends, and whether the server closed on it.
int Connect(int port) {
    // Returns an open socket that the caller has to close, or -1 when the connection fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // A server that neither answers nor closes makes recv give up after ten seconds, so the test
    // fails instead of hanging.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// Sends the bytes (as far as the server takes them) and reads the answer's head, or until the
// server closes.
std::string Exchange(int port, const std::string& request) {
    const int fd = Connect(port);
    // Not an empty string, because the callers read that as a server that closed without an
    // answer.
    if (fd < 0) return "no connection";
    std::size_t sent = 0;
    while (sent < request.size()) {
        // The server may close while the request is still being sent; without MSG_NOSIGNAL the
        // resulting SIGPIPE would end the test process. A partial send goes on from where it
        // stopped.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // A failed send ends the sending only; an answer the server gave before is still read
        // below.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    // The blank line ends the head. The last chunk can already hold the start of the body, so the
    // result may be longer than the head.
    while (answer.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// Reads the size from the fixed start of a PNG: 8 bytes of signature, 4 of length and 4 of chunk
// type come before the width at 16 and the height at 20. A missing file leaves the header zeroed
// and gives {0, 0}.
std::pair<int, int> PngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string header(24, '\0');
    in.read(header.data(), 24);
    if (header.compare(1, 3, "PNG") != 0) return {0, 0};
    // The numbers are big-endian. The casts matter: 1920 is stored as 0, 0, 7, 128, and as a
    // signed char the 128 would become -128; unsigned it gives 7 * 256 + 128.
    auto word = [&](int at) {
        return (static_cast<unsigned char>(header[at]) << 24) |
               (static_cast<unsigned char>(header[at + 1]) << 16) |
               (static_cast<unsigned char>(header[at + 2]) << 8) |
               static_cast<unsigned char>(header[at + 3]);
    };
    return {word(16), word(20)};
}

// An empty answer stands for a person who has not replied, and no minutes for a reply without a
// time.
IncidentResponder Responder(int id, const std::string& name, std::vector<std::string> functions,
                            const std::string& answer, std::optional<int> minutes,
                            const std::string& text, Clock::time_point at) {
    return {.personId = id,
            .name = name,
            .functions = std::move(functions),
            .answer = answer,
            .minutes = minutes,
            .text = text,
            .repliedAt = at};
}

// One browser serves the whole suite, while each test gets a server and a state of its own. Tests
// change the state through mOutputs and look at the result in the page or on a plain socket.
class DisplayPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sBrowser = new Browser(); }
    static void TearDownTestSuite() {
        delete sBrowser;
        sBrowser = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(sBrowser->Ready()) << sBrowser->Problem();
        StartServer({});
        // Cookies are not separated by port, so a token given in one test would otherwise still be
        // sent to the next test's server.
        sBrowser->ClearCookies();
    }

    // Also called from tests that need other expected alarms or limits than SetUp gives. The port
    // and the token in the options are overwritten here.
    void StartServer(std::vector<ExpectedAlarmSettings> expected,
                     DisplayServer::Options options = {}) {
        // The old server goes before the outputs it was given are replaced.
        mServer.reset();
        mOutputs =
            std::make_shared<DisplayOutputs>(nullptr, DisplayState(30, 600, std::move(expected)));
        // Port 0 lets the system choose a free one, so the address can be built only after Start.
        options.port = 0;
        options.token = kToken;
        mServer = std::make_unique<DisplayServer>(mOutputs, options);
        std::string error;
        ASSERT_TRUE(mServer->Start(error)) << error;
        mBase = "http://127.0.0.1:" + std::to_string(mServer->Port());
    }

    // The page with the token given once, as the station's screen gets it.
    void OpenWithToken() {
        ASSERT_TRUE(sBrowser->Navigate(mBase + "/"));
        // The form shows up once the page has found that it has no valid token; filling it earlier
        // could come too soon.
        ASSERT_TRUE(sBrowser->WaitFor("!document.getElementById('anmeldung').hidden"));
        // requestSubmit runs the page's submit handler, which submit() would skip. The script ends
        // in true to yield a plain value, not undefined.
        sBrowser->Evaluate(QString("document.getElementById('schluessel').value = '%1';"
                                   "document.getElementById('anmeldung').requestSubmit(); true")
                               .arg(kToken));
        // Waits for the idle view, so a fresh alarm is raised only after this call. Alarms more
        // than a day old, as in the screenshots test, leave the idle view in place.
        ASSERT_TRUE(sBrowser->WaitFor("!document.getElementById('ruhe').hidden"));
    }

    // Takes the first match. A missing element gives an empty text, so the comparison fails
    // instead of the script. The selector stands in single quotes and must not contain any.
    std::string Text(const QString& selector) {
        return sBrowser
            ->Evaluate("(document.querySelector('" + selector + "') || {}).textContent || ''")
            .toString()
            .toStdString();
    }

    // The starting point of an incident: two people alerted, neither has replied, hence open = 2.
    // The counts are not derived from the responders; a test that changes one has to change the
    // other.
    IncidentStatus Incident(Clock::time_point first) {
        IncidentStatus incident;
        incident.incidentId = "2027-01-04-18-00-00";
        incident.loops = {"Nord"};
        incident.firstAlarm = first;
        incident.open = 2;
        incident.minFunctions = {{"AGT", 2}, {"Maschinist", 1}};
        incident.minResponders = 6;
        incident.responders = {
            Responder(1, "Anna Berger", {"AGT"}, "", std::nullopt, "", first),
            Responder(2, "Jonas Wolf", {"Maschinist"}, "", std::nullopt, "", first)};
        return incident;
    }

    static Browser* sBrowser;
    std::shared_ptr<DisplayOutputs> mOutputs;
    std::unique_ptr<DisplayServer> mServer;
    std::string mBase;
};

Browser* DisplayPage::sBrowser = nullptr;

TEST_F(DisplayPage, WithoutTheRightTokenNoDataReachesTheBrowser) {
    // Raised first, so that there is something the page could give away.
    mOutputs->AlarmRaised(1, "Nord", Clock::now());
    ASSERT_TRUE(sBrowser->Navigate(mBase + "/"));
    // The page itself holds no data; it asks for the token.
    ASSERT_TRUE(sBrowser->WaitFor("!document.getElementById('anmeldung').hidden"));
    // The alarm view stays hidden although an alarm is on.
    EXPECT_TRUE(sBrowser->Evaluate("document.getElementById('alarm').hidden").toBool());
    // Neither the state nor the live channel answers without it, nor with a wrong one.
    for (const QString& cookie : {QString(), QString("pagora_anzeige=falsch")}) {
        SCOPED_TRACE(cookie.toStdString());
        if (!cookie.isEmpty()) {
            // The second round sends a wrong token under the cookie name the server reads; the
            // first sends none.
            sBrowser->Evaluate("document.cookie = '" + cookie + "; path=/'; true");
        }
        // The results are kept on window so that later scripts can read them. An EventSource
        // refused by its HTTP status goes to CLOSED for good, while after a lost connection it
        // would try again, so CLOSED shows a refusal.
        sBrowser->Evaluate(
            "window.probe = {status: 0, body: '', messages: 0, closed: false};"
            "fetch('/zustand').then(r => { probe.status = r.status; return r.text(); })"
            "  .then(t => { probe.body = t; });"
            "const live = new EventSource('/live');"
            "live.onmessage = () => { probe.messages += 1; };"
            "live.onerror = () => { probe.closed = live.readyState === EventSource.CLOSED; }; "
            "true");
        // Both requests have to be over before the values are compared; zero messages would prove
        // nothing while the stream is still opening.
        ASSERT_TRUE(sBrowser->WaitFor("probe.closed && probe.status !== 0"));
        EXPECT_EQ(sBrowser->Evaluate("probe.status").toInt(), 401);
        EXPECT_EQ(sBrowser->Evaluate("probe.messages").toInt(), 0);
        EXPECT_EQ(sBrowser->Evaluate("probe.body.includes('Nord')").toBool(), false);
    }
}

TEST_F(DisplayPage, OnlyGetOnItsOwnPathsIsAnswered) {
    OpenWithToken();
    // The requests go over a plain socket because a browser would resolve the dots in a path
    // before sending it. The cookie holds the right token, so that a 404 is the answer to the path
    // and not to a missing login.
    const std::string cookie = std::string("Cookie: pagora_anzeige=") + kToken + "\r\n";
    struct Case {
        std::string request;
        std::string status;
    } cases[] = {
        {"GET /zustand HTTP/1.1\r\nHost: x\r\n" + cookie + "\r\n", "200"},
        {"POST /zustand HTTP/1.1\r\nHost: x\r\n" + cookie + "Content-Length: 2\r\n\r\n{}", "405"},
        {"PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "405"},
        {"DELETE /mitschnitt/1 HTTP/1.1\r\nHost: x\r\n" + cookie + "\r\n", "405"},
        {"GET /../etc/passwd HTTP/1.1\r\nHost: x\r\n" + cookie + "\r\n", "404"},
        {"GET /mitschnitt/..%2F..%2Fetc%2Fpasswd HTTP/1.1\r\nHost: x\r\n" + cookie + "\r\n", "404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string answer = Exchange(mServer->Port(), c.request);
        // The first 12 characters are the 9 of the protocol with its blank and the 3 digits of the
        // status.
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + c.status);
    }
}

TEST_F(DisplayPage, ConnectionsAndRequestBytesAreBounded) {
    // A request far larger than any page request is cut off without an answer.
    const std::string huge = "GET / HTTP/1.1\r\nHost: x\r\nX-Fill: " +
                             std::string(DisplayServer::kMaxRequestBytes * 2, 'a') + "\r\n\r\n";
    // An empty result means that the server closed without sending anything.
    EXPECT_EQ(Exchange(mServer->Port(), huge), "");
    // Connections beyond the limit are closed at once; the ones inside it stay open.
    std::vector<int> held;
    // These connections send no request; each just takes up one place until all of them are in
    // use.
    for (int i = 0; i < DisplayServer::kMaxConnections; ++i)
        held.push_back(Connect(mServer->Port()));
    // Repeated because the server accepts connections in its own time. A failed connect would give
    // a non-empty text and does not count as being turned away.
    ASSERT_TRUE(WaitUntil(
        [&] { return Exchange(mServer->Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n").empty(); }));
    for (int fd : held) ::close(fd);
    // Once they are gone, the page is served again.
    ASSERT_TRUE(WaitUntil([&] {
        // The server may notice the closed connections a little later, so this is repeated too.
        return Exchange(mServer->Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n")
                   .rfind("HTTP/1.1 200", 0) == 0;
    }));
}

TEST_F(DisplayPage, AStreamNobodyReadsIsCutOff) {
    // One connection allowed, the state pushed every millisecond: a client that asks for the
    // stream and then reads nothing holds the one place until the server lets it go.
    DisplayServer::Options options;
    // With a single place, whether the page is served shows directly if the stalled stream still
    // holds its connection.
    options.maxConnections = 1;
    options.heartbeat = 1ms;
    options.maxUnsentBytes = 16 * 1024;
    StartServer({}, options);
    // A large state, so that the kernel's buffers fill soon.
    for (int i = 0; i < 100; ++i) {
        // The texts alone come to 100 * 500 = 50,000 characters, about three times the 16,384
        // bytes that may wait unsent.
        mOutputs->Fault("sms", "/dev/ttyUSB" + std::to_string(i), std::string(500, 'x'));
    }
    // Connect is not used here: the receive buffer has to be made small before connecting, as it
    // shapes the window the client announces. A small window lets the unread data pile up on the
    // server's side.
    const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 1024;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(mServer->Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request =
        std::string("GET /live HTTP/1.1\r\nHost: x\r\nCookie: pagora_anzeige=") + kToken +
        "\r\n\r\n";
    // From here on nothing is read from this socket.
    ASSERT_EQ(::send(stalled, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    const std::string page = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_EQ(Exchange(mServer->Port(), page), "") << "the stream holds the one place";
    // The stalled socket is still open during this wait, so the place can become free only by the
    // server's doing. The kernel's buffers have to fill first, hence the long limit.
    EXPECT_TRUE(WaitUntil(
        [&] { return Exchange(mServer->Port(), page).rfind("HTTP/1.1 200", 0) == 0; }, 30s));
    ::close(stalled);
}

TEST_F(DisplayPage, RepliesReachTheOpenPageAsTextAndTheAlarmViewShowsTheCrew) {
    OpenWithToken();
    // The same time goes into the alarm and the incident, so that both speak of one alarm.
    const Clock::time_point first = Clock::now() - 3min;
    mOutputs->AlarmRaised(1, "Nord", first);
    ASSERT_TRUE(sBrowser->WaitFor("!document.getElementById('alarm').hidden"));
    EXPECT_EQ(Text("#schleifen"), "Nord");
    IncidentStatus incident = Incident(first);
    mOutputs->IncidentChanged(incident);
    // Waits until the page shows the first state, so that the time measured below covers the reply
    // alone.
    ASSERT_TRUE(
        sBrowser->WaitFor("document.querySelector('#zaehlung .open .zahl') &&"
                          "document.querySelector('#zaehlung .open .zahl').textContent === '2'"));

    // A reply whose text is markup: counted, and shown as the characters it was.
    const std::string markup = "<img src=x onerror=alert(1)>";
    // The name carries markup as well, since it is shown on the page like the text.
    incident.responders[0] =
        Responder(1, "Anna <b>Berger</b>", {"AGT"}, "coming", 7, markup, Clock::now());
    incident.coming = 1;
    incident.open = 1;
    incident.comingByFunction = {{"AGT", 1}};
    const auto sent = std::chrono::steady_clock::now();
    mOutputs->IncidentChanged(incident);
    ASSERT_TRUE(sBrowser->WaitFor("document.querySelector('#kommende .name') !== null"));
    const auto shown = std::chrono::steady_clock::now();
    // The time goes into the test report and is not checked. It includes the browser's own
    // polling, so it is an upper bound.
    RecordProperty(
        "reply_to_page_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(shown - sent).count()));
    EXPECT_EQ(Text("#kommende .name"), "Anna <b>Berger</b>");
    EXPECT_EQ(Text("#kommende .text"), markup);
    // Had the name or the text been taken as HTML, the page would now hold a b or an img element.
    EXPECT_EQ(sBrowser->Evaluate("document.querySelectorAll('img, b').length").toInt(), 0);
    EXPECT_EQ(Text("#kommende .ankunft"), "in 7 Min");
    EXPECT_EQ(Text("#zaehlung .coming .zahl"), "1");

    // The minimum per function: AGT 1 of 2 is short (red), a met one green.
    incident.responders[1] =
        Responder(2, "Jonas Wolf", {"Maschinist"}, "coming", 4, "komme 4", Clock::now());
    // Both are coming now, so nobody is open. The second will arrive in 4 minutes and the first in
    // 7, which puts the second at the top of the list although it comes later in the responders.
    incident.coming = 2;
    incident.open = 0;
    incident.comingByFunction = {{"AGT", 1}, {"Maschinist", 1}};
    incident.escalated = true;
    mOutputs->IncidentChanged(incident);
    // The escalation is new in this state, so its mark shows that the page has taken in the counts
    // read next.
    ASSERT_TRUE(sBrowser->WaitFor("!document.getElementById('nachalarm').hidden"));
    // Text and class of every entry go into one string, so order, numbers and colours are compared
    // together. The first entry is the total, 2 of at least 6.
    const QJsonValue functions = sBrowser->Evaluate(
        "Array.from(document.querySelectorAll('#funktionen .funktion')).map("
        "  e => e.textContent + '|' + e.className).join(';')");
    EXPECT_EQ(functions.toString().toStdString(),
              "Einsatzkräfte 2 / 6|funktion schlecht;AGT 1 / 2|funktion schlecht;"
              "Maschinist 1 / 1|funktion gut");
    // The first to come stands first: the shorter way.
    EXPECT_EQ(Text("#kommende li:first-child .name"), "Jonas Wolf");
}

TEST_F(DisplayPage, TheKeptAnnouncementIsPlayableFromTheAlarmView) {
    ScratchDirectory scratch;
    const std::string sound = "OggS-Ansage-der-Leitstelle";
    // The file holds plain text, as only the bytes delivered are compared and nothing is played.
    // The temporary stream closes at the end of the statement, so the content is written before
    // the server needs it.
    std::ofstream(scratch.Path("a.opus")) << sound;
    OpenWithToken();
    const Clock::time_point first = Clock::now() - 20s;
    mOutputs->AlarmRaised(1, "Nord", first);
    ASSERT_TRUE(sBrowser->WaitFor("!document.getElementById('alarm').hidden"));
    // Without a recording the alarm view offers no player.
    EXPECT_EQ(sBrowser->Evaluate("document.querySelector('#mitschnitt audio') === null").toBool(),
              true);
    // The loop and the time are those of the alarm raised above, which ties the recording to it.
    mOutputs->Recording({.loop = "Nord",
                         .alarmTime = first,
                         .path = scratch.Path("a.opus"),
                         .fileName = "a.opus",
                         .seconds = 12.0,
                         .peakDbfs = -6.0});
    ASSERT_TRUE(sBrowser->WaitFor("document.querySelector('#mitschnitt audio') !== null"));
    const QString source =
        sBrowser->Evaluate("document.querySelector('#mitschnitt audio').getAttribute('src')")
            .toString();
    // Fetched from within the page, so the request carries the page's cookie, with the very
    // address the player was given.
    sBrowser->Evaluate("window.heard = null; fetch('" + source +
                       "').then(r => r.text()).then(t => { heard = t; }); true");
    ASSERT_TRUE(sBrowser->WaitFor("heard !== null"));
    EXPECT_EQ(sBrowser->Evaluate("heard").toString().toStdString(), sound);
    // Another number names no file.
    sBrowser->Evaluate(
        "window.other = 0; fetch('/mitschnitt/99').then(r => { other = r.status; }); true");
    // The status starts at 0, so any other value means the answer has arrived.
    ASSERT_TRUE(sBrowser->WaitFor("other !== 0"));
    EXPECT_EQ(sBrowser->Evaluate("other").toInt(), 404);
}

// The guide's pictures: both views at 1920×1080, with what a station sees on an ordinary day
// and during an alarm. Written into PAGORA_DISPLAY_SCREENSHOTS when it is set.
TEST_F(DisplayPage, ScreenshotsOfBothViews) {
    const char* folder = std::getenv("PAGORA_DISPLAY_SCREENSHOTS");
    ScratchDirectory scratch;
    // Without the variable the pictures go into the scratch directory, and the test still checks
    // both views.
    const std::string dir = folder != nullptr ? folder : scratch.Path();
    // The district's test alarm on Saturdays at noon.
    ExpectedAlarmSettings saturday;
    saturday.loop = "Nord";
    // The weekdays count from Monday as 0, so 5 is Saturday; noon is second 43,200 of the day.
    saturday.weekdays[5] = true;
    saturday.secondOfDay = 12 * 3600;
    // The expected alarms are handed over when the state is built, so the server from SetUp is
    // replaced.
    StartServer({saturday});
    const Clock::time_point now = Clock::now();
    mOutputs->CaptureState(true);
    ModemStatus modem;
    modem.device = "/dev/ttyUSB0";
    modem.answered = true;
    modem.registered = true;
    modem.operatorName = "Telekom.de";
    modem.signalDbm = -71;
    modem.checkedAt = now - 4min;
    mOutputs->ModemState({modem});
    InputLevelStatus level;
    level.state = "ok";
    level.levelDbfs = -38.5;
    level.peakDbfs = -12.0;
    level.minutes = 10;
    mOutputs->InputLevel(level);
    // Both alarms lie more than a day back: they appear in the list of recent alarms but do not
    // bring up the alarm view.
    mOutputs->AlarmRaised(1, "Nord", now - 50h);
    // The loop name is given in Windows-1252, where 0xFC is ü. The literal is split because the d
    // is a hex digit and would otherwise be read as part of the escape.
    mOutputs->AlarmRaised(2,
                          "S\xFC"
                          "d",
                          now - 26h);
    // The time heard is that of the first alarm above, so the page can mark that entry as a test
    // alarm.
    mOutputs->TestAlarm({.loop = "Nord",
                         .heard = true,
                         .expected = now - 50h,
                         .heardAt = now - 50h,
                         .levelDbfs = -20.0,
                         .result = "2 von 2 SMS bestätigt",
                         .sentence = "Probealarm Nord gehört"});
    mOutputs->Fault("sms", "/dev/ttyUSB1",
                    "Das Modem /dev/ttyUSB1 antwortet nicht: bitte Kabel und Strom prüfen.");
    OpenWithToken();
    // The list and the modem are both awaited, so that the picture does not show a half-filled
    // page.
    ASSERT_TRUE(
        sBrowser->WaitFor("document.querySelectorAll('#letzte-alarme li').length === 2 &&"
                          "document.querySelector('#bereitschaft .modem') !== null"));
    EXPECT_EQ(Text("#stoerungen .stoerung"),
              "Das Modem /dev/ttyUSB1 antwortet nicht: bitte Kabel und Strom prüfen.");
    EXPECT_EQ(
        sBrowser->Evaluate("document.querySelector('#letzte-alarme li.probe') !== null").toBool(),
        true);
    ASSERT_TRUE(sBrowser->Screenshot(dir + "/anzeige-ruhe.png"));
    // A picture that was not written would give {0, 0} here.
    EXPECT_EQ(PngSize(dir + "/anzeige-ruhe.png"), std::make_pair(1920, 1080));

    const Clock::time_point first = now - 4min - 12s;
    mOutputs->AlarmRaised(3, "Nord", first);
    // Replaces the starting responders and their counts completely; only the id, the first alarm
    // and the minimum of six people are kept.
    IncidentStatus incident = Incident(first);
    incident.loops = {"Nord", "Süd"};
    incident.responders = {
        Responder(1, "Anna Berger", {"AGT", "Gruppenführer"}, "coming", 5, "komme 5", now - 3min),
        Responder(2, "Jonas Wolf", {"Maschinist"}, "coming", 8, "ja, in 8 min", now - 2min),
        Responder(3, "Lena Hoffmann", {"AGT"}, "coming", 10, "1 10", now - 1min),
        Responder(4, "Murat Yilmaz", {}, "later", 20, "später 20", now - 1min),
        Responder(5, "Peter Krause", {"AGT"}, "declined", std::nullopt, "nein, Nachtschicht",
                  now - 2min),
        Responder(6, "Sophie Neumann", {"Sanitäter"}, "", std::nullopt, "", first)};
    // The counts follow the six people above: three coming, one later, one declined and one
    // without a reply.
    incident.coming = 3;
    incident.later = 1;
    incident.declined = 1;
    incident.open = 1;
    // Only those coming are counted, once for each of their functions: two with AGT, one of whom
    // is also Gruppenführer. The third AGT declined, so AGT stands at 2 of 4 and is short.
    incident.comingByFunction = {{"AGT", 2}, {"Gruppenführer", 1}, {"Maschinist", 1}};
    incident.minFunctions = {{"AGT", 4}, {"Maschinist", 1}};
    incident.escalated = true;
    mOutputs->IncidentChanged(incident);
    // Five of the six people have replied; the picture is taken once the list has five entries.
    ASSERT_TRUE(sBrowser->WaitFor("document.querySelectorAll('#kommende li').length === 5"));
    ASSERT_TRUE(sBrowser->Screenshot(dir + "/anzeige-alarm.png"));
    EXPECT_EQ(PngSize(dir + "/anzeige-alarm.png"), std::make_pair(1920, 1080));
}

}  // namespace
}  // namespace pagora::test
