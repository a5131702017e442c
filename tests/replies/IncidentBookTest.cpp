// The incident book: which alarms form one incident, who already had its SMS, which incident
// a reply counts for, when the re-alarm is due, and that a book started again from its reply
// log (a real file) goes on where the first one stopped.

#include "replies/IncidentBook.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modem/NumberMatching.h"
#include "replies/ReplyLogFile.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

// 04.01.2027 14:00:00 on the wall; the tests stay within the hour after it.
constexpr std::int64_t kT0 = 1'799'071'200;

// The hour stays 14, so t has to lie from kT0 to kT0 + 3599. 80 s after kT0 gives 80 / 60 = 1 and
// 80 % 60 = 20, that is 14:01:20.
CivilDateTime WallClock(std::int64_t t) {
    const std::int64_t since = t - kT0;
    return {2027, 1, 4, 14, static_cast<int>(since / 60), static_cast<int>(since % 60)};
}

// A tally's counts; built by a function, as GCC 12 mistakes a map inside a table's braces
// for an uninitialised one.
TallyCounts Tally(int coming, int later, int declined, int unclear, int open,
                  std::map<std::string, int> comingByFunction) {
    return {coming, later, declined, unclear, open, std::move(comingByFunction)};
}

// Keeps the lines in memory in the order of the calls, each with the incident id it was filed
// under, so a test can check both the number of lines and where they went.
class LinesWriter : public ReplyLogWriter {
public:
    void Append(const std::string& incidentId, const std::string& line) override {
        lines.push_back({incidentId, line});
    }
    std::vector<std::pair<std::string, std::string>> lines;
};

// The expected counts in the tables below rest on these functions: AGT is held by 1, 2 and 4, MA
// by 1 alone, GF by 3 alone, and person 5 has none. Person 3 has two numbers, so a reply may come
// from a number that got no SMS. The notations differ on purpose of the matching: with +49, with a
// slash and with spaces.
std::vector<ReplyMember> Members() {
    return {{1, "Anna Adler", {"0170 1111111"}, {"AGT", "MA"}},
            {2, "Bernd Berg", {"+49 170 2222222"}, {"AGT"}},
            {3, "Carla Christ", {"0170/3333333", "0171 3333333"}, {"GF"}},
            {4, "Dieter Dorn", {"0170 4444444"}, {"AGT"}},
            {5, "Eva Eck", {"0170 5555555"}, {}}};
}

// The index is the person id, so slot 0 stays empty. For person 3 it holds the first of the two
// numbers, the one that gets the SMS.
const char* const kNumbers[] = {
    "", "0170 1111111", "+49 170 2222222", "0170/3333333", "0170 4444444", "0170 5555555"};

// Asks for three things at once: 3 persons coming, 2 of them with AGT and 1 with MA, looked at 3
// minutes (180 s) after the incident began. GF has no minimum, which is why it never shows up as
// falling short.
EscalationRule NordRule() {
    EscalationRule rule;
    rule.loop = "Nord";
    rule.escalationMinutes = 3;
    rule.minResponders = 3;
    rule.minFunctions = {{"AGT", 2}, {"MA", 1}};
    rule.escalationGroups = {"Reserve"};
    rule.summaryGroups = {"Führung"};
    return rule;
}

// Only Nord has a rule. Süd and West can open or extend an incident but bring no re-alarm of their
// own.
ReplySettings Settings(int incidentSeconds = kDefaultIncidentSeconds) {
    ReplySettings settings;
    settings.incidentSeconds = incidentSeconds;
    settings.rules = {NordRule()};
    return settings;
}

// The wall clock is handed in, so the expected texts do not depend on the time zone of the
// machine. The log goes in by reference; the tests declare it before the book, so it is destroyed
// after it.
std::unique_ptr<IncidentBook> MakeBook(ReplyLogWriter& log, ReplySettings settings = Settings()) {
    auto book = std::make_unique<IncidentBook>(
        std::move(settings), log,
        [](std::string_view a, std::string_view b) { return SameLine(a, b); }, WallClock);
    // Without the members the book could not tell whose number a reply comes from, so they are set
    // before the first alarm.
    book->SetMembers(Members());
    return book;
}

