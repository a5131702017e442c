/*
 * Checks the steps that turn a plan into SMS messages: whether a group is due, which of its
 * persons get a message, and what the text says. IsGroupDue takes the run start, its weekday and
 * the current time as separate arguments, so the cases can move one while the others stay fixed.
 * CollectRecipients carries a SentList from group to group, and that shared list is what stops a
 * person's number being used twice in one run. BuildAlarmText is held to two limits at once, 159
 * characters and 160 septets, and the expected strings are worked out from both.
 */
#include "plan/DispatchPlanning.h"

#include <gtest/gtest.h>

#include "modem/SmsMessage.h"
#include "tests/plan/PlanTestSupport.h"

namespace pagora {
namespace {

using test::MakeEntry;

DateTimeValue At(int y, int mo, int d, int h, int mi, int s) {
    DateTimeValue v;
    v.SetFromParts(y, mo, d, h, mi, s);
    return v;
}

// Weekday numbers start at Sunday = 0, as GetDayOfWeek returns them, while PlanGroup::weekdays
// starts at Monday. Saturday is therefore day 6 but flag 5, and Sunday is day 0 but flag 6.
constexpr int kSunday = 0, kMonday = 1, kSaturday = 6;

TEST(GroupDecisionTest, AllFourTestsMustHold) {
    // Run on Saturday 2008-05-17 at 14:03:59.
    const DateTimeValue runStart = At(2008, 5, 17, 14, 3, 59);
    PlanGroup always;
    PlanGroup inactive;
    inactive.active = false;
    PlanGroup notSaturday;
    notSaturday.weekdays[5] = false;
    PlanGroup periodEndsNow;
    // Both bounds of a period are inclusive: this one ends, and the next one starts, at the very
    // second of the run, and both must match. Ending one second earlier is already too late.
    periodEndsNow.periods.emplace_back(MakeEntry(2008, 5, 1, 0, 0, 0),
                                       MakeEntry(2008, 5, 17, 14, 3, 59));
    PlanGroup periodStartsNow;
    periodStartsNow.periods.emplace_back(MakeEntry(2008, 5, 17, 14, 3, 59),
                                         MakeEntry(2008, 6, 1, 0, 0, 0));
    PlanGroup periodEndedASecondAgo;
    periodEndedASecondAgo.periods.emplace_back(MakeEntry(2008, 5, 1, 0, 0, 0),
                                               MakeEntry(2008, 5, 17, 14, 3, 58));
    // The first period has ended and the second one covers the run, so one matching period is
    // enough.
    PlanGroup secondPeriodMatches = periodEndedASecondAgo;
    secondPeriodMatches.periods.emplace_back(MakeEntry(2008, 5, 17, 0, 0, 0),
                                             MakeEntry(2008, 5, 18, 0, 0, 0));
    PlanGroup periodWithNullBound;
    // A null start is not read as "open since ever": the run lies before the 2009 end, yet the
    // period does not match.
    periodWithNullBound.periods.emplace_back(DateEntry(), MakeEntry(2009, 1, 1, 0, 0, 0));
    PlanGroup dayShift;  // the window's own date does not matter
    dayShift.dailyWindows.emplace_back(MakeEntry(1999, 3, 4, 6, 0, 0),
                                       MakeEntry(1999, 3, 4, 14, 3, 59));
    PlanGroup lateShift;
    // Opens at 14:04:00, one second after the run start. It is closed when now equals the run
    // start and open when now is 16:00, which shows that daily windows follow the current time
    // rather than the run start.
    lateShift.dailyWindows.emplace_back(MakeEntry(2000, 1, 1, 14, 4, 0),
                                        MakeEntry(2000, 1, 1, 20, 0, 0));
    PlanGroup overnight;
    // The start lies after the end. Such a window does not wrap around midnight: 22:00, 23:00 and
    // 03:00 are all expected to be outside it.
    overnight.dailyWindows.emplace_back(MakeEntry(2000, 1, 1, 22, 0, 0),
                                        MakeEntry(2000, 1, 1, 6, 0, 0));

    struct Case {
        const char* what;
        const PlanGroup* group;
        DateTimeValue now;
        bool due;
    };
    const DateTimeValue late = At(2008, 5, 17, 23, 0, 0);
    // This moment is already Sunday, but the table still passes kSaturday, because the weekday
    // belongs to the run start and not to the current time.
    const DateTimeValue early = At(2008, 5, 18, 3, 0, 0);
    const Case cases[] = {
        {"no record", nullptr, runStart, false},
        {"always", &always, runStart, true},
        {"inactive", &inactive, runStart, false},
        {"not on Saturday", &notSaturday, runStart, false},
        {"period ends at the run start", &periodEndsNow, runStart, true},
        {"period starts at the run start", &periodStartsNow, runStart, true},
        {"period ended a second before", &periodEndedASecondAgo, runStart, false},
        {"second period matches", &secondPeriodMatches, runStart, true},
        {"period with a null bound", &periodWithNullBound, runStart, false},
        {"window ends now", &dayShift, runStart, true},
        {"window not yet", &lateShift, runStart, false},
        {"window by the current time", &lateShift, At(2008, 5, 17, 16, 0, 0), true},
        {"overnight window late", &overnight, late, false},
        {"overnight window early", &overnight, early, false},
        {"overnight window at its start", &overnight, At(2008, 5, 17, 22, 0, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsGroupDue(c.group, runStart, kSaturday, c.now), c.due) << c.what;
    }
}

TEST(GroupDecisionTest, WeekdayFlagsRunMondayFirst) {
    PlanGroup sundayOnly;
    // The only flag set is the last one, index 6, which has to answer for day number 0. An
    // implementation that indexed the array with the day number directly would look at Monday's
    // flag.
    sundayOnly.weekdays = {false, false, false, false, false, false, true};
    PlanGroup mondayOnly;
    mondayOnly.weekdays = {true, false, false, false, false, false, false};
    const DateTimeValue sunday = At(2008, 5, 18, 12, 0, 0);
    const DateTimeValue monday = At(2008, 5, 19, 12, 0, 0);
    ASSERT_EQ(sunday.GetDayOfWeek(), kSunday);
    ASSERT_EQ(monday.GetDayOfWeek(), kMonday);
    EXPECT_TRUE(IsGroupDue(&sundayOnly, sunday, kSunday, sunday));
    EXPECT_FALSE(IsGroupDue(&sundayOnly, monday, kMonday, monday));
    EXPECT_TRUE(IsGroupDue(&mondayOnly, monday, kMonday, monday));
    EXPECT_FALSE(IsGroupDue(&mondayOnly, sunday, kSunday, sunday));
    // Without a valid weekday the test is skipped.
    PlanGroup noDay;
    // With every flag off a real weekday could never pass, so a due group shows that -1 bypasses
    // the array instead of indexing it.
    noDay.weekdays.fill(false);
    EXPECT_TRUE(IsGroupDue(&noDay, sunday, -1, sunday));
}

TEST(RecipientsTest, EachPersonAndNumberOncePerRun) {
    PlanGroup first;
    // A number counts only if its use flag is set: Anna gives her first, Bernd his second. Carl's
    // two spellings both reduce to 01715 and yield one entry, Dora yields none, and Ernst keeps
    // 01701234 although Bernd has it too, since the key is person plus number. That makes four
    // recipients.
    first.persons = {
        {1, true, false, "+49 (0)170 12-34", "", "Zugf\xFChrer", "Anna", "M\xFCller"},
        {2, false, true, "0170 9", "0170/1234", "", "Bernd", "Bauer"},
        {3, true, true, "0171 5", "0171-5", "", "Carl", "Clo"},  // one number twice
        {4, true, true, "keine", "", "", "Dora", "Dorn"},        // no digits anywhere
        {5, true, false, "0170/1234", "", "", "Ernst", "Eck"},   // Bernd's number, other person
    };
    PlanGroup second;
    second.persons = {
        {1, true, true, "+49 (0)170 12-34", "0160 2", "Zugf\xFChrer", "Anna", "M\xFCller"},
    };
    SentList sent;
    const std::vector<Recipient> a = CollectRecipients(first, sent);
    ASSERT_EQ(a.size(), 4u);
    // Only digits survive, including the 0 in parentheses. The plus sign is lost from the digits,
    // so it is kept separately as the international flag.
    EXPECT_EQ(a[0].digits, "4901701234");
    EXPECT_TRUE(a[0].international);
    EXPECT_EQ(a[0].displayName, "Anna M\xFCller (Zugf\xFChrer)");
    EXPECT_EQ(a[1].digits, "01701234");
    EXPECT_FALSE(a[1].international);
    // The remark's parentheses stay even when the remark is empty.
    EXPECT_EQ(a[1].displayName, "Bernd Bauer ()");
    EXPECT_EQ(a[2].digits, "01715");
    EXPECT_EQ(a[3].digits, "01701234");
    EXPECT_EQ(a[3].displayName, "Ernst Eck ()");
    // Anna's first number went out with the first group; only her second one is new.
    const std::vector<Recipient> b = CollectRecipients(second, sent);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].digits, "01602");
    // Four entries from the first group plus Anna's second number. Dora's digitless texts leave no
    // entry behind.
    EXPECT_EQ(sent.size(), 5u);
}

TEST(RecipientsTest, TestRunSendsToTheGivenNumber) {
    const std::vector<Recipient> r = TestRecipients("+49 170 555");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].digits, "49170555");
    EXPECT_EQ(r[0].displayName, "TESTPERSON");
    EXPECT_TRUE(r[0].international);
    EXPECT_FALSE(TestRecipients("0170 1")[0].international);
    // Input without digits gives an empty list rather than a recipient with an empty number, so
    // callers must not index the result unchecked.
    EXPECT_TRUE(TestRecipients("").empty());
    EXPECT_TRUE(TestRecipients("keine").empty());
}

