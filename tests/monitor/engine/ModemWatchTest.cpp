// The modem watch against the fake phone on a real pseudo-terminal, its time through a clock of
// the test's own: which modem is a fault, the fault's return, the day's SMS to the own number,
// and a run that starts during a look.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "modem/ModemPort.h"
#include "monitor/engine/GatedOutputs.h"
#include "monitor/engine/ModemGate.h"
#include "monitor/engine/ModemWatch.h"
#include "sender/dispatch/ModemPool.h"
#include "tests/support/FakePhone.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using test::FakePhone;
using test::FakePhoneOptions;
using test::PhoneReply;
using SystemTime = std::chrono::system_clock::time_point;

class ManualClock final : public ModemWatchClock {
public:
    SystemTime Now() override { return now; }
    SystemTime now = std::chrono::system_clock::now();
};

// Today at hh:mm local time.
SystemTime LocalToday(int hour, int minute) {
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

struct Recorded {
    std::mutex mutex;
    std::vector<std::string> faults;
    std::vector<std::string> journal;
    std::vector<ModemStatus> state;
    std::vector<std::string> cleared;

    ModemWatchSinks Sinks() {
        return {[this](const std::string& subject, const std::string& sentence) {
                    std::lock_guard lock(mutex);
                    faults.push_back(subject + ": " + sentence);
                },
                [this](const std::string& line) {
                    std::lock_guard lock(mutex);
                    journal.push_back(line);
                },
                [this](const std::vector<ModemStatus>& modems) {
                    std::lock_guard lock(mutex);
                    state = modems;
                },
                [this](const std::string& subject, const std::string& line) {
                    std::lock_guard lock(mutex);
                    cleared.push_back(subject + ": " + line);
                }};
    }
};

ModemWatchOptions Options(const FakePhone& phone) {
    ModemWatchOptions options;
    options.devices = [path = phone.SlavePath()] { return std::vector<std::string>{path}; };
    options.replyTimeoutMs = 300;
    options.firstLookAfter = 0s;
    return options;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

struct WatchCase {
    const char* name;
    std::function<void(FakePhoneOptions&)> change;
    int looks;
    const char* fault;  // part of the one fault's sentence; null: none
};

TEST(ModemWatchTest, JudgesEachModemAsCheckWould) {
    const WatchCase cases[] = {
        {"answers", [](FakePhoneOptions&) {}, 2, nullptr},
        {"SIM wants its PIN", [](FakePhoneOptions& o) { o.simPin = "4711"; }, 1,
         "verlangt die PIN: in [system] 'sim_pin_file'"},
        {"SIM wants its PUK", [](FakePhoneOptions& o) { o.simWantsPuk = true; }, 1,
         "verlangt die PUK"},
        {"not registered", [](FakePhoneOptions& o) { o.registration = 2; }, 1,
         "ist nicht im Mobilfunknetz eingebucht: Antenne"},
        {"weak signal", [](FakePhoneOptions& o) { o.signalQuality = 3; }, 1,
         "zu schwach (-107 dBm, Grenze -105 dBm)"},
        {"signal at the limit", [](FakePhoneOptions& o) { o.signalQuality = 4; }, 2, nullptr},
        {"silent once", [](FakePhoneOptions& o) { o.reply = PhoneReply::Silent; }, 1, nullptr},
        {"silent twice", [](FakePhoneOptions& o) { o.reply = PhoneReply::Silent; }, 2,
         "antwortet nicht (zweimal nacheinander)"},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePhoneOptions phoneOptions;
        c.change(phoneOptions);
        FakePhone phone(phoneOptions);
        ModemGate gate;
        ManualClock clock;
        Recorded recorded;
        ModemWatch watch(Options(phone), gate, clock, recorded.Sinks());
        for (int look = 0; look < c.looks; ++look) {
            const SystemTime next = watch.Step();
            EXPECT_EQ(next, clock.now + 15min);
            clock.now = next;
        }
        if (c.fault == nullptr) {
            EXPECT_TRUE(recorded.faults.empty()) << Joined(recorded.faults);
        } else {
            ASSERT_EQ(recorded.faults.size(), 1u) << Joined(recorded.faults);
            EXPECT_EQ(recorded.faults[0].rfind(phone.SlavePath() + ": ", 0), 0u);
            EXPECT_NE(recorded.faults[0].find(c.fault), std::string::npos) << recorded.faults[0];
        }
        ASSERT_EQ(recorded.state.size(), 1u);
        EXPECT_EQ(recorded.state[0].device, phone.SlavePath());
        EXPECT_EQ(recorded.state[0].answered, phoneOptions.reply == PhoneReply::Ok);
    }
}

TEST(ModemWatchTest, TellsAFaultOnceAndItsReturnInTheJournal) {
    FakePhone phone({.reply = PhoneReply::Silent});
    ModemGate gate;
    ManualClock clock;
    Recorded recorded;
    ModemWatch watch(Options(phone), gate, clock, recorded.Sinks());
    for (int look = 0; look < 3; ++look) clock.now = watch.Step();
    EXPECT_EQ(recorded.faults.size(), 1u) << Joined(recorded.faults);
    EXPECT_TRUE(recorded.journal.empty()) << Joined(recorded.journal);

    phone.SetReply(PhoneReply::Ok);
    clock.now = watch.Step();
    EXPECT_EQ(recorded.faults.size(), 1u) << Joined(recorded.faults);
    ASSERT_EQ(recorded.journal.size(), 1u);
    EXPECT_EQ(recorded.journal[0], "Modem " + phone.SlavePath() +
                                       " ist wieder bereit: eingebucht (Telekom.de), -73 dBm.");
    // The outputs let go of the open fault of that device.
    EXPECT_EQ(recorded.cleared,
              std::vector<std::string>{phone.SlavePath() + ": " + recorded.journal[0]});
    ASSERT_EQ(recorded.state.size(), 1u);
    EXPECT_TRUE(recorded.state[0].registered);
    EXPECT_EQ(recorded.state[0].operatorName, "Telekom.de");
    EXPECT_EQ(recorded.state[0].signalDbm, -73);
    EXPECT_EQ(ModemStatusLine(recorded.state)
                  .rfind("Modem: eingebucht (Telekom.de), -73 dBm, geprüft ", 0),
              0u);
}

// The PIN of the settings is entered as a run enters it; a SIM that takes it is ready.
TEST(ModemWatchTest, ASimThatTakesThePinOfTheSettingsIsReady) {
    test::ScratchDirectory dir;
    dir.Write("sim.pin", "4711\n");
    ::chmod(dir.Path("sim.pin").c_str(), 0600);
    FakePhone phone({.simPin = "4711"});
    ModemGate gate;
    ManualClock clock;
    Recorded recorded;
    ModemWatchOptions options = Options(phone);
    options.simPinFile = dir.Path("sim.pin");
    options.stateDirectory = dir.Path();
    ModemWatch watch(options, gate, clock, recorded.Sinks());
    watch.Step();
    EXPECT_TRUE(recorded.faults.empty()) << Joined(recorded.faults);
    EXPECT_NE(phone.Received().find("AT+CPIN=\"4711\""), std::string::npos);
}

int PinEntries(const FakePhone& phone) { return phone.ReceivedCount("AT+CPIN=\""); }

// A watch that only sends the day's SMS, at 10:00.
ModemWatchOptions SelfSmsOptions(const FakePhone& phone) {
    ModemWatchOptions options = Options(phone);
    options.settings.checkMinutes = 0;
    options.settings.selfNumber = "+491701234567";
    options.settings.selfSmsTime = "10:00";
    return options;
}

std::string WritePin(const test::ScratchDirectory& dir, const std::string& pin) {
    std::filesystem::remove(dir.Path("sim.pin"));
    dir.Write("sim.pin", pin + "\n");
    ::chmod(dir.Path("sim.pin").c_str(), 0600);
    return dir.Path("sim.pin");
}

// The data directory as the marker finds it.
enum class MarkerPlace { Writable, Planted, FullDisk };

struct PinCase {
    const char* name;
    const char* pin;  // in the PIN file; the SIM waits for 4711
    MarkerPlace marker;
    bool spare;               // the user's state directory takes the marker
    int entries;              // PINs entered over three looks
    const char* simFault;     // part of the modem's fault
    const char* markerFault;  // part of the marker's own fault; null: none
};

// However often the watch looks, one version of the PIN file is entered once: refused, the
// SIM keeps its remaining tries; without any marker it is not entered at all. A corrected file
// is entered once more.
TEST(ModemWatchTest, EntersThePinOncePerVersionOfThePinFile) {
    const PinCase cases[] = {
        {"taken", "4711", MarkerPlace::Writable, false, 1, nullptr, nullptr},
        {"refused", "1234", MarkerPlace::Writable, false, 1, "hat die PIN abgelehnt (aus ",
         nullptr},
        {"refused, something planted at the marker's name", "1234", MarkerPlace::Planted, true, 1,
         "hat die PIN abgelehnt (aus ",
         "kann nicht geschrieben werden (ist ein Verzeichnis); die PIN wird nicht erneut "
         "eingegeben, bis die PIN-Datei "},
        {"refused, a full disk", "1234", MarkerPlace::FullDisk, true, 1,
         "hat die PIN abgelehnt (aus ",
         "kann nicht geschrieben werden (kein Platz mehr auf dem Datenträger); die PIN wird "
         "nicht erneut eingegeben, bis die PIN-Datei "},
        {"no marker anywhere", "1234", MarkerPlace::Planted, false, 0,
         "nicht geschrieben werden kann", "ohne ihn wird die PIN nicht eingegeben"},
    };
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDirectory dir;
        test::ScratchDirectory spare;
        const std::string pinFile = WritePin(dir, c.pin);
        std::string data = dir.Path();
        std::unique_ptr<test::SmallDisk> full;
        if (c.marker == MarkerPlace::Planted) {
            std::filesystem::create_directory(dir.Path(kSimPinRejectedFileName));
        } else if (c.marker == MarkerPlace::FullDisk) {
            if (::geteuid() != 0) {
                std::printf("skipped \"%s\": mounting a small disk needs root\n", c.name);
                continue;
            }
            data = dir.Path("data");
            full = std::make_unique<test::SmallDisk>(data, "size=8k,mode=0750");
            ASSERT_TRUE(full->Mounted()) << std::strerror(errno);
            full->Fill();
        }
        FakePhone phone({.simPin = "4711"});
        ModemGate gate;
        ManualClock clock;
        Recorded recorded;
        ModemWatchOptions options = Options(phone);
        options.simPinFile = pinFile;
        options.stateDirectory = data;
        options.spareStateDirectory = c.spare ? spare.Path() : "";
        ModemWatch watch(options, gate, clock, recorded.Sinks());
        for (int look = 0; look < 3; ++look) clock.now = watch.Step();

        EXPECT_EQ(PinEntries(phone), c.entries);
        const std::string faults = Joined(recorded.faults);
        if (c.simFault == nullptr) {
            EXPECT_TRUE(recorded.faults.empty()) << faults;
            continue;
        }
        // One fault of the modem, one of the marker where it failed; none repeated.
        ASSERT_EQ(recorded.faults.size(), c.markerFault == nullptr ? 1u : 2u) << faults;
        const std::string modemFault = recorded.faults.back();
        EXPECT_EQ(modemFault.rfind(phone.SlavePath() + ": ", 0), 0u) << modemFault;
        EXPECT_NE(modemFault.find(c.simFault), std::string::npos) << modemFault;
        if (c.entries > 0) {
            EXPECT_NE(modemFault.find(pinFile), std::string::npos) << modemFault;
            EXPECT_NE(modemFault.find("nur noch wenige Versuche"), std::string::npos) << modemFault;
        }
        if (c.markerFault != nullptr) {
            EXPECT_EQ(recorded.faults[0].rfind(data + "/" + kSimPinRejectedFileName + ": ", 0), 0u)
                << faults;
            EXPECT_NE(recorded.faults[0].find(c.markerFault), std::string::npos) << faults;
        }
        EXPECT_EQ(faults.find("1234"), std::string::npos) << faults;

        // A second watch of this process finds the record too.
        if (c.entries > 0) {
            ModemWatch again(options, gate, clock, recorded.Sinks());
            clock.now = again.Step();
            EXPECT_EQ(PinEntries(phone), c.entries);
        }

        // The operator corrects the file: entered once more, taken, the fault is gone.
        WritePin(dir, "4711");
        for (int look = 0; look < 2; ++look) clock.now = watch.Step();
        EXPECT_EQ(PinEntries(phone), c.entries + (c.entries > 0 || c.spare ? 1 : 0));
        if (c.entries > 0) {
            ASSERT_FALSE(recorded.journal.empty());
            EXPECT_NE(recorded.journal.back().find("ist wieder bereit"), std::string::npos)
                << Joined(recorded.journal);
        }
    }
}

std::vector<Recipient> Members(int count) {
    std::vector<Recipient> members;
    for (int i = 1; i <= count; ++i) {
        members.push_back(
            {"0170" + std::to_string(1000 + i), "Mitglied " + std::to_string(i), false});
    }
    return members;
}

// A run that starts while the watch is asking the modem: the watch lets go at once, the run
// finds the port free and sends every SMS, and the look cut short is no fault.
TEST(ModemWatchTest, GivesWayToARunThatStartsDuringALook) {
    FakePhone phone({.trickleDelay = 30ms});
    ModemGate gate;
    ManualClock clock;
    Recorded recorded;
    ModemWatch watch(Options(phone), gate, clock, recorded.Sinks());
    std::atomic<int> looked{-1};
    std::thread look([&] { looked = watch.Look() ? 1 : 0; });
    ASSERT_TRUE(
        test::WaitUntil([&] { return phone.Received().find("AT+CPIN?") != std::string::npos; }));

    gate.RunComing();
    ASSERT_TRUE(gate.AwaitPortsFree(10s));
    phone.SetTrickleDelay(0ms);
    std::mutex mutex;
    std::vector<std::string> runFaults;
    ModemPoolOptions poolOptions;
    poolOptions.port = 1;
    poolOptions.devices = {phone.SlavePath()};
    poolOptions.timeoutMs = 1000;
    poolOptions.waitMs = 400;
    poolOptions.limitMs = 60000;
    ModemPool pool(poolOptions, SystemSenderClock(),
                   {[](const std::string&) {}, [](const std::string&) {},
                    [&](const std::string& sentence) {
                        std::lock_guard lock(mutex);
                        runFaults.push_back(sentence);
                    }});
    // Meanwhile the watch starts no look of its own.
    EXPECT_FALSE(watch.Look());
    const PoolResult result = pool.Send("ALARMIERUNG", Members(3));
    gate.RunEnded();
    look.join();

    EXPECT_EQ(result.confirmed, 3);
    EXPECT_EQ(phone.Pdus().size(), 3u);
    EXPECT_TRUE(runFaults.empty()) << Joined(runFaults);
    EXPECT_EQ(looked, 0) << "the look was cut short";
    EXPECT_TRUE(recorded.faults.empty()) << Joined(recorded.faults);
    // After the run the watch looks again, to the end.
    EXPECT_TRUE(watch.Look());
    EXPECT_TRUE(recorded.faults.empty()) << Joined(recorded.faults);
}

struct GiveWayCase {
    const char* name;
    bool selfSms;             // the day's SMS is under way, else a look
    const char* lateCommand;  // the modem answers it 4 s late
    const char* alarmAfter;   // the alarm comes once the phone received this
    bool submitted;           // the watch's SMS went out and was confirmed before it gave way
    bool abortable;           // the modem aborts the late command on the next byte it receives
};

// An alarm in the middle of an exchange whose answer comes 4 s late: the watch lets go within
// what it promises, a submission it started is finished first (or cancelled at the prompt), a
// question the modem can abort is aborted by the watch before it lets go, and the modem is left
// at no prompt: the next owner's AT is answered.
TEST(ModemWatchTest, GivesWayMidExchangeWithinItsPromise) {
    const GiveWayCase cases[] = {
        {"a question answered late", false, "AT+CSQ", "AT+CSQ", false, false},
        {"a question aborted", false, "AT+CSQ", "AT+CSQ", false, true},
        {"the PDU is out", true, nullptr, "\x1A", true, false},
        {"the prompt comes late", true, "AT+CMGS", "AT+CMGS=", false, false},
    };
    for (const GiveWayCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePhoneOptions phoneOptions{.networkDelay = 1s, .ownNumber = "+491701234567"};
        if (c.lateCommand != nullptr) {
            phoneOptions.lateHoldsInput = !c.abortable;
            phoneOptions.lateCommand = c.lateCommand;
            phoneOptions.lateBy = 4s;
        }
        FakePhone phone(phoneOptions);
        ModemGate gate;
        ManualClock clock;
        Recorded recorded;
        ModemWatchOptions options = c.selfSms ? SelfSmsOptions(phone) : Options(phone);
        options.replyTimeoutMs = 5000;
        if (c.selfSms) clock.now = LocalToday(10, 0);
        ModemWatch watch(options, gate, clock, recorded.Sinks());
        std::thread busy([&] {
            if (c.selfSms) {
                watch.Step();
            } else {
                watch.Look();
            }
        });
        ASSERT_TRUE(test::WaitUntil(
            [&] { return phone.Received().find(c.alarmAfter) != std::string::npos; }));
        const auto alarm = std::chrono::steady_clock::now();
        gate.RunComing();
        const bool free = gate.AwaitPortsFree(ModemGate::kGiveWayLimit);
        const auto gaveWay = std::chrono::steady_clock::now() - alarm;
        busy.join();
        EXPECT_TRUE(free) << "not let go within " << ModemGate::kGiveWayLimit.count() << " ms";
        std::printf("[ figure ] %s: ports free %lld ms after the alarm\n", c.name,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(gaveWay).count()));
        // Aborted while the watch still had the port, or left for the next owner to wait out.
        EXPECT_EQ(phone.AbortedCommands(), c.abortable ? 1 : 0);

        // The next owner, as a run finds the modem once the late answer is through.
        SenderClock& real = SystemSenderClock();
        ModemPort next(real);
        next.OpenDevice(phone.SlavePath(), 1);
        ASSERT_TRUE(test::WaitUntil(
            [&] { return next.Exchange("AT\r", 1000).find("OK") != std::string::npos; }, 10s))
            << "the modem is left at a prompt";
        next.ClosePort();
        gate.RunEnded();

        EXPECT_TRUE(recorded.faults.empty()) << Joined(recorded.faults);
        if (c.selfSms) {
            const std::string received = phone.Received();
            const std::size_t command = received.find("AT+CMGS=");
            ASSERT_NE(command, std::string::npos);
            // Cancelled at the prompt by Escape, or finished: never both, never neither.
            EXPECT_EQ(received.find('\x1B', command) != std::string::npos, !c.submitted);
            EXPECT_EQ(phone.Pdus().size(), c.submitted ? 1u : 0u);
            // A confirmed SMS is waited for, not sent again; a cancelled one is tried again.
            clock.now += 1min;
            watch.Step();
            EXPECT_EQ(phone.Pdus().size(), 1u);
            EXPECT_TRUE(recorded.faults.empty()) << Joined(recorded.faults);
        }
    }
}

