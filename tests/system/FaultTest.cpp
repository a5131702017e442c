// Faults the whole chain has to ride out, each made with the real parts: the sound server
// going away under the running monitor, a phone that stops answering or is unplugged during
// a run, a damaged monitor file, and a log file that cannot be written. (A damaged alarm plan:
// SenderRunTest.)

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "common/Scrambler.h"
#include "tests/system/SystemRig.h"

namespace pagora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Child;
using test::Outcome;
using test::SystemRig;

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Starts with the monitor listening to a sound server of its own and a working phone.
class ListeningChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mRig.StartSoundServer());
        ASSERT_TRUE(mRig.Configure(test::ChainConfiguration()));
        ASSERT_TRUE(mRig.StartPhone());
    }

    // The alarm of "Süd" went through: one sender run, its one SMS at the phone.
    void ExpectSuedDispatched() {
        ASSERT_TRUE(
            test::WaitUntil([&] { return !mRig.Pdus().empty() && !mRig.RunLogs().empty(); }, 30s))
            << mRig.MonitorErrors();
        // A second run must not come: the window holds the first run's end and another run.
        EXPECT_FALSE(test::WaitUntil(
            [&] { return mRig.RunLogs().size() > 1 || mRig.Pdus().size() > 1; }, 8s));
        EXPECT_EQ(mRig.RunLogs().size(), 1u);
        ASSERT_EQ(mRig.Pdus().size(), 1u);
        EXPECT_NE(mRig.Pdus()[0].find(test::DestinationField("491702222222")), std::string::npos)
            << mRig.Pdus()[0];
        EXPECT_TRUE(mRig.Monitor().Running()) << mRig.MonitorErrors();
    }

    SystemRig mRig;
};

TEST_F(ListeningChain, SoundServerRestartedUnderTheMonitorThenTheNextAlarmIsHeard) {
    ASSERT_TRUE(mRig.StartMonitor());
    ASSERT_TRUE(mRig.StopSoundServer());
    std::this_thread::sleep_for(4s);  // the worker sees silence and reports the outage
    ASSERT_TRUE(mRig.Monitor().Running()) << mRig.MonitorErrors();
    ASSERT_TRUE(mRig.StartSoundServer());
    // No one toggles anything: the outage retry finds the server again.
    ASSERT_TRUE(mRig.WaitForSteadyCapture(60000));
    ASSERT_TRUE(
        mRig.PlayAlarm("S\xC3\xBC"
                       "d"));
    ExpectSuedDispatched();
    const std::vector<std::string> log = mRig.Lines("PagoraLog.txt");
    ASSERT_EQ(log.size(), 1u) << Joined(log);
    EXPECT_EQ(log[0].substr(19),
              ": ALARMIERUNG: S\xFC"
              "d");
}