TEST(AlarmTextTest, NamesLoopAndRunStartAndFitsOneMessage) {
    const DateTimeValue start = At(2008, 5, 17, 23, 59, 59);
    EXPECT_EQ(BuildAlarmText("Schleife 1", start),
              "ALARMIERUNG der Schleife: Schleife 1 - 17.05.2008 23:59:59");
    EXPECT_EQ(BuildAlarmText("TEST_TEST", start),
              "ALARMIERUNG der Schleife: TEST_TEST - 17.05.2008 23:59:59");

    const std::string full = "ALARMIERUNG der Schleife: " + std::string(200, 'x');
    // Without a signal or an answer line the whole text is simply cut at the end, so a name of 200
    // characters pushes the moment out entirely.
    EXPECT_EQ(BuildAlarmText(std::string(200, 'x'), start), full.substr(0, 159));

    // Escape characters take two septets each: 26 prefix septets + 2 * 67 = 160.
    for (const std::string escape : {"[", "\x80", "^"}) {
        std::string name;
        for (int i = 0; i < 100; ++i) name += escape;
        const std::string text = BuildAlarmText(name, start);
        // Here the septets run out first: the text stops at 93 characters, far below the 159
        // allowed.
        EXPECT_EQ(text.size(), 26u + 67u) << escape;
        EXPECT_EQ(CountSeptets(text), 160) << escape;
        EXPECT_EQ(text, ("ALARMIERUNG der Schleife: " + name).substr(0, text.size()));
    }
    // One escape near the end costs exactly one character.
    const std::string mixed = std::string(130, 'y') + "[" + std::string(40, 'z');
    const std::string cut = BuildAlarmText(mixed, start);
    EXPECT_EQ(cut.size(), 159u);
    EXPECT_EQ(CountSeptets(cut), 160);
}