struct SelfSmsCase {
    const char* name;
    bool delivered;
    std::chrono::seconds lookAfter;  // after the SMS was sent
    const char* journal;             // part of the one journal line; null: none
    bool fault;
};

TEST(ModemWatchTest, SendsTheDaysSmsToTheOwnNumberAndWaitsForIt) {
    const SelfSmsCase cases[] = {
        {"comes back", true, 12s, "kam nach 12 s an", false},
        {"lost, still within 5 minutes", false, 4min, nullptr, false},
        {"lost", false, 5min, nullptr, true},
    };
    for (const SelfSmsCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePhone phone({.ownNumber = "+491701234567", .deliverOwn = c.delivered});
        ModemGate gate;
        ManualClock clock;
        Recorded recorded;
        ModemWatchOptions options = Options(phone);
        options.settings.checkMinutes = 0;
        options.settings.selfNumber = "+491701234567";
        options.settings.selfSmsTime = "10:00";
        ModemWatch watch(options, gate, clock, recorded.Sinks());

        clock.now = LocalToday(9, 59);
        watch.Step();
        EXPECT_TRUE(phone.Pdus().empty()) << "not before its time";
        const SystemTime sent = LocalToday(10, 0) + 20s;
        clock.now = sent;
        watch.Step();
        ASSERT_EQ(phone.Pdus().size(), 1u);
        clock.now = sent + c.lookAfter;
        watch.Step();

        if (c.journal == nullptr) {
            EXPECT_TRUE(recorded.journal.empty()) << Joined(recorded.journal);
        } else {
            ASSERT_EQ(recorded.journal.size(), 1u);
            EXPECT_NE(recorded.journal[0].find(c.journal), std::string::npos)
                << recorded.journal[0];
            ASSERT_FALSE(recorded.state.empty());
            EXPECT_EQ(recorded.state[0].roundTrip, std::chrono::milliseconds(c.lookAfter));
            EXPECT_EQ(phone.StoredMessages(), 0) << "read and deleted";
        }
        if (c.fault) {
            ASSERT_EQ(recorded.faults.size(), 1u) << Joined(recorded.faults);
            EXPECT_EQ(recorded.faults[0],
                      "Modem " + phone.SlavePath() + ": " + kSelfSmsMissingSentence);
        } else {
            EXPECT_TRUE(recorded.faults.empty()) << Joined(recorded.faults);
        }
        // Once a day.
        clock.now = LocalToday(10, 30);
        watch.Step();
        EXPECT_EQ(phone.Pdus().size(), 1u);
    }
}