// A full disk under PagoraLog.txt: a small tmpfs, filled up, whose one file is bound onto the
// log's name for the test's length (root only).
class FullDiskFile {
public:
    explicit FullDiskFile(const std::string& at) : mAt(at), mDisk(at + ".disk") {
        fs::create_directory(mDisk);
        if (mount("tmpfs", mDisk.c_str(), "tmpfs", 0, "size=16k") != 0) return;
        mDiskMounted = true;
        std::ofstream(mDisk + "/PagoraLog.txt").flush();
        std::ofstream filler(mDisk + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
        }
        filler.close();
        std::ofstream(at).flush();
        mBound =
            mount((mDisk + "/PagoraLog.txt").c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~FullDiskFile() {
        if (mBound) umount2(mAt.c_str(), MNT_DETACH);
        if (mDiskMounted) umount2(mDisk.c_str(), MNT_DETACH);
    }
    FullDiskFile(const FullDiskFile&) = delete;
    FullDiskFile& operator=(const FullDiskFile&) = delete;
    bool Ready() const { return mBound; }

private:
    std::string mAt;
    std::string mDisk;
    bool mDiskMounted = false;
    bool mBound = false;
};

// Whatever sits at PagoraLog.txt, the alarm goes out; the fault names the file, the reason and
// the fix. A FIFO (any member of the group can plant one) holds nobody up.
TEST_F(ListeningChain, AlarmIsDispatchedWhenItsLogFileCannotBeWritten) {
    struct Case {
        const char* what;
        std::function<bool(const std::string& path)> plant;  // false: cannot be made here
        const char* reason;
        const char* fix;
    };
    std::unique_ptr<FullDiskFile> fullDisk;
    const Case cases[] = {
        // Root writes anywhere, so a directory takes the log file's place.
        {"a directory", [](const std::string& p) { return fs::create_directory(p); },
         "ist ein Verzeichnis", "bitte entfernen, was dort liegt (rm "},
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0660) == 0; },
         "ist keine gewöhnliche Datei", "bitte entfernen, was dort liegt (rm "},
        {"a full disk",
         [&fullDisk](const std::string& p) {
             if (geteuid() != 0) return false;
             fullDisk = std::make_unique<FullDiskFile>(p);
             return fullDisk->Ready();
         },
         "kein Platz mehr auf dem Datenträger", "bitte Platz auf dem Datenträger schaffen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemRig rig;
        ASSERT_TRUE(rig.StartSoundServer());
        ASSERT_TRUE(rig.Configure(test::ChainConfiguration() + rig.FaultCommandTable()));
        ASSERT_TRUE(rig.StartPhone());
        if (!c.plant(rig.Path("PagoraLog.txt"))) {
            std::printf("skipped \"%s\": needs root\n", c.what);
            continue;
        }
        ASSERT_TRUE(rig.StartMonitor());
        ASSERT_TRUE(
            rig.PlayAlarm("S\xC3\xBC"
                          "d"));
        ASSERT_TRUE(test::WaitUntil([&] { return rig.Pdus().size() == 1; }, 30s))
            << rig.MonitorErrors();
        EXPECT_NE(rig.Pdus()[0].find(test::DestinationField("491702222222")), std::string::npos);
        const std::string prefix = std::string(
                                       "file|PagoraLog.txt|PagoraLog.txt kann nicht "
                                       "geschrieben werden (") +
                                   c.reason +
                                   "); die Alarmierung der Schleife 'S\xC3\xBC"
                                   "d' l\xC3\xA4uft trotzdem";
        ASSERT_TRUE(test::WaitUntil(
            [&] {
                for (const std::string& call : rig.FaultCalls()) {
                    if (call.rfind(prefix, 0) == 0) return call.find(c.fix) != std::string::npos;
                }
                return false;
            },
            30s))
            << rig.MonitorErrors();
        EXPECT_TRUE(rig.Monitor().Running()) << rig.MonitorErrors();
        fullDisk.reset();
    }
}

// A settings file broken by hand after write-config: the monitor still listens and alarms, with
// the settings write-config kept (here: its fault command, which is told at once), or with the
// defaults when there is no such copy.
TEST_F(ListeningChain, BrokenSettingsFileAtStartListensAndAlarms) {
    ASSERT_TRUE(mRig.Configure(test::ChainConfiguration() + mRig.FaultCommandTable()));
    for (const bool keptCopy : {true, false}) {
        SCOPED_TRACE(keptCopy ? "with the kept copy" : "without it");
        if (!keptCopy) fs::remove(mRig.Path("PagoraSystem.last-good.toml"));
        for (const std::string& log : mRig.RunLogs()) fs::remove(mRig.Path(log));
        // Each pass a fresh alarm: within incident_seconds of the last pass's (or of its run,
        // sent again from the queue) it would be the same incident, and its member would
        // rightly get no second SMS.
        fs::remove_all(mRig.Path("Rueckmeldungen"));
        fs::remove(mRig.Path("PagoraQueue.txt"));
        mRig.Write("PagoraSystem.toml", "[system]\naudio_device = \"unterminated\n");
        ASSERT_TRUE(mRig.StartMonitor());
        ASSERT_TRUE(test::WaitUntil([&] { return mRig.JournalHas("trotzdem zu"); }, 10s))
            << mRig.MonitorErrors();
        EXPECT_TRUE(mRig.JournalHas("PagoraSystem.toml")) << mRig.MonitorErrors();
        if (keptCopy) {
            ASSERT_TRUE(test::WaitUntil([&] { return !mRig.FaultCalls().empty(); }, 10s));
            EXPECT_EQ(mRig.FaultCalls()[0].rfind("config|PagoraSystem.toml|", 0), 0u)
                << mRig.FaultCalls()[0];
        } else {
            EXPECT_TRUE(mRig.JournalHas("Voreinstellungen")) << mRig.MonitorErrors();
        }
        const std::size_t pdus = mRig.Pdus().size();
        ASSERT_TRUE(
            mRig.PlayAlarm("S\xC3\xBC"
                           "d"));
        ASSERT_TRUE(test::WaitUntil(
            [&] { return mRig.Pdus().size() == pdus + 1 && !mRig.RunLogs().empty(); }, 30s))
            << mRig.MonitorErrors();
        EXPECT_TRUE(mRig.Monitor().Running()) << mRig.MonitorErrors();
        mRig.Monitor().Kill();
    }
}