// The siren's signal after the moment; a long loop name gives way to it, also beside the
// answer line.
TEST(AlarmTextTest, NamesTheSirenSignalAndKeepsItWhenTheTextIsCut) {
    const DateTimeValue start = At(2027, 1, 2, 12, 0, 5);
    EXPECT_EQ(BuildAlarmText("Sirene Nord", start, false, "Feueralarm"),
              "ALARMIERUNG der Schleife: Sirene Nord - 02.01.2027 12:00:05 (Feueralarm)");
    EXPECT_EQ(BuildAlarmText("Sirene Nord", start, false, ""),
              "ALARMIERUNG der Schleife: Sirene Nord - 02.01.2027 12:00:05");
    // 26 characters before the name, 42 after it.
    const std::string cut =
        BuildAlarmText(std::string(200, 'x'), start, false, "Katastrophenalarm");
    // The 42 characters are 22 for the moment with its separator and 20 for the signal in
    // parentheses with the space before it. That leaves 159 - 26 - 42 = 91 characters for the
    // name.
    EXPECT_EQ(cut, "ALARMIERUNG der Schleife: " + std::string(159 - 26 - 42, 'x') +
                       " - 02.01.2027 12:00:05 (Katastrophenalarm)");
    EXPECT_EQ(CountSeptets(cut), 159);
    // The signal belongs to the first line, so it comes before the line break and the answer line
    // follows it.
    EXPECT_EQ(BuildAlarmText("Sirene", start, true, "Feueralarm"),
              "ALARMIERUNG der Schleife: Sirene - 02.01.2027 12:00:05 (Feueralarm)\n" +
                  std::string(kReplyHintLine));
}