// A day whose SMS did not go out is a fault until the SMS of a later day comes back; the
// all-clear names the subject the fault named.
TEST(ModemWatchTest, TheSelfSmsFaultClearsWhenALaterOneComesBack) {
    FakePhone phone({.ownNumber = "+491701234567", .refuseSubmissions = 1});
    ModemGate gate;
    ManualClock clock;
    Recorded recorded;
    ModemWatch watch(SelfSmsOptions(phone), gate, clock, recorded.Sinks());
    clock.now = LocalToday(10, 0);
    watch.Step();
    ASSERT_EQ(recorded.faults.size(), 1u) << Joined(recorded.journal);
    EXPECT_EQ(recorded.faults[0], "Modem " + phone.SlavePath() + ": " + kSelfSmsMissingSentence);
    EXPECT_TRUE(recorded.cleared.empty()) << Joined(recorded.cleared);

    std::time_t today = std::chrono::system_clock::to_time_t(LocalToday(10, 0));
    std::tm tomorrow{};
    localtime_r(&today, &tomorrow);
    ++tomorrow.tm_mday;
    tomorrow.tm_isdst = -1;
    clock.now = std::chrono::system_clock::from_time_t(std::mktime(&tomorrow));
    watch.Step();
    ASSERT_EQ(phone.Pdus().size(), 2u);
    clock.now += 12s;
    watch.Step();
    ASSERT_EQ(recorded.cleared.size(), 1u) << Joined(recorded.journal);
    EXPECT_EQ(recorded.cleared[0].rfind("Modem " + phone.SlavePath() + ": Wieder angekommen: ", 0),
              0u)
        << recorded.cleared[0];
    EXPECT_EQ(recorded.faults.size(), 1u) << Joined(recorded.faults);
}

