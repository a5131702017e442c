// Which codes does the network send, asked while the brigade's monitor keeps watch:
// pagora-admin listen and the monitor capture from the same private sound server, and one
// playback of a loop's code is listed by the one and alarmed and sent by the other.

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/system/SystemRig.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::SystemRig;

// The lines of listen's output that name a heard code.
std::vector<std::string> CodeLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.find("  Code ") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

TEST(ListenBesideTheMonitor, OnePlaybackIsListedAlarmedAndSent) {
    SystemRig rig;
    ASSERT_TRUE(rig.StartSoundServer());
    ASSERT_TRUE(rig.Configure(test::ChainConfiguration()));
    ASSERT_TRUE(rig.StartPhone());
    ASSERT_TRUE(rig.StartMonitor());
    const std::string sued =
        "S\xC3\xBC"
        "d";
    ASSERT_TRUE(rig.MakeAlarm(sued));

    Child listen(
        {.argv = {rig.Path("pagora-admin"), "listen", "--dir", rig.Path(""), "--seconds", "300"},
         .environment = rig.Environment({}),
         .directory = rig.Path(""),
         .outputFile = rig.Path("listen.out")});
    // The first level line: sound reaches the listener, so what is played now is heard whole.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            return rig.Read("listen.out").find("1 s  Pegel") != std::string::npos ||
                   !listen.Running();
        },
        30s));
    ASSERT_TRUE(listen.Running()) << rig.Read("listen.out");
    ASSERT_TRUE(rig.Monitor().Running()) << rig.MonitorErrors();

    // One playback: the code "21355" sent twice, as the radio network does.
    ASSERT_TRUE(rig.PlayAlarm(sued));

    EXPECT_TRUE(test::WaitUntil([&] { return CodeLines(rig.Read("listen.out")).size() >= 2; }, 30s))
        << rig.Read("listen.out");
    EXPECT_TRUE(test::WaitUntil([&] { return !rig.Pdus().empty() && !rig.RunLogs().empty(); }, 30s))
        << rig.MonitorErrors();

    // Ctrl+C ends the listener normally.
    ASSERT_EQ(kill(listen.Pid(), SIGINT), 0);
    const test::Outcome ended = listen.Wait(10s);
    EXPECT_TRUE(ended.finished && !ended.signalled && ended.code == 0)
        << "code " << ended.code << ": " << ended.output;

    // Both sendings listed with the configured loop they match, and no other code.
    const std::vector<std::string> codes = CodeLines(ended.output);
    EXPECT_EQ(codes.size(), 2u) << ended.output;
    for (const std::string& line : codes) {
        EXPECT_NE(line.find("  Code 21355  "), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with("  Schleife '" + sued + "'")) << line;
    }

    // The monitor alarmed once, in its log, and its one sender run reached the phone.
    const std::vector<std::string> log = rig.Lines("PagoraLog.txt");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(19),
              ": ALARMIERUNG: S\xFC"
              "d");
    EXPECT_EQ(rig.RunLogs().size(), 1u);
    ASSERT_EQ(rig.Pdus().size(), 1u);
    EXPECT_NE(rig.Pdus()[0].find(test::DestinationField("491702222222")), std::string::npos)
        << rig.Pdus()[0];
    EXPECT_TRUE(rig.Monitor().Running()) << rig.MonitorErrors();
}

}  // namespace
}  // namespace pagora
