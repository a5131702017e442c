// The station display of the real monitor in a real browser: the idle view shows the fake
// phone's modem as the modem watch saw it, a played alarm turns the page to the alarm view, and
// a page whose monitor was killed says so and comes back by itself when it runs again.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/outputs/BrokerFixture.h"
#include "tests/support/Browser.h"
#include "tests/support/PduEncoder.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/system/SystemRig.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using test::SystemRig;
using test::WaitUntil;

constexpr const char* kToken = "Tor-3-Anzeige";

// A port nobody listens on now, for the monitor's settings.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

long long Millis(std::chrono::steady_clock::duration span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

// One browser for every case: its start is the slow part.
class StationDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sBrowser = new test::Browser(); }
    static void TearDownTestSuite() {
        delete sBrowser;
        sBrowser = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(sBrowser->Ready()) << sBrowser->Problem();
        sBrowser->ClearCookies();
    }
    // The page of the monitor at `address`, the token given once.
    static ::testing::AssertionResult Open(const std::string& address) {
        if (!sBrowser->Navigate(address) ||
            !sBrowser->WaitFor("!document.getElementById('anmeldung').hidden")) {
            return ::testing::AssertionFailure() << "no token asked at " << address;
        }
        sBrowser->Evaluate(QString("document.getElementById('schluessel').value = '%1';"
                                   "document.getElementById('anmeldung').requestSubmit(); true")
                               .arg(kToken));
        if (!sBrowser->WaitFor("!document.getElementById('ruhe').hidden")) {
            return ::testing::AssertionFailure() << "no idle view at " << address;
        }
        return ::testing::AssertionSuccess();
    }
    static test::Browser* sBrowser;
};

test::Browser* StationDisplay::sBrowser = nullptr;

// The [system.display] table on a free port with the token file of the rig.
std::string DisplayTable(SystemRig& rig, int port) {
    rig.Write("anzeige.token", std::string(kToken) + "\n");
    ::chmod(rig.Path("anzeige.token").c_str(), 0600);
    return "\n[system.display]\nlisten = \"127.0.0.1:" + std::to_string(port) +
           "\"\ntoken_file = \"" + rig.Path("anzeige.token") + "\"\n";
}

TEST_F(StationDisplay, ShowsTheModemTurnsToTheAlarmAndComesBackAfterTheMonitorsRestart) {
    test::Browser& browser = *sBrowser;
    SystemRig rig;
    ASSERT_TRUE(rig.StartSoundServer());
    const int port = FreePort();
    ASSERT_TRUE(rig.Configure(test::ChainConfiguration() + DisplayTable(rig, port)));
    // CSQ 20 is -113 + 2 · 20 = -73 dBm.
    ASSERT_TRUE(rig.StartPhone({"--operator", "Testnetz", "--csq", "20"}));
    const std::map<std::string, std::string> firstLookSoon = {
        {"PAGORA_MODEM_WATCH_START_SECONDS", "1"}};
    ASSERT_TRUE(rig.StartMonitor(firstLookSoon));
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_TRUE(rig.JournalHas("Stationsanzeige: " + address)) << rig.MonitorErrors();

    ASSERT_TRUE(Open(address));
    const QString modem =
        "(document.querySelector('#bereitschaft .modem') || {}).textContent || ''";
    ASSERT_TRUE(browser.WaitFor(modem + ".includes('dBm')", 30s))
        << rig.MonitorErrors()
        << browser.Evaluate("JSON.stringify(state)").toString().toStdString();
    const std::string modemLine = browser.Evaluate(modem).toString().toStdString();
    EXPECT_NE(modemLine.find("Modem " + rig.PhonePath() + ": eingebucht Testnetz, -73 dBm"),
              std::string::npos)
        << modemLine;

    // The alarm: the page turns while the alarm's line is being written.
    ASSERT_TRUE(rig.PlayAlarm("Süd"));
    std::optional<std::chrono::steady_clock::time_point> lineSeen;
    std::optional<std::chrono::steady_clock::time_point> pageSeen;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            if (!lineSeen && rig.Read("PagoraLog.txt")
                                     .find("S\xFC"
                                           "d") != std::string::npos) {
                lineSeen = now;
            }
            if (!pageSeen &&
                browser.Evaluate("!document.getElementById('alarm').hidden").toBool()) {
                pageSeen = now;
            }
            return lineSeen && pageSeen;
        },
        30s))
        << rig.MonitorErrors();
    ::testing::Test::RecordProperty("alarm_line_to_page_ms",
                                    static_cast<int>(Millis(*pageSeen - *lineSeen)));
    EXPECT_EQ(browser.Evaluate("document.getElementById('schleifen').textContent").toString(),
              "Süd");

    // The monitor dies: the page says since when; started again, it shows the live view with
    // nobody touching it.
    rig.Monitor().Kill();
    ASSERT_TRUE(browser.WaitFor("!document.getElementById('verbindung').hidden", 30s));
    EXPECT_TRUE(browser.Evaluate("document.getElementById('verbindung').textContent")
                    .toString()
                    .startsWith("Verbindung zum Monitor unterbrochen seit "));
    ASSERT_TRUE(rig.StartMonitor(firstLookSoon));
    ASSERT_TRUE(browser.WaitFor("document.getElementById('verbindung').hidden", 30s))
        << rig.MonitorErrors();
    // The new monitor heard no alarm yet: its page is the idle view again, with its modem.
    ASSERT_TRUE(browser.WaitFor("!document.getElementById('ruhe').hidden"));
    EXPECT_TRUE(browser.WaitFor(modem + ".includes('-73 dBm')", 30s));
}