// A watch that has just sent the day's SMS at 10:00, through a phone of its own.
struct SentSelfSms {
    explicit SentSelfSms(FakePhoneOptions phoneOptions)
        : phone(phoneOptions), watch(SelfSmsOptions(phone), gate, clock, recorded.Sinks()) {
        clock.now = sent;
        watch.Step();
    }
    FakePhone phone;
    ModemGate gate;
    ManualClock clock;
    Recorded recorded;
    ModemWatch watch;
    const SystemTime sent = LocalToday(10, 0);
};

struct SelfSmsSenderCase {
    const char* name;
    const char* arrivesFrom;  // the sender the network shows
    const char* journal;      // part of the one journal line
    bool fault;               // "kam nicht an" at the limit
};

// The SMS that comes back counts only from the own number and with the nonce it went out with.
TEST(ModemWatchTest, TakesTheSelfSmsOnlyFromTheOwnNumber) {
    const SelfSmsSenderCase cases[] = {
        {"the own number, nationally written", "01701234567", "kam nach 300 s an", false},
        {"another number", "+491519876543", "nicht gezählt", true},
    };
    for (const SelfSmsSenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        SentSelfSms rig({.ownNumber = "+491701234567", .ownArrivesFrom = c.arrivesFrom});
        ASSERT_EQ(rig.phone.Pdus().size(), 1u);
        rig.clock.now = rig.sent + 5min;
        rig.watch.Step();
        ASSERT_FALSE(rig.recorded.journal.empty());
        EXPECT_NE(rig.recorded.journal.front().find(c.journal), std::string::npos)
            << Joined(rig.recorded.journal);
        EXPECT_EQ(rig.recorded.faults.size(), c.fault ? 1u : 0u) << Joined(rig.recorded.faults);
    }

    // The text carries a nonce: two SMS sent at the same moment differ.
    FakePhone phone({.ownNumber = "+491701234567"});
    ModemGate gate;
    ManualClock clock;
    clock.now = LocalToday(10, 0);
    for (int watches = 0; watches < 2; ++watches) {
        Recorded recorded;
        ModemWatch watch(SelfSmsOptions(phone), gate, clock, recorded.Sinks());
        watch.Step();
    }
    ASSERT_EQ(phone.Pdus().size(), 2u);
    EXPECT_NE(phone.Pdus()[0], phone.Pdus()[1]);
}

