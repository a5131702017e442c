// A SIM with a PIN: the PIN file's rules, and the run entering the PIN through the fake phone on
// a real pseudo-terminal: once, before the first probe, never logged, never after a rejection or
// when the SIM asks for its PUK.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/Scrambler.h"
#include "common/SenderProcess.h"
#include "modem/SimUnlock.h"
#include "sender/dispatch/DispatchRun.h"
#include "tests/support/ComDevice.h"
#include "tests/support/FakePhone.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

using test::FakePhone;
using test::FakePhoneOptions;
using test::ScratchDirectory;

std::string WriteFile(const ScratchDirectory& dir, const std::string& name,
                      const std::string& content, mode_t mode) {
    const std::string path = dir.Path(name);
    std::filesystem::remove(path);
    std::ofstream(path) << content;
    ::chmod(path.c_str(), mode);
    return path;
}

struct PinFileCase {
    const char* content;
    mode_t mode;
    const char* pin;  // nullptr: refused
    const char* problemPart;
};

TEST(SimPinFileTest, OnlyAPrivateFileWithFourToEightDigitsGivesAPin) {
    const PinFileCase cases[] = {
        {"4711\n", 0600, "4711", nullptr},
        {"  12345678 \r\n", 0640, "12345678", nullptr},
        {"4711", 0400, "4711", nullptr},
        {"4711\n", 0644, nullptr, "0644"},
        {"4711\n", 0660, nullptr, "0660"},
        {"4711\n", 0604, nullptr, "0604"},
        {"4711\n", 0700, nullptr, "0700"},
        {"471\n", 0600, nullptr, "4 bis 8 Ziffern"},
        {"123456789\n", 0600, nullptr, "4 bis 8 Ziffern"},
        {"47a1\n", 0600, nullptr, "4 bis 8 Ziffern"},
        {"4711 0815\n", 0600, nullptr, "4 bis 8 Ziffern"},
        {"\"4711\"\n", 0600, nullptr, "4 bis 8 Ziffern"},
        {"", 0600, nullptr, "4 bis 8 Ziffern"},
    };
    ScratchDirectory dir;
    for (const PinFileCase& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " mode " + std::to_string(c.mode));
        const std::string path = WriteFile(dir, "pin", c.content, c.mode);
        std::string problem;
        const std::optional<std::string> pin = ReadSimPinFile(path, problem);
        if (c.pin != nullptr) {
            ASSERT_TRUE(pin.has_value()) << problem;
            EXPECT_EQ(*pin, c.pin);
        } else {
            EXPECT_FALSE(pin.has_value());
            EXPECT_NE(problem.find(c.problemPart), std::string::npos) << problem;
            EXPECT_NE(problem.find(path), std::string::npos) << problem;
            EXPECT_EQ(problem.find("4711"), std::string::npos) << problem;
        }
    }
    std::string problem;
    EXPECT_FALSE(ReadSimPinFile(dir.Path("missing"), problem).has_value());
    EXPECT_NE(problem.find("kann nicht gelesen werden"), std::string::npos) << problem;
    EXPECT_FALSE(ReadSimPinFile(dir.Path(), problem).has_value());
}

TEST(SimPinFileTest, SimStatesOfCpinAnswers) {
    EXPECT_EQ(ParseSimState("AT+CPIN?\r\r\n+CPIN: READY\r\n\r\nOK\r\n"), SimState::Ready);
    EXPECT_EQ(ParseSimState("\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"), SimState::WantsPin);
    EXPECT_EQ(ParseSimState("\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n"), SimState::WantsPuk);
    EXPECT_EQ(ParseSimState("\r\n+CPIN: SIM PIN2\r\n\r\nOK\r\n"), SimState::Other);
    EXPECT_EQ(ParseSimState("\r\n+CME ERROR: 10\r\n"), SimState::Other);
    EXPECT_EQ(ParseSimState(""), SimState::NoAnswer);
}

// A run of one loop with two recipients, short waits, through the fake phone.
struct SimRun {
    explicit SimRun(FakePhoneOptions options) : phone(options), device(phone.SlavePath()) {
        plan.waitMs = 300;  // time enough for the phone to confirm each SMS
        plan.timeoutMs = 1000;
        plan.comPort = 1;
        plan.loops.push_back({"Schleife 1", {"Zug"}});
        PlanGroup group;
        group.name = "Zug";
        for (int id = 1; id <= 2; ++id) {
            PlanPerson person;
            person.personId = id;
            person.useNumber1 = true;
            person.number1 = "0171555000" + std::to_string(id);
            person.namePart1 = "Person";
            person.namePart2 = std::to_string(id);
            group.persons.push_back(person);
        }
        plan.groups.push_back(group);
    }

