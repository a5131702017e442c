/*
 * Checks how a plan file is read, from raw bytes up to the message the user sees. Inputs come
 * either from WritePlan, for whole plans, or from a PlanArchiveWriter filled by hand, for byte
 * sequences WritePlan would not produce. The layout is strictly sequential: magic, version,
 * counted loops, counted groups, then three settings, so one wrong field shifts everything after
 * it. ParsePlan fills the plan only on success; on any other result the tests expect the plan to
 * keep its defaults. LoadPlan adds file access and reporting on top, and is tested in a temporary
 * directory.
 */
#include "plan/PlanLoader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "common/FormatConstants.h"
#include "plan/PlanArchive.h"
#include "plan/PlanCipher.h"
#include "plan/PlanWriter.h"
#include "tests/plan/PlanTestSupport.h"

namespace pagora {
namespace {

using test::ExpectPlansEqual;
using test::SamplePlan;

// Stands in for the real message display and keeps each message in order, so a test can check both
// the wording and that nothing was shown more than once.
struct RecordingReporter : MessageReporter {
    struct Shown {
        std::string caption, text;
        MessageIcon icon;
    };
    void Show(const std::string& caption, const std::string& text, MessageIcon icon) override {
        shown.push_back({caption, text, icon});
    }
    std::vector<Shown> shown;
};

// Starts a file with the magic (a length byte and 13 characters) and the version. Returning the
// writer by value lets each test append a body of its own.
PlanArchiveWriter Header(const std::string& magic = kPlanMagic, int version = kFormatVersion) {
    PlanArchiveWriter w;
    w.WriteString(magic);
    w.WriteInt32(version);
    return w;
}

// These three values close every plan file in exactly this order. They have no tags, so swapping
// two of them would still load, only with the wrong meaning.
void WriteSettings(PlanArchiveWriter& w, int wait, int timeout, int port) {
    w.WriteInt32(wait);
    w.WriteInt32(timeout);
    w.WriteInt32(port);
}

// Completes a header to the smallest loadable file: no loops, no groups, settings 1, 2 and 3. The
// settings differ from the defaults on purpose, so a test can tell whether the body was read.
std::string EmptyBody(PlanArchiveWriter w) {
    w.WriteInt32(0);
    w.WriteInt32(0);
    WriteSettings(w, 1, 2, 3);
    return w.Bytes();
}

// Comparing with a fresh plan alone would still pass if a default changed, so the numbers are
// pinned as well.
void ExpectDefaults(const AlarmPlan& plan) {
    ExpectPlansEqual(plan, AlarmPlan{});
    EXPECT_EQ(plan.waitMs, 6000);
    EXPECT_EQ(plan.timeoutMs, 5000);
    EXPECT_EQ(plan.comPort, 0);
}

TEST(PlanLoaderTest, WriterAndReaderRoundTrip) {
    const AlarmPlan original = SamplePlan();
    AlarmPlan read;
    ASSERT_EQ(ParsePlan(WritePlan(original), read), PlanLoadResult::Loaded);
    ExpectPlansEqual(read, original);
    // The lookups return pointers into the plan's own vectors, so a result is only good while the
    // plan lives and the vector is not changed. Names must match in upper and lower case.
    EXPECT_EQ(read.FindLoop("Schleife 1"), &read.loops[0]);
    EXPECT_EQ(read.FindLoop("schleife 1"), nullptr);
    EXPECT_EQ(read.FindGroup("Leer"), &read.groups[1]);
    EXPECT_EQ(read.FindGroup("Fehlt"), nullptr);
    // Bytes after the last setting are ignored.
    AlarmPlan withTail;
    ASSERT_EQ(ParsePlan(WritePlan(original) + "tail", withTail), PlanLoadResult::Loaded);
    ExpectPlansEqual(withTail, original);
}

TEST(PlanLoaderTest, NamesAndPersonTextsAreScrambledGroupNamesOfLoopsPlain) {
    const std::string bytes = WritePlan(SamplePlan());
    EXPECT_EQ(bytes.find("Schleife 1"), std::string::npos);
    EXPECT_NE(bytes.find(TransformPlanText("Schleife 1")), std::string::npos);
    // The leading 0x0A is the length byte for the ten letters. The literal is split because the A
    // of the name would otherwise be read as part of the hex escape.
    EXPECT_NE(bytes.find("\x0A"
                         "Atemschutz"),
              std::string::npos);  // plain, in the loop record
    EXPECT_EQ(bytes.find("Anna"), std::string::npos);
    EXPECT_EQ(bytes.substr(0, 14), "\x0DZelvanoPagora");
}

TEST(PlanLoaderTest, MagicAndVersionDecideWhetherTheBodyIsRead) {
    struct Case {
        std::string magic;
        int version;
        PlanLoadResult expected;
    };
    const Case cases[] = {
        {"ZelvanoPagora", 100, PlanLoadResult::Loaded},
        {"zelvanoPagora", 100, PlanLoadResult::Invalid},
        {"ZELVANOPAGORA", 100, PlanLoadResult::Invalid},
        {"ZelvanoPagor", 100, PlanLoadResult::Invalid},
        {"", 100, PlanLoadResult::Invalid},
        {"ZelvanoPagora", 99, PlanLoadResult::Older},
        {"ZelvanoPagora", -1, PlanLoadResult::Older},
        {"ZelvanoPagora", 101, PlanLoadResult::Newer},
    };
    for (const Case& c : cases) {
        AlarmPlan plan;
        EXPECT_EQ(ParsePlan(EmptyBody(Header(c.magic, c.version)), plan), c.expected)
            << c.magic << " " << c.version;
        // A wait time of 1 comes from EmptyBody and 6000 is the default, so this line shows
        // whether the settings reached the plan. A refused version must leave it untouched even
        // though the body behind it is well formed.
        EXPECT_EQ(plan.waitMs, c.expected == PlanLoadResult::Loaded ? 1 : 6000);
    }
}

TEST(PlanLoaderTest, EveryCutOfAFileIsInvalidAndLeavesTheDefaults) {
    const std::string bytes = WritePlan(SamplePlan());
    // Runs from the empty file up to one byte short of the whole, so the cut falls once at each
    // position, including inside numbers, strings and the last setting. Nothing already read may
    // remain in the plan.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        AlarmPlan plan;
        ASSERT_EQ(ParsePlan(bytes.substr(0, length), plan), PlanLoadResult::Invalid) << length;
        ExpectDefaults(plan);
    }
}

TEST(PlanLoaderTest, CountsBeyondTheDataAreInvalid) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    PlanArchiveWriter manyLoops = Header();
    // Announces 2147483647 loops with no byte behind it. The reader must fail on the missing data,
    // not reserve memory on the strength of the count.
    manyLoops.WriteInt32(0x7FFFFFFF);
    PlanArchiveWriter longString = Header();
    longString.WriteInt32(1);
    longString.WriteByte(0xFF);
    longString.WriteByte(0xFF);
    longString.WriteByte(0xFF);
    // Read as unsigned, -2 is 0xFFFFFFFE, or 4294967294 bytes. The three 0xFF bytes before it lead
    // the reader through the short length forms to this 32-bit one.
    longString.WriteInt32(-2);  // a 4 GB string in a file of a few bytes
    PlanArchiveWriter manyPersons = Header();
    manyPersons.WriteInt32(0);
    manyPersons.WriteInt32(1);
    manyPersons.WriteString("G");
    manyPersons.WriteInt32(1);
    // Follows a complete start of a group record (name and active flag), so the false count sits
    // one level deeper than the loop count above.
    manyPersons.WriteInt32(1000000);
    const Case cases[] = {{"loops", manyLoops.Bytes()},
                          {"string", longString.Bytes()},
                          {"persons", manyPersons.Bytes()}};
    for (const Case& c : cases) {
        AlarmPlan plan;
        EXPECT_EQ(ParsePlan(c.bytes, plan), PlanLoadResult::Invalid) << c.what;
        ExpectDefaults(plan);
    }
}