struct LongRunCase {
    const char* name;
    bool delivered;
    bool fault;
};

// A run that holds the ports past the five minutes ends neither the wait nor raises "kam nicht
// an": the stores are looked through once it ended, and only then is the SMS judged.
TEST(ModemWatchTest, ARunLongerThanTheArrivalLimitEndsNotTheWait) {
    const LongRunCase cases[] = {{"comes back", true, false}, {"lost", false, true}};
    for (const LongRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        SentSelfSms rig({.ownNumber = "+491701234567", .deliverOwn = c.delivered});
        ASSERT_EQ(rig.phone.Pdus().size(), 1u);

        rig.gate.RunComing();
        for (const auto at : {1min, 4min, 6min, 8min}) {
            rig.clock.now = rig.sent + at;
            rig.watch.Step();
        }
        EXPECT_TRUE(rig.recorded.faults.empty()) << Joined(rig.recorded.faults);
        EXPECT_TRUE(rig.recorded.journal.empty()) << Joined(rig.recorded.journal);
        rig.gate.RunEnded();

        rig.clock.now = rig.sent + 8min + 10s;
        rig.watch.Step();
        EXPECT_EQ(rig.recorded.faults.size(), c.fault ? 1u : 0u) << Joined(rig.recorded.faults);
        EXPECT_EQ(rig.recorded.journal.size(), c.fault ? 0u : 1u) << Joined(rig.recorded.journal);
    }
}

