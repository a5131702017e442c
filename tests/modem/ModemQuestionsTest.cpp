// The modem questions of pagora-admin check and the modem watch, and the modem's store of
// received messages, against the fake phone on a real pseudo-terminal.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/Cp1252.h"
#include "modem/DeliverPdu.h"
#include "modem/ModemPort.h"
#include "modem/ModemQuestions.h"
#include "modem/SmsInbox.h"
#include "modem/SmsMessage.h"
#include "tests/support/FakePhone.h"

namespace pagora {
namespace {

using test::FakePhone;
using test::FakePhoneOptions;
using test::PhoneReply;

// The tests that need a modem build a FakePhone from options, open a ModemPort on its SlavePath
// and put the questions through that port, so the phone has to exist before the port opens. They
// then compare the parsed answers with what the options set, and some also look at the bytes the
// phone received. The remaining tests hand answer text straight to the parsing functions or to
// MessageListReader, without a phone.
constexpr std::uint32_t kTimeoutMs = 1000;

struct AnswerCase {
    const char* name;
    // Edits the default options, so a row names only what differs from the phone of the "ready"
    // row.
    std::function<void(FakePhoneOptions&)> change;
    bool answered;
    const char* sim;  // the state after +CPIN:
    std::optional<int> registration;
    // Twice the signal quality minus 113: quality 3 gives -107 dBm.
    std::optional<int> dbm;
    const char* op;
    const char* centre;
};

TEST(ModemQuestionsTest, ReadsWhatEachModemAnswers) {
    const AnswerCase cases[] = {
        {"ready", [](FakePhoneOptions&) {}, true, "READY", 1, -73, "Telekom.de", "+491710760000"},
        {"roaming, weak", [](FakePhoneOptions& o) { o.registration = 5, o.signalQuality = 3; },
         true, "READY", 5, -107, "Telekom.de", "+491710760000"},
        {"wants PIN", [](FakePhoneOptions& o) { o.simPin = "4711"; }, true, "SIM PIN", 1, -73,
         "Telekom.de", "+491710760000"},
        {"not registered, no operator, no centre",
         [](FakePhoneOptions& o) {
             // Quality 99 means unknown in +CSQ. It must give no value, as the formula would turn
             // it into +85 dBm.
             o.registration = 2, o.operatorName = "", o.serviceCentre = "", o.signalQuality = 99;
         },
         true, "READY", 2, std::nullopt, "", ""},
        {"silent", [](FakePhoneOptions& o) { o.reply = PhoneReply::Silent; }, false, "",
         std::nullopt, std::nullopt, "", ""},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePhoneOptions options;
        c.change(options);
        // A new phone for each row, so that no state carries over to the next.
        FakePhone phone(options);
        ModemPort port;
        port.OpenDevice(phone.SlavePath(), 1);
        const ModemAnswers answers = AskModem(port, kTimeoutMs);
        EXPECT_EQ(answers.answered, c.answered);
        EXPECT_EQ(AnswerValue(answers.sim, "+CPIN:"), c.sim);
        EXPECT_EQ(answers.registration, c.registration);
        EXPECT_EQ(answers.signalDbm, c.dbm);
        EXPECT_EQ(answers.operatorName, c.op);
        EXPECT_EQ(answers.centre, c.centre);
        // Holds for the silent phone too: silence shows in answered, while interrupted is kept for
        // a look ended by the caller.
        EXPECT_FALSE(answers.interrupted);
        // Nobody gave a way to enter the PIN: none was entered.
        EXPECT_EQ(phone.Received().find("AT+CPIN="), std::string::npos);
    }
}

TEST(ModemQuestionsTest, AsksTheSimAgainAfterItsPinWasEntered) {
    FakePhoneOptions options;
    options.simPin = "4711";
    FakePhone phone(options);
    ModemPort port;
    port.OpenDevice(phone.SlavePath(), 1);
    int unlocks = 0;
    // AskModem gets only a callback, not the PIN. The callback sends the PIN itself over the same
    // port, between the two readings of the SIM state.
    const ModemAnswers answers = AskModem(port, kTimeoutMs, [&] {
        ++unlocks;
        port.Exchange("AT+CPIN=\"4711\"\r", kTimeoutMs);
    });
    // One call only: each wrong entry uses up one of a SIM's few tries.
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(AnswerValue(answers.simBeforeUnlock, "+CPIN:"), "SIM PIN");
    EXPECT_EQ(AnswerValue(answers.sim, "+CPIN:"), "READY");
}

TEST(ModemQuestionsTest, EndsTheLookWhenTold) {
    FakePhone phone;
    ModemPort port;
    port.OpenDevice(phone.SlavePath(), 1);
    int asked = 0;
    // The empty third argument means no unlock step. The fourth is polled during the look: the
    // first poll lets it go on, the second and later ones end it.
    const ModemAnswers answers = AskModem(port, kTimeoutMs, {}, [&] { return ++asked >= 2; });
    EXPECT_TRUE(answers.interrupted);
    EXPECT_EQ(phone.Received().find("AT+CREG?"), std::string::npos) << phone.Received();
}

TEST(ModemQuestionsTest, ReadsTheParts) {
    // With two or more fields the state is the second one; a lone field, as in "3", is the state
    // itself.
    EXPECT_EQ(RegistrationStat("0,1"), 1);
    EXPECT_EQ(RegistrationStat("2,5,\"0B1A\",\"0000A1B2\""), 5);
    EXPECT_EQ(RegistrationStat("3"), 3);
    EXPECT_EQ(RegistrationStat(""), std::nullopt);
    EXPECT_FALSE(IsRegistered(2));
    EXPECT_FALSE(IsRegistered(std::nullopt));
    EXPECT_EQ(OperatorName("0,0,\"Vodafone.de\",7"), "Vodafone.de");
    EXPECT_EQ(OperatorName("0"), "");
    EXPECT_EQ(SignalDbm(0), -113);
    EXPECT_EQ(SignalDbm(31), -51);
    EXPECT_EQ(SignalDbm(99), std::nullopt);
}

// An SMS to the phone's own number comes back into its store: listed, read and deleted, with the
// text as it was sent (umlauts and signs of the extension table included).
TEST(ModemQuestionsTest, ListsReadsAndDeletesWhatArrived) {
    FakePhoneOptions options;
    options.ownNumber = "+491701234567";
    FakePhone phone(options);
    ModemPort port;
    port.OpenDevice(phone.SlavePath(), 1);
    ASSERT_TRUE(port.PrepareSession(kTimeoutMs));
    // The bytes are Windows-1252: FC is ü and 80 is the euro sign. The second literal is split
    // because the f after \xFC would otherwise be read as another hex digit.
    const std::string texts[] = {"Pagora Selbsttest 1797400000",
                                 "Pr\xFC"
                                 "fung [1] \x80 5 {ok}"};
    for (const std::string& text : texts) {
        SmsMessage message;
        message.text = text;
        // Digits without the plus; the international type carries that, and the sender read back
        // below has it again.
        message.destinationNumber = "491701234567";
        message.destinationType = kNumberTypeInternational;
        ASSERT_EQ(port.SendMessage(message, kTimeoutMs, kTimeoutMs).outcome,
                  SubmitOutcome::Confirmed);
    }
    const std::optional<std::vector<StoredPdu>> stored = ListStoredPdus(port, kTimeoutMs);
    ASSERT_TRUE(stored);
    // Must stop the test on failure, since the loop uses the same index for texts. It also relies
    // on the listing keeping the order of sending.
    ASSERT_EQ(stored->size(), 2u);
    for (std::size_t i = 0; i < stored->size(); ++i) {
        const DeliverReading reading = ReadDeliverPdu((*stored)[i].hex);
        ASSERT_TRUE(reading.Ok()) << (*stored)[i].hex;
        EXPECT_EQ(reading.pdu.text, Cp1252ToUtf8(texts[i]));
        EXPECT_EQ(reading.pdu.sender, "+491701234567");
        // Deletes by the index the modem listed, not by the loop counter.
        EXPECT_TRUE(DeleteStoredMessage(port, (*stored)[i].index, kTimeoutMs));
    }
    EXPECT_EQ(phone.StoredMessages(), 0);
    const std::optional<std::vector<StoredPdu>> after = ListStoredPdus(port, kTimeoutMs);
    // An empty store is a present but empty list; no value would mean that the listing failed.
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->empty());
}

// A listing as modems give it: an echo in front, an announcement between an entry and its PDU,
// blanks around the PDU, an entry line without its PDU at the end.
TEST(ModemQuestionsTest, ReadsTheListingLineByLine) {
    MessageListReader reader;
    // Entry 3 stays open across the +CMTI line and takes 0791AB, entry 12 takes 07CD, and entry 14
    // never gets a PDU and is left out, which makes two.
    for (const char* line : {"AT+CMGL=4", "+CMGL: 3,0,,24", "+CMTI: \"SM\",9", "0791AB ",
                             "+CMGL: 12,1,,30", "  07CD", "+CMGL: 14,1,,30"}) {
        reader.Line(line);
    }
    ASSERT_EQ(reader.Entries().size(), 2u);
    EXPECT_EQ(reader.Entries()[0].index, 3);
    EXPECT_EQ(reader.Entries()[0].hex, "0791AB");
    EXPECT_EQ(reader.Entries()[1].index, 12);
    EXPECT_EQ(reader.Entries()[1].hex, "07CD");
}

}  // namespace
}  // namespace pagora