// A member's answer by SMS, taken from the phone's network by the monitor's modem watch,
// reaches the open page right after the monitor published the tally it changed.
TEST_F(StationDisplay, AReplyShowsOnThePageWithItsTally) {
    test::Browser& browser = *sBrowser;
    test::ScratchDirectory brokerDir;
    test::Broker broker(brokerDir.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    test::Subscriber watcher(broker.Port(), "wache/#", "watcher");
    ASSERT_TRUE(WaitUntil([&] { return watcher.Subscribed(); }, 10s));
    SystemRig rig;
    ASSERT_TRUE(rig.StartSoundServer());
    const int port = FreePort();
    ASSERT_TRUE(rig.Configure(test::ChainConfiguration() + "\n[system.replies]\nenabled = true\n" +
                              test::MqttTable(broker.Port(), "wache") + DisplayTable(rig, port)));
    const std::string answer =
        test::MemberSmsPdu("Ja, in 6 min", "01702222222", PAGORA_PDU_ENCODER);
    ASSERT_FALSE(answer.empty());
    ASSERT_TRUE(rig.StartPhone({"--inbox-file", rig.Path("network.pdus")}));
    // The watch takes the port at once instead of a minute after the start.
    ASSERT_TRUE(rig.StartMonitor({{"PAGORA_MODEM_WATCH_START_SECONDS", "0"}}));
    ASSERT_TRUE(Open("http://127.0.0.1:" + std::to_string(port) + "/")) << rig.MonitorErrors();

    // Loop "Süd" alarms Aylin Demir (person 3); her SMS confirmed, her answer counts.
    ASSERT_TRUE(rig.PlayAlarm("Süd"));
    ASSERT_TRUE(browser.WaitFor("!document.getElementById('alarm').hidden", 30s))
        << rig.MonitorErrors();
    const auto open = [](const test::Received& message) {
        return message.Json().value("open", 0) == 1;
    };
    ASSERT_FALSE(watcher.WaitFor("wache/incident", open, 60s).topic.empty()) << rig.MonitorErrors();
    std::ofstream(rig.Path("network.pdus"), std::ios::app) << answer << '\n';
    const auto coming = [](const test::Received& message) {
        return message.Json().value("coming", 0) == 1;
    };
    ASSERT_FALSE(watcher.WaitFor("wache/incident", coming, 30s).topic.empty())
        << rig.MonitorErrors();
    const auto published = std::chrono::steady_clock::now();
    ASSERT_TRUE(browser.WaitFor("document.querySelector('#kommende .name') !== null", 30s));
    ::testing::Test::RecordProperty(
        "incident_message_to_page_ms",
        static_cast<int>(Millis(std::chrono::steady_clock::now() - published)));
    EXPECT_EQ(browser.Evaluate("document.querySelector('#kommende .name').textContent").toString(),
              "Aylin Demir");
    EXPECT_EQ(browser.Evaluate("document.querySelector('#kommende .ankunft').textContent")
                  .toString()
                  .toStdString()
                  .rfind("in ", 0),
              0u);
    EXPECT_EQ(browser.Evaluate("document.querySelector('#zaehlung .coming .zahl').textContent")
                  .toString(),
              "1");
}

}  // namespace
}  // namespace pagora