// An alarm of Nord at kT0 with the SMS to persons 1..5 five seconds later.
std::string AlarmAll(IncidentBook& book, const std::string& loop = "Nord") {
    const std::string incident = book.Alarm("pc:1000:1", loop, kT0);
    // Members get their SMS at 5 s, not at 0 s. The tests on the reply window count from that
    // moment, which is why their limits read 5 + 1800.
    for (std::int32_t person = 1; person <= 5; ++person) {
        book.MarkSent(incident, person, kNumbers[person], kT0 + 5);
    }
    return incident;
}

// Two alarms belong together when the gap between them is at most incidentSeconds, with the limit
// itself included. The gap is measured from the latest alarm, not the first: with 90 s, alarms at
// 0, 80 and 160 are one incident, while in 0, 80 and 171 the last gap is 91 and a new one begins.
// With 0 seconds even two alarms in the same second stay apart.
TEST(IncidentBookTest, AlarmsWithinTheWindowFormOneIncident) {
    struct Case {
        const char* name;
        int incidentSeconds;
        std::vector<std::int64_t> offsets;    // of the alarms after kT0
        std::vector<std::string> incidentOf;  // the incident each alarm belongs to
    };
    const Case cases[] = {
        {"60 s apart", 90, {0, 60}, {"a0", "a0"}},
        {"100 s apart", 90, {0, 100}, {"a0", "a1"}},
        {"at the window's end", 90, {0, 90}, {"a0", "a0"}},
        {"each alarm extends the window", 90, {0, 80, 160}, {"a0", "a0", "a0"}},
        {"a gap after the extension", 90, {0, 80, 171}, {"a0", "a0", "a2"}},
        {"0: at the same second", 0, {0, 0}, {"a0", "a1"}},
        {"0: 60 s apart", 0, {0, 60}, {"a0", "a1"}},
    };
    // Each alarm of a case comes from another loop, so the grouping shown here goes by time alone.
    // A case can have three offsets at most, one per loop.
    const std::string loops[] = {"Nord", "Süd", "West"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinesWriter log;
        auto book = MakeBook(log, Settings(c.incidentSeconds));
        std::vector<std::string> incidents;
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            // Alarm returns the id of the incident, which is the id of its first alarm. An alarm
            // that joins therefore gets "a0" back and not its own id.
            incidents.push_back(book->Alarm("a" + std::to_string(i), loops[i], kT0 + c.offsets[i]));
        }
        EXPECT_EQ(incidents, c.incidentOf);
        // An alarm that joins a running incident is logged too, one line for each alarm, filed
        // under the incident's id.
        ASSERT_EQ(log.lines.size(), c.offsets.size());
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(log.lines[i].first, c.incidentOf[i]);
        }
    }
}