TEST(PlanLoaderTest, CountsBelowOneReadNoRecordsAndSettingsFollow) {
    PlanArchiveWriter w = Header();
    w.WriteInt32(-5);  // loops
    w.WriteInt32(1);   // groups
    w.WriteString(TransformPlanText("G"));
    w.WriteInt32(0);   // not active
    w.WriteInt32(-1);  // persons
    w.WriteInt32(0);   // periods
    w.WriteInt32(-3);  // windows
    // Weekday flags are 32-bit numbers and any non-zero value counts as set, so 2 and -1 both read
    // as true.
    for (int flag : {2, -1, 0, 0, 0, 0, 1}) w.WriteInt32(flag);
    WriteSettings(w, 7, 8, 9);
    AlarmPlan plan;
    ASSERT_EQ(ParsePlan(w.Bytes(), plan), PlanLoadResult::Loaded);
    EXPECT_TRUE(plan.loops.empty());
    ASSERT_EQ(plan.groups.size(), 1u);
    const PlanGroup& g = plan.groups[0];
    EXPECT_EQ(g.name, "G");
    EXPECT_FALSE(g.active);
    EXPECT_TRUE(g.persons.empty());
    EXPECT_TRUE(g.periods.empty());
    EXPECT_TRUE(g.dailyWindows.empty());
    const std::array<bool, 7> expected{true, true, false, false, false, false, true};
    EXPECT_EQ(g.weekdays, expected);
    // The settings arriving as 7, 8 and 9 prove that the negative counts consumed no bytes of
    // their own.
    EXPECT_EQ(plan.waitMs, 7);
    EXPECT_EQ(plan.timeoutMs, 8);
    EXPECT_EQ(plan.comPort, 9);
}