// A reload names other modems: the running watch asks them at once, and the old ones leave the
// status instead of being called ready.
TEST(ModemWatchTest, FollowsAChangeOfTheModems) {
    FakePhone first;
    FakePhone second({.operatorName = "Vodafone.de"});
    ModemGate gate;
    Recorded recorded;
    ModemWatchOptions options = Options(first);
    options.settings.checkMinutes = 15;
    ModemWatch watch(options, gate, SystemModemWatchClock(), recorded.Sinks());
    watch.Start();
    const auto shown = [&](const std::vector<std::string>& devices) {
        std::lock_guard lock(recorded.mutex);
        std::vector<std::string> seen;
        for (const ModemStatus& modem : recorded.state) seen.push_back(modem.device);
        return seen == devices;
    };
    ASSERT_TRUE(test::WaitUntil([&] { return shown({first.SlavePath()}); }));
    watch.SetDevices([path = second.SlavePath()] { return std::vector<std::string>{path}; });
    ASSERT_TRUE(test::WaitUntil([&] { return shown({second.SlavePath()}); }))
        << "the next look is 15 minutes away";
    watch.Stop();
    std::lock_guard lock(recorded.mutex);
    EXPECT_EQ(recorded.state[0].operatorName, "Vodafone.de");
}

TEST(ModemWatchTest, RunsOnAThreadOfItsOwnUntilStopped) {
    FakePhone phone;
    ModemGate gate;
    Recorded recorded;
    ModemWatch watch(Options(phone), gate, SystemModemWatchClock(), recorded.Sinks());
    watch.Start();
    ASSERT_TRUE(test::WaitUntil([&] {
        std::lock_guard lock(recorded.mutex);
        return !recorded.state.empty();
    }));
    watch.Stop();
    EXPECT_TRUE(recorded.faults.empty()) << Joined(recorded.faults);
    EXPECT_TRUE(gate.TryLook()) << "the gate is free again";
}