// What counts is the number, not the member. Person 3 had the SMS on 0170/3333333, so 0171 3333333
// is still free at the second alarm. The notation does not matter: +49, 0049 and a leading 0 are
// the same line.
TEST(IncidentBookTest, ANumberThatHadTheIncidentsSmsGetsNoSecond) {
    struct Case {
        const char* name;
        std::int64_t secondAlarm;  // after kT0
        const char* number;        // asked for at the second alarm
        bool hadSms;
    };
    const Case cases[] = {
        {"60 s: the same form", 60, "0170 1111111", true},
        {"60 s: international", 60, "+491701111111", true},
        {"60 s: with 00", 60, "0049 170 1111111", true},
        {"60 s: a member's second number", 60, "0171 3333333", false},
        {"60 s: not alarmed yet", 60, "0170 2222222", false},
        {"100 s: a new incident", 100, "0170 1111111", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinesWriter log;
        auto book = MakeBook(log);
        const std::string first = book->Alarm("pc:1000:1", "Süd", kT0);
        book->MarkSent(first, 1, "0170 1111111", kT0 + 5);
        book->MarkSent(first, 3, "0170/3333333", kT0 + 8);
        // With the default window this alarm joins the first incident at 60 s and opens a new one
        // at 100 s. In the new one nobody has had an SMS yet, so the same number may get one
        // again.
        const std::string second = book->Alarm("pc:1060:2", "Nord", kT0 + c.secondAlarm);
        EXPECT_EQ(book->HadSms(second, c.number), c.hadSms);
    }
}

// One row feeds either path. An SMS is found by its number and leaves personId at 0; an answer
// from the broker has an empty number and names the person directly.
struct Reply {
    const char* number;  // "" for the broker
    std::int32_t personId;
    const char* text;  // the SMS; for the broker, the answer "coming", "later", …
    std::int64_t at;   // after kT0
};

CountedReply Give(IncidentBook& book, const Reply& reply) {
    if (*reply.number != '\0') return book.SmsReply(reply.number, reply.text, kT0 + reply.at);
    // Copied into a string because == on two char pointers would compare addresses and not the
    // text.
    const std::string answer = reply.text;
    // Whatever is neither "coming" nor "later" becomes Declined, so a misspelt answer in a table
    // row would count as a no instead of failing.
    const ReplyAnswer kind = answer == "coming"  ? ReplyAnswer::Coming
                             : answer == "later" ? ReplyAnswer::Later
                                                 : ReplyAnswer::Declined;
    return book.BrokerReply(reply.personId, kind, std::nullopt, kT0 + reply.at);
}

// Each member is counted once, by the newest reply that counted, and members without one stay
// open. In "every answer once" persons 1 to 4 each give another answer and person 5 is silent, so
// all five counts are 1. Person 3 answers there from the second number.
TEST(IncidentBookTest, CountsEachMembersNewestReply) {
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        ReplyOutcome lastOutcome;
        std::int32_t lastPerson;
        TallyCounts counts;
    };
    // The window is 30 minutes from the member's SMS and includes its last second: a reply at 1805
    // s counts, one at 1806 s finds no incident. The person is known all the same, so NoIncident
    // still carries the id 2.
    const std::int64_t window = 5 + 30 * 60;  // the SMS went out at 5 s
    const Case cases[] = {
        {"one coming with minutes",
         {{"+49 170 1111111", 0, "Ja, in 15 min", 60}},
         ReplyOutcome::Counted,
         1,
         Tally(1, 0, 0, 0, 4, {{"AGT", 1}, {"GF", 0}, {"MA", 1}})},
        {"the newest replaces the older",
         {{"0170 1111111", 0, "ja", 60}, {"01701111111", 0, "nein", 90}},
         ReplyOutcome::Counted,
         1,
         Tally(0, 0, 1, 0, 4, {{"AGT", 0}, {"GF", 0}, {"MA", 0}})},
        {"every answer once",
         {{"0170 1111111", 0, "komme", 30},
          {"0170 2222222", 0, "später 20", 40},
          {"0171 3333333", 0, "n", 50},
          {"0170 4444444", 0, "vielleicht", 60}},
         ReplyOutcome::Counted,
         4,
         Tally(1, 1, 1, 1, 1, {{"AGT", 1}, {"GF", 0}, {"MA", 1}})},
        {"a number not in the plan",
         {{"0151 9999999", 0, "ja", 60}},
         ReplyOutcome::NotInPlan,
         0,
         Tally(0, 0, 0, 0, 5, {{"AGT", 0}, {"GF", 0}, {"MA", 0}})},
        {"an alphanumeric sender",
         {{"Provider", 0, "ja", 60}},
         ReplyOutcome::NotInPlan,
         0,
         Tally(0, 0, 0, 0, 5, {{"AGT", 0}, {"GF", 0}, {"MA", 0}})},
        {"at the window's end",
         {{"0170 2222222", 0, "ja", window}},
         ReplyOutcome::Counted,
         2,
         Tally(1, 0, 0, 0, 4, {{"AGT", 1}, {"GF", 0}, {"MA", 0}})},
        {"past the window",
         {{"0170 2222222", 0, "ja", window + 1}},
         ReplyOutcome::NoIncident,
         2,
         Tally(0, 0, 0, 0, 5, {{"AGT", 0}, {"GF", 0}, {"MA", 0}})},
        {"a late reply does not undo the counted one",
         {{"0170 2222222", 0, "ja", 60}, {"0170 2222222", 0, "nein", window + 1}},
         ReplyOutcome::NoIncident,
         2,
         Tally(1, 0, 0, 0, 4, {{"AGT", 1}, {"GF", 0}, {"MA", 0}})},
        {"from the broker",
         {{"", 4, "coming", 60}, {"", 3, "later", 70}},
         ReplyOutcome::Counted,
         3,
         Tally(1, 1, 0, 0, 3, {{"AGT", 1}, {"GF", 0}, {"MA", 0}})},
        {"the broker's newer answer replaces the SMS",
         {{"0170 1111111", 0, "ja", 60}, {"", 1, "declined", 70}},
         ReplyOutcome::Counted,
         1,
         Tally(0, 0, 1, 0, 4, {{"AGT", 0}, {"GF", 0}, {"MA", 0}})},
        {"a person the plan does not know, from the broker",
         {{"", 99, "coming", 60}},
         ReplyOutcome::NotInPlan,
         99,
         Tally(0, 0, 0, 0, 5, {{"AGT", 0}, {"GF", 0}, {"MA", 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinesWriter log;
        auto book = MakeBook(log);
        const std::string incident = AlarmAll(*book);
        CountedReply last;
        // Only the outcome of the last reply is kept; earlier ones show up in the counts.
        for (const Reply& reply : c.replies) last = Give(*book, reply);
        EXPECT_EQ(last.outcome, c.lastOutcome);
        // A reply that was not counted names no incident, whether the sender is unknown or the
        // window is over.
        EXPECT_EQ(last.event.incidentId, c.lastOutcome == ReplyOutcome::Counted ? incident : "");
        EXPECT_EQ(last.event.personId, c.lastPerson);
        // A function nobody coming has is expected with 0 and not left out, as GF 0 in most rows
        // shows.
        EXPECT_EQ(book->Find(incident)->Counts(), c.counts);
    }
}

// History and current state are separate: both replies of person 1 stay in Replies() in the order
// they came, while CurrentReply gives the newest. The one from an unknown number leaves no trace
// in the tally or in the log.
TEST(IncidentBookTest, KeepsTheHistoryAndLogsOnlyCountedReplies) {
    LinesWriter log;
    auto book = MakeBook(log);
    const std::string incident = AlarmAll(*book);
    book->SmsReply("0170 1111111", "ja", kT0 + 60);
    book->SmsReply("0151 9999999", "ja", kT0 + 61);
    book->SmsReply("+491701111111", "Doch nicht, sorry", kT0 + 90);
    const IncidentTally& tally = *book->Find(incident);
    ASSERT_EQ(tally.Replies().size(), 2u);
    EXPECT_EQ(tally.Replies()[0].reply.text, "ja");
    EXPECT_EQ(tally.Replies()[1].reply.text, "Doch nicht, sorry");
    // "Doch nicht, sorry" does not begin with a word that is read as an answer, so it is unclear
    // and not a no. It still replaces the earlier "ja".
    EXPECT_EQ(tally.CurrentReply(1)->reply.answer, ReplyAnswer::Unclear);
    EXPECT_EQ(tally.CurrentReply(1)->name, "Anna Adler");
    // alarm, five SMS, two counted replies
    EXPECT_EQ(log.lines.size(), 8u);
}

// Two incidents can be open for replies at once. Person 1 had an SMS from both, so at 300 s the
// reply goes to the first and at 700 s to the second. Person 3 had only the first one's, so the
// reply at 700 s still goes there, up to 1805 s. A reply in the very second of the new SMS, at 605
// s, already belongs to the second.
TEST(IncidentBookTest, AReplyCountsForTheIncidentWhoseSmsTheMemberHadLast) {
    struct Case {
        const char* number;
        std::int64_t at;
        const char* incident;
    };
    // The first incident at 0 s alarms 1..5, the second at 600 s alarms 1 and 2 again.
    const Case cases[] = {
        {"0170 1111111", 300, "pc:1000:1"},        {"0170 1111111", 700, "pc:1600:2"},
        {"0170 3333333", 700, "pc:1000:1"},        {"0170 2222222", 605, "pc:1600:2"},
        {"0170 3333333", 5 + 1800, "pc:1000:1"},   {"0170 3333333", 5 + 1801, ""},
        {"0170 1111111", 605 + 1800, "pc:1600:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " at " + std::to_string(c.at));
        LinesWriter log;
        auto book = MakeBook(log);
        AlarmAll(*book);
        // 600 s is far past the gap that joins alarms, so this opens an incident of its own.
        const std::string second = book->Alarm("pc:1600:2", "Süd", kT0 + 600);
        book->MarkSent(second, 1, kNumbers[1], kT0 + 605);
        book->MarkSent(second, 2, kNumbers[2], kT0 + 605);
        EXPECT_EQ(book->SmsReply(c.number, "ja", kT0 + c.at).event.incidentId, c.incident);
    }
}

// The head count and each function are checked separately, and one shortfall is enough. With 1, 3
// and 5 coming there are 3 of 3, but only person 1 has AGT, so the re-alarm goes out with "AGT 1
// von 2". Person 5 helps the head count alone.
TEST(IncidentBookTest, ReAlarmsOnceWhenTooFewComeOrAFunctionFallsShort) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> coming;  // the rest of 1..5 declines but 4 and 5, open
        bool reAlarm;
        const char* reAlarmText;
        const char* summaryText;
    };
    // The re-alarm text names the head count in each case but only those functions that fall
    // short. The summary leaves out a function with nobody coming unless the rule has a minimum
    // for it: with nobody coming, AGT 0 and MA 0 appear and GF does not.
    const Case cases[] = {
        {"too few",
         {1, 2},
         true,
         "NACHALARMIERUNG der Schleife: Nord - 04.01.2027 14:00:00 (bisher 2 von 3 Kräften)",
         "Rückmeldungen Nord: 2 komme (AGT 2, MA 1), 0 später, 1 nein, 2 offen"},
        {"enough",
         {1, 2, 3},
         false,
         "",
         "Rückmeldungen Nord: 3 komme (AGT 2, GF 1, MA 1), 0 später, 0 nein, 2 offen"},
        {"AGT short",
         {1, 3, 5},
         true,
         "NACHALARMIERUNG der Schleife: Nord - 04.01.2027 14:00:00 (bisher 3 von 3 Kräften, AGT "
         "1 von 2)",
         "Rückmeldungen Nord: 3 komme (AGT 1, GF 1, MA 1), 0 später, 1 nein, 1 offen"},
        {"MA short",
         {2, 3, 4, 5},
         true,
         "NACHALARMIERUNG der Schleife: Nord - 04.01.2027 14:00:00 (bisher 4 von 3 Kräften, MA 0 "
         "von 1)",
         "Rückmeldungen Nord: 4 komme (AGT 2, GF 1, MA 0), 0 später, 1 nein, 0 offen"},
        {"nobody",
         {},
         true,
         "NACHALARMIERUNG der Schleife: Nord - 04.01.2027 14:00:00 (bisher 0 von 3 Kräften, AGT "
         "0 von 2, MA 0 von 1)",
         "Rückmeldungen Nord: 0 komme (AGT 0, MA 0), 0 später, 3 nein, 2 offen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinesWriter log;
        auto book = MakeBook(log);
        const std::string incident = AlarmAll(*book);
        // Persons 1 to 3 answer either way, so whoever of them is not coming counts as a no.
        for (std::int32_t person = 1; person <= 3; ++person) {
            const bool comes =
                std::find(c.coming.begin(), c.coming.end(), person) != c.coming.end();
            book->SmsReply(kNumbers[person], comes ? "ja" : "nein", kT0 + 20 + person);
        }
        // Persons 4 and 5 answer only when they come; otherwise they stay silent and count as
        // open.
        for (std::int32_t person = 4; person <= 5; ++person) {
            const bool comes =
                std::find(c.coming.begin(), c.coming.end(), person) != c.coming.end();
            if (comes) book->SmsReply(kNumbers[person], "komme", kT0 + 20 + person);
        }
        // 3 minutes after the alarm at kT0 gives 180 s. Nothing is handed out at 179 s, and the
        // moment itself is already due.
        EXPECT_EQ(book->NextDue(), kT0 + 180);
        EXPECT_TRUE(book->TakeDue(kT0 + 179).empty());
        const std::vector<DueMessages> due = book->TakeDue(kT0 + 180);
        ASSERT_EQ(due.size(), 1u);
        EXPECT_EQ(due[0].incidentId, incident);
        EXPECT_EQ(due[0].loop, "Nord");
        EXPECT_EQ(due[0].reAlarm, c.reAlarm);
        EXPECT_EQ(due[0].reAlarmText, c.reAlarmText);
        // The summary is made even when enough members come and no re-alarm is needed.
        EXPECT_EQ(due[0].summaryText, c.summaryText);
        // The groups are filled in with or without a re-alarm, so a caller has to look at reAlarm
        // before alarming them.
        EXPECT_EQ(due[0].escalationGroups, std::vector<std::string>{"Reserve"});
        EXPECT_EQ(due[0].summaryGroups, std::vector<std::string>{"Führung"});
        // TakeDue hands the messages out once. A second call finds nothing, which keeps a regular
        // poll from alarming the groups again.
        EXPECT_TRUE(book->TakeDue(kT0 + 181).empty());
        EXPECT_TRUE(book->TakeDue(kT0 + 3600).empty());
        EXPECT_EQ(book->NextDue(), std::nullopt);
        // Stays false when the moment passed with enough members coming.
        EXPECT_EQ(book->Find(incident)->Escalated(), c.reAlarm);
    }
}

// The moment is counted from the alarm that opened the incident, even when that was another
// loop's. Nord joining at 60 s is due at 180 s, not at 240 s; on its own at 100 s it is due at 100
// + 180 = 280 s. An escalationMinutes of 0 switches the re-alarm off, and NextDue is then empty.
TEST(IncidentBookTest, TheReAlarmCountsFromTheIncidentsFirstAlarm) {
    struct Case {
        const char* name;
        int escalationMinutes;
        std::int64_t nordAfter;  // Nord's alarm after Süd's
        std::optional<std::int64_t> due;
        const char* nordMoment;  // in the text
    };
    const Case cases[] = {
        {"Nord joins Süd's incident", 3, 60, kT0 + 180, "04.01.2027 14:01:00"},
        {"Nord joins after its moment", 1, 80, kT0 + 60, "04.01.2027 14:01:20"},
        {"Nord on its own", 3, 100, kT0 + 280, "04.01.2027 14:01:40"},
        {"no re-alarm", 0, 60, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinesWriter log;
        ReplySettings settings = Settings();
        settings.rules[0].escalationMinutes = c.escalationMinutes;
        auto book = MakeBook(log, settings);
        book->Alarm("pc:1000:1", "Süd", kT0);
        book->Alarm("pc:1060:2", "Nord", kT0 + c.nordAfter);
        EXPECT_EQ(book->NextDue(), c.due);
        if (!c.due) {
            EXPECT_TRUE(book->TakeDue(kT0 + 3600).empty());
            continue;
        }
        // When Nord joins at 80 s with a 1-minute rule, the moment at 60 s has already passed. The
        // messages are then taken at 80 s, as they cannot be asked for before Nord's own alarm.
        const std::vector<DueMessages> due = book->TakeDue(std::max(*c.due, kT0 + c.nordAfter));
        ASSERT_EQ(due.size(), 1u);
        // The text names Nord's own alarm.
        EXPECT_EQ(due[0].reAlarmText, std::string("NACHALARMIERUNG der Schleife: Nord - ") +
                                          c.nordMoment +
                                          " (bisher 0 von 3 Kräften, AGT 0 von 2, MA 0 von 1)");
    }
}

// The list of due messages spans both books, so a re-alarm sent by each of them would give two
// entries instead of one.
TEST(IncidentBookTest, ABookStartedAgainFromItsLogReAlarmsOnce) {
    // Persons 1 and 2 come: too few. The monitor looks every 30 s; it stops after `restartAt`
    // and a new one reads the reply log back.
    struct Case {
        const char* name;
        std::int64_t restartAt;
    };
    const Case cases[] = {
        {"before the replies", 10},       {"between the replies", 45},
        {"before the moment", 150},       {"right after the re-alarm", 180},
        {"long after the re-alarm", 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDirectory scratch;
        std::vector<std::string> failures;
        ReplyLogFile file(scratch / kReplyLogFolderName,
                          [&](const std::string& sentence) { failures.push_back(sentence); });
        auto book = MakeBook(file);
        std::string incident;
        std::vector<DueMessages> due;
        // The lambda holds the pointer by reference, so after the restart the same steps reach the
        // new book. The events at 0, 30 and 60 s happen once each, because the second loop starts
        // 5 s after the first one ends. This needs every restartAt to be a multiple of 5.
        const auto step = [&](std::int64_t at) {
            if (at == 0) incident = AlarmAll(*book);
            if (at == 30) book->SmsReply("0170 1111111", "ja", kT0 + at);
            if (at == 60) book->SmsReply("0170 2222222", "ok, 10 min", kT0 + at);
            for (DueMessages& messages : book->TakeDue(kT0 + at)) due.push_back(messages);
        };
        // The last step falls on restartAt itself. With 180 the first book still takes the
        // re-alarm, and the second has to learn from the log that it is done.
        for (std::int64_t at = 0; at <= c.restartAt; at += 5) step(at);

        const std::optional<ReplyLogContents> contents = ReadReplyLogFile(file.PathOf("pc:1000:1"));
        ASSERT_TRUE(contents);
        // A skipped line would mean that the book wrote something the reader does not understand.
        EXPECT_EQ(contents->skippedLines, 0u);
        book = MakeBook(file);
        // The members are already set by MakeBook when the events are replayed. With a restart at
        // 45 s the log holds the alarm, the five SMS and the first reply; the second reply then
        // reaches the new book.
        book->Restore(contents->events);
        for (std::int64_t at = c.restartAt + 5; at <= 900; at += 5) step(at);

        // Compared with an empty list rather than by size, so that a failure prints the sentences.
        EXPECT_EQ(failures, std::vector<std::string>{});
        ASSERT_EQ(due.size(), 1u);
        EXPECT_TRUE(due[0].reAlarm);
        EXPECT_EQ(due[0].reAlarmText,
                  "NACHALARMIERUNG der Schleife: Nord - 04.01.2027 14:00:00 (bisher 2 von 3 "
                  "Kräften)");
        // The counts are the same wherever the restart falls: 1 and 2 both have AGT, 1 has MA, and
        // the other three are open.
        const TallyCounts expected = Tally(2, 0, 0, 0, 3, {{"AGT", 2}, {"GF", 0}, {"MA", 1}});
        EXPECT_EQ(book->Find("pc:1000:1")->Counts(), expected);
        EXPECT_TRUE(book->Find("pc:1000:1")->Escalated());
    }
}

// Old incidents are dropped when the next alarm comes in. The first one is still there at 1805 s,
// the last second in which a reply counts, and gone at 1806 s.
TEST(IncidentBookTest, LetsGoOfIncidentsInWhichNothingCanHappen) {
    struct Case {
        const char* name;
        std::int64_t nextAlarm;  // after kT0
        bool firstKept;
    };
    // The SMS went out at 5 s, the re-alarm was taken at 180 s.
    const Case cases[] = {
        {"a reply could still count", 5 + 1800, true},
        {"the window has closed", 5 + 1801, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinesWriter log;
        auto book = MakeBook(log);
        AlarmAll(*book);
        // Settles the re-alarm, so that the reply window alone decides whether the incident is
        // kept.
        book->TakeDue(kT0 + 180);
        book->Alarm("pc:9000:2", "Süd", kT0 + c.nextAlarm);
        EXPECT_EQ(book->Find("pc:1000:1") != nullptr, c.firstKept);
        EXPECT_NE(book->Find("pc:9000:2"), nullptr);
    }
}

}  // namespace
}  // namespace pagora