TEST(PlanLoaderTest, PersonFlagBytesAndDatesAreTakenOver) {
    PlanArchiveWriter w = Header();
    w.WriteInt32(0);
    w.WriteInt32(1);
    w.WriteString(TransformPlanText("G"));
    w.WriteInt32(1);
    w.WriteInt32(1);  // one person
    w.WriteInt32(-42);
    // The two use flags are single bytes, unlike the 32-bit group flags. 0x80 checks that the
    // whole byte is tested and not just its lowest bit.
    w.WriteByte(0x80);
    w.WriteByte(0x00);
    for (const char* text : {"0170 1", "", "R", "A", "B"}) w.WriteString(TransformPlanText(text));
    w.WriteInt32(1);  // one period: a start with milliseconds, an invalid end
    DateTimeValue start;
    start.SetFromParts(2008, 5, 17, 10, 0, 5);
    // Date values count days, so 0.4 / 86400 adds 400 milliseconds. The reader is expected to drop
    // them and return the plain start value.
    w.WriteDateTime(DateTimeValue(start.value + 0.4 / 86400.0, DateStatus::Valid));
    w.WriteDateTime(DateTimeValue(1.0, DateStatus::Invalid));
    w.WriteInt32(1);  // one window: a null start, an unknown status
    w.WriteDateTime(DateTimeValue(0, DateStatus::Null));
    // Status 7 is no known state. It must become Invalid, so that later code never meets a status
    // outside the enumeration.
    w.WriteDateTime(DateTimeValue(1.0, static_cast<DateStatus>(7)));
    for (int i = 0; i < 7; ++i) w.WriteInt32(1);
    WriteSettings(w, 1, 2, 3);
    AlarmPlan plan;
    ASSERT_EQ(ParsePlan(w.Bytes(), plan), PlanLoadResult::Loaded);
    const PlanPerson& p = plan.groups.at(0).persons.at(0);
    EXPECT_EQ(p.personId, -42);
    EXPECT_TRUE(p.useNumber1);
    EXPECT_FALSE(p.useNumber2);
    EXPECT_EQ(p.number1, "0170 1");
    EXPECT_EQ(p.number2, "");
    EXPECT_EQ(p.remark, "R");
    EXPECT_EQ(p.namePart1, "A");
    EXPECT_EQ(p.namePart2, "B");
    const DatePair& period = plan.groups[0].periods.at(0);
    EXPECT_EQ(period.first.value.status, DateStatus::Valid);
    EXPECT_DOUBLE_EQ(period.first.value.value, start.value);  // to the second
    EXPECT_EQ(period.second.value.status, DateStatus::Invalid);
    const DatePair& window = plan.groups[0].dailyWindows.at(0);
    EXPECT_EQ(window.first.value.status, DateStatus::Null);
    EXPECT_EQ(window.second.value.status, DateStatus::Invalid);
}