    // Runs once; returns every pane line of the run, one per line. A SIM that still wants its
    // PIN or PUK sends nothing: the run ends with not all confirmed.
    std::string Run(const std::string& pinFile, int expectedCode = kSenderAllConfirmed) {
        DispatchContext context;
        context.plan = &plan;
        context.loopArgument = Scrambled("Schleife 1");
        context.directory = dir.Path();
        context.simPinFile = pinFile;
        std::string pane;
        context.pane = [&pane](const std::string& line) { pane += line + "\n"; };
        const int code = DispatchRun(context);
        EXPECT_EQ(code, expectedCode) << pane;
        return pane;
    }

    // Every run log in the directory, concatenated.
    std::string RunLogs() const {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            if (entry.path().extension() == ".log") all += dir.Read(entry.path().filename());
        }
        return all;
    }

    int PinEntries() const { return phone.ReceivedCount("AT+CPIN=\""); }

    ScratchDirectory dir;
    FakePhone phone;
    test::ComDevice device;
    AlarmPlan plan;
};

// Index of the first probe ("AT" alone on its line) among the received bytes.
std::size_t FirstProbe(const std::string& received) {
    for (std::size_t at = received.find("AT\r"); at != std::string::npos;
         at = received.find("AT\r", at + 1)) {
        if (at == 0 || received[at - 1] == '\r') return at;
    }
    return std::string::npos;
}

TEST(SimPinRunTest, ThePinIsEnteredOnceBeforeTheFirstProbeAndNeverLogged) {
    FakePhoneOptions options;
    options.simPin = "4711";
    options.echo = true;  // the echo carries the PIN back: it must not reach the log either
    SimRun run(options);
    const std::string pinFile = WriteFile(run.dir, "sim.pin", "4711\n", 0600);

    const std::string pane = run.Run(pinFile);

    EXPECT_EQ(run.PinEntries(), 1);
    const std::string received = run.phone.Received();
    EXPECT_LT(received.find("AT+CPIN=\"4711\"\r"), FirstProbe(received));
    EXPECT_EQ(run.phone.Pdus().size(), 2u);
    EXPECT_NE(pane.find("SIM-PIN eingegeben, SIM-Karte bereit"), std::string::npos) << pane;
    const std::string logs = run.RunLogs();
    EXPECT_NE(logs.find("SIM-PIN eingegeben"), std::string::npos) << logs;
    EXPECT_EQ(pane.find("4711"), std::string::npos) << pane;
    EXPECT_EQ(logs.find("4711"), std::string::npos) << logs;

    // The SIM is ready now: the next run asks and enters nothing.
    run.Run(pinFile);
    EXPECT_EQ(run.PinEntries(), 1);
}

TEST(SimPinRunTest, ARejectedPinIsNotEnteredAgainUntilTheFileChanges) {
    FakePhoneOptions options;
    options.simPin = "4711";
    SimRun run(options);
    const std::string pinFile = WriteFile(run.dir, "sim.pin", "1234\n", 0600);

    const std::string first = run.Run(pinFile, kSenderNotAllConfirmed);
    EXPECT_EQ(run.PinEntries(), 1);
    EXPECT_NE(first.find("hat die PIN abgelehnt"), std::string::npos) << first;
    EXPECT_EQ(first.find("1234"), std::string::npos) << first;

    const std::string second = run.Run(pinFile, kSenderNotAllConfirmed);
    EXPECT_EQ(run.PinEntries(), 1);
    EXPECT_NE(second.find("schon abgelehnt"), std::string::npos) << second;

    // The operator corrects the file: one more try, and it works.
    WriteFile(run.dir, "sim.pin", "4711\n", 0600);
    const std::string third = run.Run(pinFile);
    EXPECT_EQ(run.PinEntries(), 2);
    EXPECT_NE(third.find("SIM-PIN eingegeben"), std::string::npos) << third;
    EXPECT_FALSE(run.dir.Exists(kSimPinRejectedFileName));
    EXPECT_EQ(run.RunLogs().find("4711"), std::string::npos);
}

TEST(SimPinRunTest, NoPinIsEnteredWhenTheSimWantsItsPukOrTheFileIsOpen) {
    {
        FakePhoneOptions options;
        options.simPin = "4711";
        options.simWantsPuk = true;
        SimRun run(options);
        const std::string pane =
            run.Run(WriteFile(run.dir, "sim.pin", "4711\n", 0600), kSenderNotAllConfirmed);
        EXPECT_EQ(run.PinEntries(), 0);
        EXPECT_NE(pane.find("verlangt die PUK"), std::string::npos) << pane;
    }
    {
        FakePhoneOptions options;
        options.simPin = "4711";
        SimRun run(options);
        const std::string pane =
            run.Run(WriteFile(run.dir, "sim.pin", "4711\n", 0644), kSenderNotAllConfirmed);
        EXPECT_EQ(run.PinEntries(), 0);
        EXPECT_NE(pane.find("0644"), std::string::npos) << pane;
        EXPECT_EQ(pane.find("4711"), std::string::npos) << pane;
    }
}

}  // namespace
}  // namespace pagora