// With replies on, the answer line goes below; a long name gives way so that the moment and the
// whole line stay within one SMS (112 characters and septets besides the name; an escape takes two
// septets).
TEST(AlarmTextTest, TheAnswerLineKeepsTheMomentAndFitsOneMessage) {
    const DateTimeValue start = At(2027, 12, 31, 23, 59, 59);
    const std::string line =
        " - 31.12.2027 23:59:59\nAntwort: 1/ja = komme, 2 = sp\xE4ter, 0 = nein; mit Minuten: ja "
        "10";
    struct Case {
        std::string loop;
        std::string kept;  // the part of the name the SMS keeps
    };
    // The name may use 159 - 112 = 47 characters and 160 - 112 = 48 septets. Plain letters stop at
    // 47 characters, the two-septet character at 24 (48 septets), and 40 letters, a bracket and 6
    // letters reach both limits. The literal with the umlaut is split because a hex escape would
    // otherwise swallow the following d as another hex digit.
    const Case cases[] = {
        {"Nord", "Nord"},
        {"S\xFC"
         "d",
         "S\xFC"
         "d"},
        {std::string(47, 'x'), std::string(47, 'x')},
        {std::string(200, 'x'), std::string(47, 'x')},
        {std::string(100, '\x80'), std::string(24, '\x80')},
        {std::string(40, 'y') + "[" + std::string(40, 'z'),
         std::string(40, 'y') + "[" + std::string(6, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        const std::string text = BuildAlarmText(c.loop, start, true);
        EXPECT_EQ(text, "ALARMIERUNG der Schleife: " + c.kept + line);
        EXPECT_LE(CountSeptets(text), 160);
        EXPECT_LE(text.size(), 159u);
    }
    // Off, the text is today's, byte for byte.
    EXPECT_EQ(BuildAlarmText("Nord", start, false),
              "ALARMIERUNG der Schleife: Nord - 31.12.2027 23:59:59");
    EXPECT_EQ(BuildAlarmText(std::string(200, 'x'), start, false),
              ("ALARMIERUNG der Schleife: " + std::string(200, 'x')).substr(0, 159));
}

}  // namespace
}  // namespace pagora