// A standby whose primary has sent: no run of ours follows its alarm.
class StandbyOutputs final : public AlarmOutputs {
public:
    explicit StandbyOutputs(bool send) : mSend(send) {}
    void AlarmRaised(int, const std::string&, std::chrono::system_clock::time_point) override {}
    bool SenderWanted(int, const std::string&) override { return mSend; }
    void SenderEnded(int, const std::string&, const SenderRun&, const std::string&) override {}
    void CaptureState(bool) override {}
    void Fault(const std::string&, const std::string&, const std::string&) override {}

private:
    bool mSend;
};

// From the alarm on, the ports are the run's, until it ended or turned out not to be ours.
TEST(ModemWatchTest, AnAlarmKeepsTheWatchAwayUntilItsRunEnded) {
    for (const bool send : {true, false}) {
        SCOPED_TRACE(send ? "sends" : "a standby that does not send");
        auto gate = std::make_shared<ModemGate>();
        GatedOutputs outputs(std::make_shared<StandbyOutputs>(send), gate);
        outputs.AlarmRaised(1, "Nord", std::chrono::system_clock::now());
        outputs.AlarmRaised(2, "Süd", std::chrono::system_clock::now());
        EXPECT_FALSE(gate->TryLook());
        EXPECT_EQ(outputs.SenderWanted(1, "Nord"), send);
        EXPECT_EQ(outputs.SenderWanted(2, "Süd"), send);
        if (send) {
            EXPECT_FALSE(gate->TryLook()) << "the runs are still on";
            outputs.SenderEnded(1, "Nord", SenderRun{}, "");
            EXPECT_FALSE(gate->TryLook()) << "one run is still on";
            outputs.SenderEnded(2, "Süd", SenderRun{}, "");
        }
        EXPECT_TRUE(gate->TryLook());
        gate->LookEnded();
    }
}