TEST(PlanLoaderTest, LongCountAndStringForms) {
    AlarmPlan plan;
    // A count of 0xFFFF is the smallest that no longer fits the 16-bit form, because that value
    // itself announces a 32-bit count.
    PlanLoop loop{"L", std::vector<std::string>(0xFFFF, "g")};
    plan.loops.push_back(loop);
    PlanGroup group;
    group.name = std::string(300, 'N');
    PlanPerson person;
    person.remark = std::string(70000, 'r');
    // 254 and 255 lie on either side of the point where a single length byte stops being enough,
    // since 0xFF announces a longer form.
    person.namePart1 = std::string(254, 'a');
    person.namePart2 = std::string(255, 'b');
    group.persons.push_back(person);
    plan.groups.push_back(group);
    const std::string bytes = WritePlan(plan);
    // The loop record: name "L", then the escaped count 0xFFFF, 0x0000FFFF.
    const std::size_t loopAt = 14 + 4 + 4;
    EXPECT_EQ(bytes.substr(loopAt + 2, 6), std::string("\xFF\xFF\xFF\xFF\x00\x00", 6));
    // 300 is 0x012C, stored low byte first after the 0xFF marker. The name itself is scrambled,
    // but its length bytes are not.
    EXPECT_NE(bytes.find(std::string("\xFF\x2C\x01", 3)), std::string::npos);  // 300
    // 70000 is 0x00011170: too large for 16 bits, so 0xFF and 0xFFFF come first and the 32-bit
    // length follows.
    EXPECT_NE(bytes.find(std::string("\xFF\xFF\xFF\x70\x11\x01\x00", 7)), std::string::npos);
    AlarmPlan read;
    ASSERT_EQ(ParsePlan(bytes, read), PlanLoadResult::Loaded);
    ExpectPlansEqual(read, plan);
}

