// The monitor's side of a sender run with the real pagosend: every way a run can end is named
// with its fix, a port that talks but never answers costs no more than the run's limit and not
// the next alarm, and the sender sends with the settings of the monitor that started it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "common/Cp1252.h"
#include "common/SenderProcess.h"
#include "monitor/engine/AlarmDispatch.h"
#include "settings/SystemSettings.h"
#include "tests/system/SystemRig.h"

namespace pagora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::SystemRig;

class NoPane final : public AlarmLogPane {
public:
    void Append(const std::string&) override {}
};

bool HasLineStartingWith(const std::string& text, const std::string& start) {
    return ("\n" + text).find("\n" + start) != std::string::npos;
}

// The chain's loops and one more, "Ruhe", whose only group is switched off: never due.
std::string ConfigurationWithRestingLoop() {
    std::string toml = test::ChainConfiguration();
    toml.insert(toml.find("[[group]]"),
                "[[loop]]\nname = \"Ruhe\"\ncode = \"24680\"\ngroups = [\"Zug 3\"]\n\n");
    return toml +
           "\n[[group]]\nname = \"Zug 3\"\nactive = false\n\n[[group.person]]\nperson_id = 4\n"
           "name_part1 = \"Uwe\"\nname_part2 = \"Ruhig\"\nnumber1 = \"+49 170 4444444\"\n";
}

// The monitor's launchers with the rig's pagosend: settings handed over as the monitor hands
// them, the rig's fault command, and the journal (our standard error) captured per alarm.
class DispatchChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mRig.Configure(ConfigurationWithRestingLoop() + mRig.FaultCommandTable()));
    }

    void HandSettings(const std::string& simPinFile = {}) {
        SystemSettings settings;
        settings.comDevices = {mRig.PhonePath()};
        settings.simPinFile = simPinFile;
        AddSenderEnvironment(kSenderSettingsVariable, FormatSystemSettings(settings));
    }

    void StartDispatch(std::uint32_t runLimitMs = 0) {
        DispatchOptions options;
        options.logPath = mRig.Path("PagoraLog.txt");
        options.senderProgram = mRig.Path("pagosend");
        options.runLimitMs = runLimitMs;
        mDispatch = std::make_unique<AlarmDispatch>(mPane, options);
        mDispatch->SetFaultCommand(mRig.Path("fault.sh"));
    }

    // Raises the alarm and returns the journal of its run once its turn is over.
    std::string Alarm(const std::string& loop, std::chrono::milliseconds limit = 60s) {
        const int before = mDispatch->AlarmsFinished();
        ::testing::internal::CaptureStderr();
        mDispatch->RaiseAlarm(loop);
        const bool ended =
            test::WaitUntil([&] { return mDispatch->AlarmsFinished() == before + 1; }, limit);
        const std::string journal = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ended) << journal;
        return journal;
    }

    void ForgetFaultCalls() {
        for (const auto& entry : fs::directory_iterator(mRig.Path(""))) {
            if (entry.path().filename().string().rfind("fault-call-", 0) == 0) {
                fs::remove(entry.path());
            }
        }
    }

    SystemRig mRig;
    NoPane mPane;
    std::unique_ptr<AlarmDispatch> mDispatch;
};

TEST_F(DispatchChain, EveryEndOfTheRealSenderIsNamedWithItsFix) {
    const std::string written = mRig.Read("SMSConfig2.dat");
    // The plan file's head: its magic and a format version (100 is the one we read).
    const auto head = [](char version) {
        return std::string("\x0DZelvanoPagora", 14) + version + std::string(3, '\0');
    };
    struct Case {
        const char* what;
        std::optional<std::string> plan;  // none: no plan file at all
        std::string loop;                 // UTF-8
        int exitCode;
        bool fault;  // one call of kind "sender" naming the code, else none
    };
    const Case cases[] = {
        {"plan missing", std::nullopt,
         "S\xC3\xBC"
         "d",
         kSenderPlanUnreadable, true},
        {"plan of random bytes", test::RandomBytes(300, 11), "Nord", kSenderPlanUnreadable, true},
        {"empty plan", "", "Nord", kSenderPlanUnreadable, true},
        {"newer format", head('\x65'), "Nord", kSenderPlanUnreadable, true},
        {"older format", head('\x63'), "Nord", kSenderPlanUnreadable, true},
        {"loop not in the plan", written, "West", kSenderLoopUnknown, true},
        {"no group due", written, "Ruhe", kSenderAllConfirmed, false},
    };
    ASSERT_TRUE(mRig.StartPhone());
    HandSettings();
    StartDispatch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetFaultCalls();
        fs::remove(mRig.Path("SMSConfig2.dat"));
        if (c.plan) mRig.Write("SMSConfig2.dat", *c.plan);
        const std::string loop = *Utf8ToCp1252(c.loop);
        const std::string journal = Alarm(loop);
        const std::string code = std::to_string(c.exitCode);
        EXPECT_TRUE(HasLineStartingWith(
            journal, "Sender für Schleife '" + c.loop + "' beendet mit Code " + code + ", "))
            << journal;
        EXPECT_TRUE(mRig.Pdus().empty());
        if (!c.fault) {
            std::this_thread::sleep_for(1s);  // room for a call that must not come
            EXPECT_TRUE(mRig.FaultCalls().empty()) << mRig.FaultCalls()[0];
            continue;
        }
        // The sender's own sentence reaches the journal, with the fix that exists here.
        EXPECT_TRUE(HasLineStartingWith(journal, "pagosend: ")) << journal;
        EXPECT_NE(journal.find("'pagora-admin write-config'"), std::string::npos) << journal;
        EXPECT_EQ(journal.find("starten Sie 'Zelvano'"), std::string::npos) << journal;
        ASSERT_TRUE(test::WaitUntil([&] { return !mRig.FaultCalls().empty(); }, 10s));
        const std::vector<std::string> calls = mRig.FaultCalls();
        ASSERT_EQ(calls.size(), 1u) << calls[0] << "\n" << calls[1];
        const std::string prefix = "sender|" + c.loop + "|";
        ASSERT_EQ(calls[0].rfind(prefix, 0), 0u) << calls[0];
        const std::string sentence =
            calls[0].substr(prefix.size(), calls[0].size() - prefix.size() - 1);
        EXPECT_NE(sentence.find(" endete mit Code " + code + ": "), std::string::npos) << sentence;
        EXPECT_TRUE(HasLineStartingWith(journal, "Störungsmeldung sender: " + sentence + "\n"))
            << journal;
    }
}