// Standard error on a pipe nobody reads any more (a journal that went away): the monitor's
// lines fail quietly, and the alarm still goes out.
TEST_F(ListeningChain, AJournalThatWentAwayDoesNotStopTheAlarm) {
    Child monitor({.argv = {mRig.Path("pagora")},
                   .environment = mRig.Environment({}),
                   .directory = mRig.Path(""),
                   .outputFile = mRig.Path("monitor.stdout"),
                   .errorToClosedPipe = true});
    ASSERT_TRUE(mRig.WaitForSteadyCapture(30000));
    ASSERT_TRUE(
        mRig.PlayAlarm("S\xC3\xBC"
                       "d"));
    ASSERT_TRUE(
        test::WaitUntil([&] { return !mRig.Pdus().empty() && !mRig.RunLogs().empty(); }, 30s));
    EXPECT_TRUE(monitor.Running());
}

// A monitor file that yields no complete loop (written empty, or cut inside the first loop's
// tones) is read as far as it goes; the monitor then listens with what it has. It must not fall
// over when audio and both alarms arrive.
TEST_F(ListeningChain, MonitorFileWithoutACompleteLoopListensWithoutFallingOver) {
    const std::string written = mRig.Read("SMSConfig1.dat");
    const std::size_t firstLoop = Unscrambled(written).find("Nord#");
    ASSERT_NE(firstLoop, std::string::npos);
    ASSERT_TRUE(mRig.MakeAlarm("Nord"));
    ASSERT_TRUE(
        mRig.MakeAlarm("S\xC3\xBC"
                       "d"));
    for (const std::string& bytes : {std::string(), written.substr(0, firstLoop + 12)}) {
        SCOPED_TRACE(bytes.size());
        mRig.Write("SMSConfig1.dat", bytes);
        ASSERT_TRUE(mRig.StartMonitor());
        ASSERT_TRUE(mRig.PlayAlarm("Nord"));
        ASSERT_TRUE(
            mRig.PlayAlarm("S\xC3\xBC"
                           "d"));
        std::this_thread::sleep_for(5s);  // past the sender's start after an alarm
        EXPECT_TRUE(mRig.Monitor().Running()) << mRig.MonitorErrors();
        EXPECT_FALSE(fs::exists(mRig.Path("PagoraLog.txt")));
        EXPECT_TRUE(mRig.RunLogs().empty());
        mRig.Monitor().Kill();
    }
}

