// A siren's loop in the whole chain: the monitor on a private sound server hears the call and
// the double tone after it (made by pagora-admin tones --double-tone), the sender names the
// signal, a silent signal alarms nobody, and a call without a double tone goes out after the
// wait as any alarm.

#include <gtest/gtest.h>

#include <algorithm>

#include "common/synth/ToneSynthesizer.h"
#include "tests/system/SystemRig.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;

// The chain's loop Nord as the siren of the house: it waits for the double tone, and its test
// signal alarms nobody.
std::string SirenConfiguration() {
    std::string toml = test::ChainConfiguration();
    const std::string nord = "name = \"Nord\"\ncode = \"21304\"\ngroups = [\"Zug 1\"]\n";
    toml.replace(toml.find(nord), nord.size(),
                 nord + "double_tone = true\nsilent_signals = [\"Probealarm\"]\n");
    // Each alarm an incident of its own: every run here reaches its members again.
    return toml + "\n[system]\nincident_seconds = 0\n";
}

bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&part](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST(SirenChain, TheSignalReachesTheSmsAndASilentOneAlarmsNobody) {
    test::SystemRig rig;
    ASSERT_TRUE(rig.StartSoundServer());
    ASSERT_TRUE(rig.Configure(SirenConfiguration()));
    ASSERT_TRUE(rig.StartPhone());
    ASSERT_TRUE(rig.StartMonitor());
    const auto tones = [&rig](const std::string& file, std::vector<std::string> more) {
        std::vector<std::string> argv = {"pagora-admin", "tones", "Nord",        "--dir",
                                         rig.Path(""),   "-o",    rig.Path(file)};
        argv.insert(argv.end(), more.begin(), more.end());
        const test::Outcome made = rig.Run(argv, 30000);
        return made.finished && made.code == 0;
    };
    ASSERT_TRUE(tones("fire.wav", {"--double-tone", "Feueralarm"}));
    ASSERT_TRUE(tones("test.wav", {"--double-tone", "Probealarm"}));
    // The call, then quiet longer than the wait: no double tone.
    std::vector<std::int16_t> plain(44100 * 6 / 10, 0);
    const ToneSequence call(44100, {1160, 1060, 1270, 2400, 1400}, 44100 * 70 / 1000);
    for (const double v : call.Samples()) plain.push_back(ToPcm16(0.5 * v));
    plain.insert(plain.end(), 44100 * 9, 0);
    rig.Write("plain.wav", Wav16(plain, 44100));

    // Feueralarm: Nord's two members get the SMS naming it.
    ASSERT_TRUE(rig.PlaySound(rig.Path("fire.wav")));
    ASSERT_TRUE(
        test::WaitUntil([&] { return rig.RunLogs().size() == 1 && rig.Pdus().size() == 2; }, 60s))
        << rig.MonitorErrors();
    ASSERT_TRUE(
        test::WaitUntil([&] { return rig.JournalHas("Sender für Schleife 'Nord' beendet"); }, 30s));
    EXPECT_TRUE(rig.JournalHas("Alarm: Schleife 'Nord' erkannt (Feueralarm)"))
        << rig.MonitorErrors();
    const std::vector<std::string> fire = rig.Lines(rig.RunLogs()[0]);
    EXPECT_TRUE(HasLine(fire, " > Sirenensignal: Feueralarm")) << rig.Read(rig.RunLogs()[0]);

    // Probealarm, then an alarm of Süd: Süd's run comes after Nord's turn would have been, and
    // Nord has none.
    ASSERT_TRUE(rig.PlaySound(rig.Path("test.wav")));
    ASSERT_TRUE(test::WaitUntil(
        [&] { return rig.JournalHas("erkannt (Probealarm, still: niemand alarmiert)"); }, 30s))
        << rig.MonitorErrors();
    ASSERT_TRUE(
        rig.PlayAlarm("S\xC3\xBC"
                      "d"));
    ASSERT_TRUE(
        test::WaitUntil([&] { return rig.JournalHas("Sender für Schleife 'Süd' beendet"); }, 60s))
        << rig.MonitorErrors();
    EXPECT_EQ(rig.RunLogs().size(), 2u) << "no run for the silent signal";
    EXPECT_EQ(rig.Pdus().size(), 3u);
    const std::string log = rig.Read("PagoraLog.txt");
    EXPECT_NE(log.find("ALARMIERUNG: Nord (Feueralarm)\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ALARMIERUNG: Nord (Probealarm, still: niemand alarmiert)\r\n"),
              std::string::npos)
        << log;

    // No double tone within the wait: the alarm as for any loop, its text without a signal.
    ASSERT_TRUE(rig.PlaySound(rig.Path("plain.wav")));
    ASSERT_TRUE(
        test::WaitUntil([&] { return rig.RunLogs().size() == 3 && rig.Pdus().size() == 5; }, 60s))
        << rig.MonitorErrors();
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            return rig.MonitorErrors().find("Sender für Schleife 'Nord' beendet") !=
                   rig.MonitorErrors().rfind("Sender für Schleife 'Nord' beendet");
        },
        30s));
    EXPECT_TRUE(rig.JournalHas("Alarm: Schleife 'Nord' erkannt\n")) << rig.MonitorErrors();
    const std::vector<std::string> run = rig.Lines(rig.RunLogs()[2]);
    EXPECT_FALSE(HasLine(run, "Sirenensignal")) << rig.Read(rig.RunLogs()[2]);
    EXPECT_TRUE(HasLine(run, "Szenario: ALARMIERUNG der Schleife 'Nord'"));
    EXPECT_NE(rig.Read("PagoraLog.txt").find("ALARMIERUNG: Nord\r\n"), std::string::npos);
}

}  // namespace
}  // namespace pagora