struct SettingsCase {
    const char* toml;
    const char* error;  // part of the refusal; null: taken
    ModemWatchSettings expected;
};

// What write-config and the monitor take for the watch, and what they refuse.
TEST(ModemWatchTest, TakesItsSettingsAndRefusesTypos) {
    const SettingsCase cases[] = {
        {"", nullptr, {}},
        {"modem_check_minutes = 0\nmodem_min_dbm = -95\nself_number = \"+491701234567\"\n"
         "self_sms_time = 07:30:00",
         nullptr,
         {0, -95, "+491701234567", "07:30"}},
        {"self_sms_time = \"06:05\"", nullptr, {15, -105, "", "06:05"}},
        {"modem_check_minutes = -1",
         "'modem_check_minutes' muss eine ganze Zahl von 0 bis 1440",
         {}},
        {"modem_min_dbm = \"-100\"", "'modem_min_dbm' muss eine ganze Zahl von -113 bis -51", {}},
        {"self_number = \"0170 1234567\"", "'self_number' muss eine Rufnummer", {}},
        {"self_sms_time = \"25:00\"", "'self_sms_time' muss eine Uhrzeit auf die Minute", {}},
        {"self_sms_time = 10:00:30", "'self_sms_time' muss eine Uhrzeit auf die Minute", {}},
        {"self_sms_time = 1000", "'self_sms_time' muss eine Uhrzeit auf die Minute", {}},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.toml);
        SystemSettings settings;
        std::string error;
        const bool taken = ParseSystemSettings(std::string("[system]\n") + c.toml + "\n", "t.toml",
                                               settings, error);
        if (c.error != nullptr) {
            EXPECT_FALSE(taken);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(taken) << error;
        EXPECT_EQ(settings.modemWatch, c.expected);
        SystemSettings again;
        ASSERT_TRUE(ParseSystemSettings(FormatSystemSettings(settings), "t.toml", again, error))
            << error;
        EXPECT_EQ(again.modemWatch, c.expected);
    }
}

}  // namespace
}  // namespace pagora