TEST(PlanLoaderTest, StringLengthsAroundTheSixteenBitMarkerRoundTrip) {
    // 0xFFFE after the 0xFF byte is the marker of the 16-bit character form: a text of that
    // length must take the 32-bit length form, or the reader sees a marker.
    struct Case {
        std::size_t length;
        std::string prefix;
    };
    // The explicit sizes matter: the longer prefixes contain zero bytes, at which a string built
    // from the bare literal would end.
    const Case cases[] = {
        {0xFFFD, std::string("\xFF\xFD\xFF", 3)},
        {0xFFFE, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
        {0xFFFF, std::string("\xFF\xFF\xFF\xFF\xFF\x00\x00", 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        PlanArchiveWriter writer;
        writer.WriteString(std::string(c.length, 'r'));
        EXPECT_EQ(writer.Bytes().substr(0, c.prefix.size()), c.prefix);
        // The length prefix and the characters are all there is; no terminating zero is written.
        EXPECT_EQ(writer.Bytes().size(), c.prefix.size() + c.length);

        AlarmPlan plan;
        PlanGroup group;
        group.name = "G";
        PlanPerson person;
        person.remark = std::string(c.length, 'r');
        group.persons.push_back(person);
        plan.groups.push_back(group);
        AlarmPlan read;
        ASSERT_EQ(ParsePlan(WritePlan(plan), read), PlanLoadResult::Loaded);
        ExpectPlansEqual(read, plan);
    }
}

TEST(PlanLoaderTest, SixteenBitStringsAreConvertedThenUnscrambled) {
    PlanArchiveWriter w = Header();
    w.WriteInt32(1);
    // The text is scrambled as single bytes and then widened, so the reader has to undo this in
    // reverse: first back to Windows-1252, then unscramble. The other order would run the cipher
    // over 16-bit units.
    w.WriteWideString(
        TransformPlanText("Gro\xDF"
                          "alarm \x80"));
    // Group names inside a loop are counted in the short form that WriteCount writes, not with the
    // 32-bit number used for loops and groups.
    w.WriteCount(2);
    w.WriteWideString("Z\xFCge");
    // A character without a Windows-1252 form becomes '?'.
    w.WriteByte(0xFF);
    w.WriteByte(0xFE);
    w.WriteByte(0xFF);
    w.WriteByte(0x02);
    // Two characters, low byte first: 0x4E2D, which Windows-1252 lacks, and 0x0041, an A. The
    // length byte 0x02 counts characters, so four bytes follow it, and the result is "?A".
    for (unsigned char b : {0x2D, 0x4E, 0x41, 0x00}) w.WriteByte(b);
    w.WriteInt32(0);
    WriteSettings(w, 1, 2, 3);
    AlarmPlan plan;
    ASSERT_EQ(ParsePlan(w.Bytes(), plan), PlanLoadResult::Loaded);
    ASSERT_EQ(plan.loops.size(), 1u);
    EXPECT_EQ(plan.loops[0].name,
              "Gro\xDF"
              "alarm \x80");
    EXPECT_EQ(plan.loops[0].groupNames, (std::vector<std::string>{"Z\xFCge", "?A"}));
    // A 16-bit string cut short is a cut file.
    const std::string cut = w.Bytes().substr(0, 14 + 4 + 4 + 5);
    AlarmPlan cutPlan;
    EXPECT_EQ(ParsePlan(cut, cutPlan), PlanLoadResult::Invalid);
}

TEST(PlanLoaderTest, RandomBytesFinishCleanly) {
    // The fixed seed makes every run use the same inputs, so a failing round can be repeated.
    std::mt19937 random(2024);
    const std::string valid = WritePlan(SamplePlan());
    const std::string header = Header().Bytes();
    int loaded = 0;
    for (int round = 0; round < 6000; ++round) {
        std::string bytes;
        // Three kinds of input take turns: pure noise, which seldom gets past the magic; a correct
        // header followed by noise, which reaches the record parsing; and a valid file with one to
        // four bytes overwritten, which gets deepest.
        if (round % 3 == 0) {
            bytes.resize(random() % 300);
            for (char& ch : bytes) ch = static_cast<char>(random());
        } else if (round % 3 == 1) {
            bytes = header;
            const std::size_t extra = random() % 300;
            for (std::size_t i = 0; i < extra; ++i) bytes.push_back(static_cast<char>(random()));
        } else {
            bytes = valid;
            for (int flips = 1 + random() % 4; flips > 0; --flips) {
                bytes[random() % bytes.size()] = static_cast<char>(random());
            }
        }
        AlarmPlan plan;
        const PlanLoadResult result = ParsePlan(bytes, plan);
        if (result == PlanLoadResult::Loaded) {
            ++loaded;
        } else {
            // Whatever the damage, a plan that was not loaded must hold no records and still have
            // its default wait time.
            ASSERT_EQ(plan.loops.size() + plan.groups.size(), 0u);
            ASSERT_EQ(plan.waitMs, 6000);
        }
    }
    // Flips in names and settings keep many mutated files readable.
    EXPECT_GT(loaded, 0);
}

// Gives each test a directory of its own, so LoadPlan works on real files and tests running side
// by side do not disturb each other.
class PlanFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/pagora-plan-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
        mPath = mDir + "/" + kPlanFileName;
    }
    void TearDown() override { std::filesystem::remove_all(mDir); }
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before LoadPlan opens it. Binary mode keeps them unaltered.
    void Write(const std::string& bytes) { std::ofstream(mPath, std::ios::binary) << bytes; }
    std::string mDir, mPath;
};

TEST_F(PlanFileTest, EachOutcomeShowsItsMessage) {
    struct Case {
        const char* what;
        std::string bytes;  // empty: no file
        PlanLoadResult expected;
        const char* messageStart;  // nullptr: no message
    };
    const Case cases[] = {
        {"missing", "", PlanLoadResult::Missing,
         "'Zelvano Pagora' ist noch nicht korrekt für den Betrieb konfiguriert.\n\nGrund: Kann "
         "Konfigurationsdatei von 'Zelvano' für 'Zelvano Pagora' nicht finden.\nBitte schreiben "
         "Sie die Konfiguration mit 'pagora-admin write-config'."},
        {"magic", EmptyBody(Header("Zelvanopagora")), PlanLoadResult::Invalid,
         "Es wurde eine ungültige Datendatei gefunden.\nDiese Datei kann nicht geladen werden."},
        {"cut", WritePlan(SamplePlan()).substr(0, 40), PlanLoadResult::Invalid,
         "Es wurde eine ungültige Datendatei gefunden.\nDiese Datei kann nicht geladen werden."},
        {"newer", EmptyBody(Header(kPlanMagic, 101)), PlanLoadResult::Newer,
         "Es wurde eine Datei von einer weiterentwickelten Zelvano-Version gefunden.\nDiese "
         "Zelvano-Version ist nicht in der Lage, die Datei zu öffnen.\nLaden Sie sich die "
         "aktuelle Zelvano Pagora Version von unserer Homepage '"},
        {"older", EmptyBody(Header(kPlanMagic, 99)), PlanLoadResult::Older, nullptr},
        {"good", WritePlan(SamplePlan()), PlanLoadResult::Loaded, nullptr},
    };
    for (const Case& c : cases) {
        // Clears what the previous case wrote, so that a case with empty bytes really finds no
        // file.
        std::filesystem::remove(mPath);
        if (!c.bytes.empty()) Write(c.bytes);
        RecordingReporter reporter;
        AlarmPlan plan;
        EXPECT_EQ(LoadPlan(mPath, plan, reporter), c.expected) << c.what;
        // An older version is refused without a message, so a caller that must react to it has to
        // look at the result.
        if (c.messageStart == nullptr) {
            EXPECT_TRUE(reporter.shown.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(reporter.shown.size(), 1u) << c.what;
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        // The table can therefore leave out the end of the long message.
        EXPECT_EQ(reporter.shown[0].text.rfind(c.messageStart, 0), 0u) << reporter.shown[0].text;
        EXPECT_EQ(reporter.shown[0].icon, MessageIcon::Error);
    }
}

TEST_F(PlanFileTest, NewerVersionMessageNamesTheHomePage) {
    Write(EmptyBody(Header(kPlanMagic, 101)));
    RecordingReporter reporter;
    AlarmPlan plan;
    LoadPlan(mPath, plan, reporter);
    ASSERT_EQ(reporter.shown.size(), 1u);
    EXPECT_EQ(PlanLoadMessage(PlanLoadResult::Newer), reporter.shown[0].text);
    const std::string tail = std::string(kHomepageUrl) +
                             "' herunter, installieren Sie diese und versuchen Sie den\nVorgang "
                             "erneut.";
    const std::string& text = reporter.shown[0].text;
    // Must come before the next line: with a shorter text the unsigned subtraction would wrap
    // around and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(PlanFileTest, ADirectoryInPlaceOfTheFileCountsAsMissing) {
    // On Linux a directory can be opened for reading and fails only on the read itself, so a
    // successful open does not prove that there is a file.
    std::filesystem::create_directory(mPath);
    RecordingReporter reporter;
    AlarmPlan plan;
    EXPECT_EQ(LoadPlan(mPath, plan, reporter), PlanLoadResult::Missing);
    EXPECT_EQ(reporter.shown.size(), 1u);
}

}  // namespace
}  // namespace pagora
