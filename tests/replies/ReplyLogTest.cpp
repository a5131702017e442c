// The reply log: its lines, read back whole, a broken last line skipped, and the file on the
// disk (private, one per incident, a half line left by a power cut closed before the next).

#include "replies/ReplyLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replies/ReplyLogFile.h"
#include "tests/support/FileMode.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

// The alarm id differs from the incident id, as for an alarm that joined a running incident. A
// mix-up of the two fields would show.
IncidentEvent AlarmEvent() {
    IncidentEvent event;
    event.kind = IncidentEventKind::Alarm;
    event.incidentId = "pc:1799071200000:1";
    event.time = 1799071200;
    event.alarmId = "pc:1799071260000:2";
    event.loop = "Süd";
    return event;
}

IncidentEvent SentEvent() {
    IncidentEvent event;
    event.kind = IncidentEventKind::Sent;
    event.incidentId = "pc:1799071200000:1";
    event.time = 1799071205;
    event.personId = 12;
    event.name = "Jörg Müller";
    event.number = "+49 170 1234567";
    event.functions = {"AGT", "MA"};
    return event;
}

// The answer is Coming throughout; number, text and minutes vary, as they are what can be empty or
// hard to write.
IncidentEvent ReplyEvent(std::string number, std::string text, std::optional<int> minutes) {
    IncidentEvent event;
    event.kind = IncidentEventKind::Reply;
    event.incidentId = "pc:1799071200000:1";
    event.time = 1799071230;
    event.personId = 12;
    event.name = "Jörg Müller";
    event.number = std::move(number);
    event.reply = {ReplyAnswer::Coming, minutes, std::move(text)};
    return event;
}

// The event exists with reAlarm false as well, for a moment that passed without a re-alarm.
IncidentEvent EscalationEvent(bool reAlarm) {
    IncidentEvent event;
    event.kind = IncidentEventKind::Escalation;
    event.incidentId = "pc:1799071200000:1";
    event.time = 1799071380;
    event.loop = "Nord";
    event.reAlarm = reAlarm;
    return event;
}

// Compares every field filled by the builders above, whatever the kind. Fields that a kind does
// not use have to come back with their defaults, so a reader that puts a value in the wrong place
// is noticed. A new field in the event needs a line here.
void ExpectSame(const IncidentEvent& read, const IncidentEvent& written) {
    EXPECT_EQ(read.kind, written.kind);
    EXPECT_EQ(read.incidentId, written.incidentId);
    EXPECT_EQ(read.time, written.time);
    EXPECT_EQ(read.alarmId, written.alarmId);
    EXPECT_EQ(read.loop, written.loop);
    EXPECT_EQ(read.personId, written.personId);
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(read.number, written.number);
    EXPECT_EQ(read.functions, written.functions);
    EXPECT_EQ(read.reply.answer, written.reply.answer);
    EXPECT_EQ(read.reply.minutes, written.reply.minutes);
    EXPECT_EQ(read.reply.text, written.reply.text);
    EXPECT_EQ(read.reAlarm, written.reAlarm);
}