// A modem's GPS or diagnostic port taken for the modem: it prints a line every 500 ms and
// answers nothing, with a SIM PIN to enter. The run ends by its limit and tells of the modem at
// once; the next alarm's sender gets its turn and sends through a good phone.
TEST_F(DispatchChain, TalkingPortThatNeverAnswersCostsOnlyItsRunsLimit) {
    mRig.Write("sim.pin", "1234\n");
    ASSERT_EQ(::chmod(mRig.Path("sim.pin").c_str(), 0600), 0);
    ASSERT_TRUE(mRig.StartPhone({"--reply", "silent", "--chatter-ms", "500", "--sim-pin", "1234"}));
    HandSettings(mRig.Path("sim.pin"));
    constexpr std::uint32_t kLimitMs = 20000;
    StartDispatch(kLimitMs);
    const std::string journal = Alarm(
        "S\xFC"
        "d",
        std::chrono::milliseconds(kLimitMs + kSenderGraceMs) + 20s);
    EXPECT_TRUE(HasLineStartingWith(journal, "Sender für Schleife 'Süd' beendet ")) << journal;
    EXPECT_TRUE(mRig.Pdus().empty());
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const std::vector<std::string> calls = mRig.FaultCalls();
            return std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
                return call.rfind("sender|Süd|", 0) == 0;
            });
        },
        10s))
        << journal;

    mRig.KillPhone();
    ASSERT_TRUE(mRig.StartPhone());
    HandSettings(mRig.Path("sim.pin"));
    const std::string next = Alarm(
        "S\xFC"
        "d");
    EXPECT_TRUE(HasLineStartingWith(next, "Sender für Schleife 'Süd' beendet mit Code 0")) << next;
    ASSERT_EQ(mRig.Pdus().size(), 1u);
    EXPECT_NE(mRig.Pdus()[0].find(test::DestinationField("491702222222")), std::string::npos);
}

// The device is named only in PagoraSystem.toml. A hand edit breaks the file under the running
// monitor, which keeps its settings; the next alarm's sender must use them too.
TEST(SettingsHandedOver, BrokenSettingsFileBesideARunningMonitorStillSendsThroughItsDevice) {
    SystemRig rig;
    ASSERT_TRUE(rig.StartSoundServer());
    ASSERT_TRUE(rig.StartPhone());
    rig.NamePhoneInSettingsOnly();
    ASSERT_TRUE(rig.Configure(test::ChainConfiguration() +
                              rig.FaultCommandTable("com_device = \"" + rig.PhonePath() + "\"\n")));
    ASSERT_TRUE(rig.StartMonitor());
    rig.Write("PagoraSystem.toml.new", "[system\ncom_device = \n");
    ASSERT_EQ(
        ::rename(rig.Path("PagoraSystem.toml.new").c_str(), rig.Path("PagoraSystem.toml").c_str()),
        0);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            return HasLineStartingWith(
                rig.MonitorErrors(), "Störungsmeldung config: Neue Konfiguration nicht übernommen");
        },
        20s))
        << rig.MonitorErrors();
    ASSERT_TRUE(
        rig.PlayAlarm("S\xC3\xBC"
                      "d"));
    ASSERT_TRUE(test::WaitUntil(
        [&] { return rig.JournalHas("Sender für Schleife 'Süd' beendet mit Code 0"); }, 60s))
        << rig.MonitorErrors();
    ASSERT_EQ(rig.Pdus().size(), 1u);
    EXPECT_NE(rig.Pdus()[0].find(test::DestinationField("491702222222")), std::string::npos);
}

}  // namespace
}  // namespace pagora