// pagora-admin alarm starts pagosend as the monitor does; the phone fails before or during the
// run. The modem's failure is told at once on standard error, the run ends by its limit, and
// the run log counts what went out.
TEST(PhoneFaults, AFailingPhoneIsToldAtOnceAndTheRunEndsByItsLimit) {
    struct Case {
        const char* what;
        std::vector<std::string> phoneOptions;
        bool unplugAfterFirstSms;
        std::size_t pdusAtThePhone;
    };
    const Case cases[] = {
        {"silent phone", {"--reply", "silent"}, false, 0},
        {"phone answering ERROR", {"--reply", "error"}, false, 0},
        // The network takes its time with the first SMS; the phone is pulled meanwhile.
        {"phone unplugged after the first SMS", {"--network-delay-ms", "3000"}, true, 1},
    };
    constexpr int kLimitMs = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemRig rig;
        ASSERT_TRUE(rig.Configure(test::ChainConfiguration()));
        ASSERT_TRUE(rig.StartPhone(c.phoneOptions));
        Child alarm(
            {.argv = {rig.Path("pagora-admin"), "alarm", "Nord"},
             .environment = rig.Environment({{"PAGORA_RUN_LIMIT_MS", std::to_string(kLimitMs)}}),
             .directory = rig.Path(""),
             .outputFile = rig.Path("alarm.out")});
        if (c.unplugAfterFirstSms) {
            ASSERT_TRUE(test::WaitUntil([&] { return !rig.Pdus().empty(); }, 30s));
            rig.KillPhone();
        }
        const Outcome outcome = alarm.Wait(std::chrono::milliseconds(kLimitMs) + 30s);
        ASSERT_TRUE(outcome.finished) << "the run did not end";
        EXPECT_FALSE(outcome.signalled);
        // Not every SMS was confirmed: pagosend says so and pagora-admin passes it on.
        EXPECT_EQ(outcome.code, 3) << outcome.output;
        EXPECT_NE(("\n" + outcome.output).find("\npagosend: St\xC3\xB6rung: "), std::string::npos)
            << outcome.output;

        const std::vector<std::string> logs = rig.RunLogs();
        ASSERT_EQ(logs.size(), 1u);
        const std::vector<std::string> lines = rig.Lines(logs[0]);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().substr(lines.back().find(" > ") + 3),
                  "Ergebnis: 0 von 2 SMS best\xE4tigt")
            << Joined(lines);
        EXPECT_EQ(rig.Pdus().size(), c.pdusAtThePhone);
    }
}

// Fields of random bytes from 0x80 up (no digit, no separator, no zero byte), each closed by
// "#", scrambled as the file holds them.
std::string RandomFields(std::size_t count, unsigned seed) {
    std::string plain = test::RandomBytes(count * 6, seed);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = i % 6 == 5 ? '#' : static_cast<char>(plain[i] | 0x80);
    }
    return Scrambled(plain);
}

TEST(DamagedConfiguration, MonitorEndsWithItsMessageAndExitCode) {
    SystemRig rig;
    ASSERT_TRUE(rig.Configure(test::ChainConfiguration()));
    const std::string written = rig.Read("SMSConfig1.dat");
    const std::string plain = Unscrambled(written);
    const std::size_t firstLoop = plain.find("Nord#");
    ASSERT_NE(firstLoop, std::string::npos) << plain;
    const std::string noise = test::RandomBytes(300, 7);
    const std::string noiseText = Unscrambled(noise);
    ASSERT_LT(noiseText.find('\0'), noiseText.find('#'));
    struct Case {
        const char* what;
        std::string bytes;
        int exitCode;
        std::string message;  // one line on standard error starts with it
    };
    const Case cases[] = {
        // Headless, a refusal is a failure of the service (2), not a normal end.
        {"fields of random bytes", RandomFields(40, 7), 2,
         "Fehler: 'Zelvano Pagora' hat einen Fehler in der Konfigurationsdatei festgestellt."},
        {"newer version", Scrambled("101" + plain.substr(3)), 2,
         "Unbekanntes Format: Es wurde eine Konfigurationsdatei von einer weiterentwickelten"},
        // What can be read is taken; the monitor then goes on to the sound card (none here).
        {"cut inside the first loop's tones", written.substr(0, firstLoop + 12), 1,
         "Exception: No sound card installed !"},
        {"empty file", "", 1, "Exception: No sound card installed !"},
        // A zero byte comes before any "#": no field is complete, so nothing is set.
        {"random bytes", noise, 1, "Exception: No sound card installed !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.Write("SMSConfig1.dat", c.bytes);
        const Outcome outcome = rig.Run({"pagora"}, 30000);
        ASSERT_TRUE(outcome.finished);
        EXPECT_FALSE(outcome.signalled) << "signal " << outcome.code;
        EXPECT_EQ(outcome.code, c.exitCode) << outcome.output;
        EXPECT_NE(("\n" + outcome.output).find("\n" + c.message), std::string::npos)
            << outcome.output;
    }
}

}  // namespace
}  // namespace pagora