// The line is compared as text, so the order of the keys (alphabetical) and the lack of spaces are
// fixed too. Missing minutes are written as null and not left out, and an empty number stays as
// "".
TEST(ReplyLogTest, WritesOneLineOfJsonPerEvent) {
    struct Case {
        IncidentEvent event;
        const char* line;
    };
    const Case cases[] = {
        {AlarmEvent(),
         R"({"alarm_id":"pc:1799071260000:2","event":"alarm","incident_id":"pc:1799071200000:1",)"
         R"("loop":"Süd","time":1799071200})"},
        {SentEvent(),
         R"({"event":"sent","functions":["AGT","MA"],"incident_id":"pc:1799071200000:1",)"
         R"("name":"Jörg Müller","number":"+49 170 1234567","person_id":12,"time":1799071205})"},
        {ReplyEvent("+49 170 1234567", "Ja, in 15 min", 15),
         R"({"answer":"coming","event":"reply","incident_id":"pc:1799071200000:1","minutes":15,)"
         R"("name":"Jörg Müller","number":"+49 170 1234567","person_id":12,)"
         R"("text":"Ja, in 15 min","time":1799071230})"},
        {ReplyEvent("", "", std::nullopt),
         R"({"answer":"coming","event":"reply","incident_id":"pc:1799071200000:1",)"
         R"("minutes":null,"name":"Jörg Müller","number":"","person_id":12,"text":"",)"
         R"("time":1799071230})"},
        {EscalationEvent(true),
         R"({"event":"escalation","incident_id":"pc:1799071200000:1","loop":"Nord",)"
         R"("realarm":true,"time":1799071380})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplyLogLine(c.event), c.line);
        const std::optional<IncidentEvent> read = ParseReplyLogLine(c.line);
        // Stops before the empty result would be dereferenced.
        ASSERT_TRUE(read) << c.line;
        ExpectSame(*read, c.event);
    }
}

TEST(ReplyLogTest, ReadsBackWhatItWrote) {
    // The first reply holds a line break, quotes, a tab and a backslash. Were the line break
    // written as it is, the event would spread over two lines and neither could be read.
    const std::vector<IncidentEvent> events = {
        AlarmEvent(),
        SentEvent(),
        ReplyEvent("01701234567", "Ja 🚒\n\"gleich\"\tda\\", 5),
        ReplyEvent("", "", std::nullopt),
        EscalationEvent(false),
    };
    std::string text;
    // ReplyLogLine gives the line without its end, so the end is added here.
    for (const IncidentEvent& event : events) text += ReplyLogLine(event) + "\n";
    const ReplyLogContents contents = ReadReplyLog(text);
    EXPECT_EQ(contents.skippedLines, 0u);
    ASSERT_EQ(contents.events.size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) ExpectSame(contents.events[i], events[i]);
}

TEST(ReplyLogTest, ATextThatIsNoUtf8KeepsItsLine) {
    // JSON text has to be UTF-8, and an SMS may hold other bytes. Each of the two bad bytes comes
    // back as the replacement character, so the event is kept at the price of those bytes.
    const std::optional<IncidentEvent> read =
        ParseReplyLogLine(ReplyLogLine(ReplyEvent("0170", "ja \xFF\xFE", std::nullopt)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->reply.text, "ja \uFFFD\uFFFD");
}

// Each case follows one good line, so 1 event is the least that has to come back. A complete last
// line counts even without its line end, and an empty line is neither an event nor a skipped one.
// A line can also be sound JSON and still be skipped, when a field is missing, has the wrong type
// or holds an unknown word.
TEST(ReplyLogTest, SkipsALineThatIsNoEvent) {
    const std::string good = ReplyLogLine(SentEvent());
    struct Case {
        const char* name;
        std::string last;
        std::size_t events;
        std::size_t skipped;
    };
    // The row of zero bytes gives its length of 4, because a string built from the pointer alone
    // would end at the first zero.
    const Case cases[] = {
        {"cut in the middle", good.substr(0, good.size() / 2), 1, 1},
        {"cut before the brace", good.substr(0, good.size() - 1), 1, 1},
        {"whole but without its line end", good, 2, 0},
        {"a line end only", "\n", 1, 0},
        {"Windows line end", good + "\r\n", 2, 0},
        {"bytes of nothing", std::string("\0\0\0\x17", 4), 1, 1},
        {"an event of a later version", R"({"event":"note","incident_id":"a","time":1})", 1, 1},
        {"without its incident", R"({"event":"escalation","time":1,"loop":"N","realarm":true})", 1,
         1},
        {"a time that is text",
         R"({"event":"escalation","incident_id":"a","time":"1","loop":"N","realarm":true})", 1, 1},
        {"an answer of no kind",
         R"({"event":"reply","incident_id":"a","time":1,"person_id":1,"name":"","number":"",)"
         R"("answer":"maybe","minutes":null,"text":""})",
         1, 1},
        {"no array of functions",
         R"({"event":"sent","incident_id":"a","time":1,"person_id":1,"name":"","number":"",)"
         R"("functions":"AGT"})",
         1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplyLogContents contents = ReadReplyLog(good + "\n" + c.last);
        EXPECT_EQ(contents.events.size(), c.events);
        EXPECT_EQ(contents.skippedLines, c.skipped);
    }
    // A broken line in the middle costs only itself.
    const ReplyLogContents middle = ReadReplyLog(good + "\n{\"eve\n" + good + "\n");
    EXPECT_EQ(middle.events.size(), 2u);
    EXPECT_EQ(middle.skippedLines, 1u);
}

// Two ids must not share a file. The colon becomes "_", so a real "_" has to be written as %5F,
// and a real "%" as %25: "a_b" gives a%5Fb and "a%5Fb" gives a%255Fb. Dots and slashes are escaped
// as well, so an id cannot lead out of the folder. Other characters are escaped byte by byte, ü as
// %C3%BC.
TEST(ReplyLogTest, NamesEachIncidentsFileSafely) {
    struct Case {
        const char* incidentId;
        const char* fileName;
    };
    const Case cases[] = {
        {"pc-wache:1799071200000:1", "pc-wache_1799071200000_1.jsonl"},
        {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.jsonl"},
        {"a_b", "a%5Fb.jsonl"},
        {"a%5Fb", "a%255Fb.jsonl"},
        {"Süd", "S%C3%BCd.jsonl"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReplyLogFileName(c.incidentId), c.fileName);
}

TEST(ReplyLogTest, TheFileKeepsEachLinePrivately) {
    test::ScratchDirectory scratch;
    std::vector<std::string> failures;
    const std::string folder = scratch / kReplyLogFolderName;
    // The test does not create the folder itself, so the file has to make it when needed.
    ReplyLogFile file(folder, [&](const std::string& sentence) { failures.push_back(sentence); });
    // The id given to Append picks the file, not the one inside the line: the events here carry
    // another incident id.
    file.Append("pc:1:1", ReplyLogLine(AlarmEvent()));
    file.Append("pc:1:1", ReplyLogLine(SentEvent()));
    file.Append("pc:2:1", ReplyLogLine(EscalationEvent(true)));
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(file.PathOf("pc:1:1"), folder + "/pc_1_1.jsonl");
    // 0640 lets the owner read and write, the group read, and others do nothing. The lines hold
    // names and phone numbers.
    EXPECT_EQ(test::ModeOf(file.PathOf("pc:1:1")).permissions, 0640u);
    // Append adds the line end and keeps what is already there.
    EXPECT_EQ(scratch.Read(std::string(kReplyLogFolderName) + "/pc_1_1.jsonl"),
              ReplyLogLine(AlarmEvent()) + "\n" + ReplyLogLine(SentEvent()) + "\n");
    const std::optional<ReplyLogContents> second = ReadReplyLogFile(file.PathOf("pc:2:1"));
    ASSERT_TRUE(second);
    ASSERT_EQ(second->events.size(), 1u);
    EXPECT_EQ(second->events[0].kind, IncidentEventKind::Escalation);
}

// The first 20 characters stand for a write that was cut off. If the next line were put straight
// behind them, both would be lost as one broken line. With a line end in between only the half
// line is skipped, which leaves 2 events and 1 skipped.
TEST(ReplyLogTest, ALineAfterAHalfOneStartsOnItsOwn) {
    test::ScratchDirectory scratch;
    const std::string good = ReplyLogLine(SentEvent());
    // The name has to be the one that the id "pc:1:1" gives, or Append would start a new file.
    scratch.Write("pc_1_1.jsonl", good + "\n" + good.substr(0, 20));
    ReplyLogFile file(scratch.Path(), nullptr);
    file.Append("pc:1:1", ReplyLogLine(EscalationEvent(true)));
    const std::optional<ReplyLogContents> contents = ReadReplyLogFile(file.PathOf("pc:1:1"));
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->events.size(), 2u);
    EXPECT_EQ(contents->events[1].kind, IncidentEventKind::Escalation);
    EXPECT_EQ(contents->skippedLines, 1u);
}

TEST(ReplyLogTest, TellsALineThatCouldNotBeKept) {
    test::ScratchDirectory scratch;
    std::vector<std::string> failures;
    // The parent folder "fehlt" does not exist either, and it is not created along the way, so the
    // write fails.
    const std::string folder = scratch / "fehlt/Rueckmeldungen";
    ReplyLogFile file(folder, [&](const std::string& sentence) { failures.push_back(sentence); });
    file.Append("pc:1:1", ReplyLogLine(AlarmEvent()));
    // The failure reaches the caller as one sentence with the path and the reason, and Append
    // itself returns normally. Counting goes on in memory.
    EXPECT_EQ(failures, std::vector<std::string>{
                            "Rückmeldung nicht gespeichert: " + folder +
                            "/pc_1_1.jsonl (nicht vorhanden); Zählung läuft im Speicher weiter, "
                            "Speicherplatz und Rechte mit pagora-admin check prüfen"});
    // A file that is not there gives an empty optional, which a caller can tell from a log without
    // events.
    EXPECT_FALSE(ReadReplyLogFile(file.PathOf("pc:1:1")).has_value());
}

}  // namespace
}  // namespace pagora
