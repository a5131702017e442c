/*
 * Checks that a configuration survives the way from the operator's TOML through SMSConfig1.dat
 * (settings and tone loops for the monitor) and SMSConfig2.dat (the alarm plan) and back.
 * ParseAdminToml yields an AdminConfig, WriteConfigFiles turns it into both files, and either the
 * detector's own loader or ReadConfigFiles reads them again. The monitor file is scrambled by byte
 * position, so a byte that moves meets another digit. The later tests run pagora-admin itself and
 * judge its exit code, its messages and the files it leaves or must not leave. No test relies on
 * what another one wrote.
 */
#include "admin/config/ConfigFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "admin/config/TomlConfig.h"
#include "common/FormatConstants.h"
#include "common/Scrambler.h"
#include "detector/Configuration.h"
#include "detector/ConfigurationWriter.h"
#include "tests/admin/AdminFixtures.h"
#include "tests/admin/AdminTestSupport.h"
#include "tests/support/FileMode.h"

namespace pagora {
namespace {

using test::kExampleToml;
using test::kSettingsToml;

// Reads the written file with the detector's decoder rather than the admin tool's reader, so a
// mistake shared by the tool's own writer and reader would still show.
TEST(ConfigurationWriterTest, TheMonitorsLoaderReadsBackSettingsAndLoops) {
    test::ScratchDirectory dir;
    const AdminConfig config = ParseAdminToml(kExampleToml, "example.toml");
    WriteConfigFiles(config, dir.Path());

    const ConfigurationResult loaded =
        DecodeConfigurationFile(test::ReadFile(MonitorFilePath(dir.Path())));
    ASSERT_EQ(loaded.problem, ConfigurationProblem::None);
    EXPECT_TRUE(loaded.notes.empty());
    // Compared as a whole, in the order of the struct's fields; the last value, 3600000, is
    // restartPeriodMs, which also ends the settings in the file.
    const DetectorSettings expected{60, 300, 2, 5000, 8, 20, 60000, 90, 30, 3600000};
    EXPECT_EQ(loaded.configuration.settings, expected);
    // The loop without tones lives in the plan only.
    ASSERT_EQ(loaded.configuration.loops.size(), 2u);
    const LoopEntry& nord = loaded.configuration.loops[0];
    EXPECT_EQ(nord.name, "Nord");
    ASSERT_EQ(nord.toneCount, 5);
    EXPECT_EQ(nord.tones[0].frequency, 1060);
    EXPECT_FALSE(nord.tones[0].hasAlt);
    EXPECT_EQ(nord.tones[2].frequency, 1270);
    EXPECT_TRUE(nord.tones[2].hasAlt);
    EXPECT_EQ(nord.tones[2].altFrequency, 2600);
    // The literal is split because a hex escape takes every hex digit that follows: "\xFCd" would
    // be one oversized character. Names are held one byte per character, so ü is 0xFC and € is
    // 0x80.
    EXPECT_EQ(loaded.configuration.loops[1].name,
              "S\xFC"
              "d \x80");
    // The indexes differ because the loop without tones is skipped: the third loop of the TOML is
    // the second in the monitor file.
    EXPECT_EQ(TonesOf(loaded.configuration.loops[1]), config.loops[2].tones);
}

// A name byte that the digit table turns into 0 at its place in the file would end the text
// there; the writer moves the name with blanks in front of the number before it.
TEST(ConfigurationWriterTest, MovesANameWhoseByteWouldScrambleToZero) {
    AdminConfig config = ParseAdminToml(kSettingsToml, "settings.toml");
    // Without loops the text ends right after the last setting, so its length is the position at
    // which the first loop's name would start.
    const std::size_t nameStart = BuildConfigurationText(ToMonitorConfiguration(config)).size();
    // Find a place j in the name whose file position has a digit other than its name position,
    // so that the name itself is one the sender can receive.
    std::string name;
    // Has no upper bound: it runs until a fitting place turns up. For j = 0 the name is the single
    // special byte, otherwise j letters stand before it.
    for (std::size_t j = 0; name.empty(); ++j) {
        const int inFile = DigitTable(static_cast<int>(nameStart + j));
        if (inFile != 0 && inFile != DigitTable(static_cast<int>(j))) {
            // Scrambling adds the digit to the byte. With digit 3 the byte is 253, and 253 + 3 =
            // 256 wraps to 0 in eight bits. A digit of 0 is ruled out above because 256 would
            // itself be a zero byte.
            name = std::string(j, 'N') + static_cast<char>(256 - inFile);
        }
    }
    config.loops.push_back({name, {{1060, std::nullopt}, {1160, 2600}}, {}, {}, false, {}});
    // A second loop behind the moved name shows that what follows it is still split and
    // unscrambled correctly.
    config.loops.push_back({"Nord", {{1270, std::nullopt}}, {}, {}, false, {}});
    ValidateConfig(config);

    const std::string text = BuildConfigurationText(ToMonitorConfiguration(config));
    // The blank goes between the separator and the number, where reading the number skips it; the
    // name itself must stay unchanged.
    EXPECT_NE(text.find("# "), std::string::npos) << "no blank before the last setting";
    EXPECT_NE(text.find(" 3600000#"), std::string::npos);
    const std::string file = BuildConfigurationFile(ToMonitorConfiguration(config));
    EXPECT_EQ(file.find('\0'), std::string::npos);
    // To a Windows text-mode reader 0x1A ends the file and CR LF shrinks to one byte. Either would
    // lose or shift what follows, and the digits depend on the position.
    EXPECT_EQ(file.find('\x1A'), std::string::npos);
    EXPECT_EQ(file.find("\r\n"), std::string::npos);
    // The blanks belong to the text before scrambling; nothing is added to the file afterwards.
    EXPECT_EQ(Unscrambled(file), text);

    const ConfigurationResult loaded = DecodeConfigurationFile(file);
    ASSERT_EQ(loaded.problem, ConfigurationProblem::None);
    EXPECT_EQ(loaded.configuration.settings.restartPeriodMs, 3600000);
    ASSERT_EQ(loaded.configuration.loops.size(), 2u);
    EXPECT_EQ(loaded.configuration.loops[0].name, name);
    EXPECT_EQ(loaded.configuration.loops[0].toneCount, 2);
    EXPECT_EQ(loaded.configuration.loops[1].name, "Nord");
}

// Covers what the two files cannot keep as the TOML had it: the loop order, and a daily window
// that runs past midnight.
TEST(ConfigFilesTest, ShowListsMonitorLoopsFirstAndSplitsWindowsAcrossMidnight) {
    test::ScratchDirectory dir;
    WriteConfigFiles(ParseAdminToml(kExampleToml, "example.toml"), dir.Path());
    std::vector<std::string> notes;
    const AdminConfig shown = ReadConfigFiles(dir.Path(), notes);
    EXPECT_TRUE(notes.empty());
    ASSERT_EQ(shown.loops.size(), 3u);
    EXPECT_EQ(shown.loops[0].name, "Nord");
    EXPECT_EQ(shown.loops[1].name,
              "S\xFC"
              "d \x80");
    // This loop has no entry in the monitor file, so it is found through the plan alone and comes
    // last, although the example lists it second.
    EXPECT_EQ(shown.loops[2].name, "Plan only");
    EXPECT_EQ(shown.loops[2].groups, std::vector<std::string>{"F\xFChrung"});
    EXPECT_EQ(shown.loops[0].groups, (std::vector<std::string>{"Zug 1", "F\xFChrung"}));
    EXPECT_EQ(shown.comPort, 1);

    // A time of day is stored with the date 1899-12-30, so the expected values must carry that
    // date to compare equal.
    const auto time = [](int h, int m, int s) {
        return AdminDate{AdminDate::Status::Valid, {1899, 12, 30, h, m, s}};
    };
    // The window from 22:30 to 05:00 comes back as two, the first ending at 23:59:59 and the
    // second starting at 00:00:00.
    const std::vector<AdminRange> windows = {{time(6, 0, 0), time(22, 0, 0)},
                                             {time(22, 30, 0), time(23, 59, 59)},
                                             {time(0, 0, 0), time(5, 0, 0)}};
    EXPECT_EQ(shown.groups[0].dailyWindows, windows);
    // An unset date and an unreadable one stay apart, so that show-config can print them as "null"
    // and "invalid" and write-config can restore them.
    EXPECT_EQ(shown.groups[0].periods[1].start.status, AdminDate::Status::Null);
    EXPECT_EQ(shown.groups[0].periods[1].end.status, AdminDate::Status::Invalid);
}

// The operator's round trip through the real program: what show-config prints, write-config
// takes back without change.
TEST(ConfigFilesTest, ShowWriteShowThroughTheProgramIsStable) {
    test::ScratchDirectory dir;
    test::WriteFile(dir / "example.toml", kExampleToml);
    const std::string admin = test::Admin();
    auto write = [&](const std::string& toml) {
        const test::CommandResult result =
            test::Run(admin + " write-config " + toml + " --dir " + dir.Path(), dir);
        EXPECT_EQ(result.exitCode, 0) << result.err;
    };
    auto show = [&] {
        const test::CommandResult result =
            test::Run(admin + " show-config --dir " + dir.Path(), dir);
        // EXPECT, not ASSERT: a fatal assertion returns without a value and does not compile in a
        // lambda that returns a string.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return result.out;
    };
    write(dir / "example.toml");
    const std::string first = show();
    test::WriteFile(dir / "shown.toml", first);
    write(dir / "shown.toml");
    // The bytes to compare with are taken after the second write. The example's loop order differs
    // from the one show-config prints, so the first write may order the plan differently.
    const std::string monitorFile = test::ReadFile(dir / "SMSConfig1.dat");
    const std::string planFile = test::ReadFile(dir / "SMSConfig2.dat");
    const std::string second = show();
    EXPECT_EQ(second, first);
    test::WriteFile(dir / "shown.toml", second);
    write(dir / "shown.toml");
    EXPECT_EQ(test::ReadFile(dir / "SMSConfig1.dat"), monitorFile);
    EXPECT_EQ(test::ReadFile(dir / "SMSConfig2.dat"), planFile);

    // Looks at the first output itself, since a stable round trip alone would not notice a value
    // lost on the very first write. The program prints UTF-8 and escapes quotes and backslashes.
    for (const char* expected : {"periods = [[2026-01-01T00:00:00, 2026-12-31T23:59:59], "
                                 "[\"null\", \"invalid\"]]",
                                 "[22:30:00, 23:59:59], [00:00:00, 05:00:00]]", "name = \"Süd €\"",
                                 "remark = \"Zugführerin \\\"E\\\" \\\\ 1\""}) {
        EXPECT_NE(first.find(expected), std::string::npos) << expected << "\n" << first;
    }
}

// Around 0xFFFE bytes a text changes its length form in the plan; the sender must read back
// what we wrote.
TEST(ConfigFilesTest, LongRemarksRoundTripThroughBothFiles) {
    // 65533, 65534 and 65535 bytes: just below, at and just above the limit.
    for (std::size_t length : {0xFFFDu, 0xFFFEu, 0xFFFFu}) {
        SCOPED_TRACE(length);
        test::ScratchDirectory dir;
        AdminConfig config = ParseAdminToml(kExampleToml, "example.toml");
        config.groups[0].persons[0].remark = std::string(length, 'r');
        WriteConfigFiles(config, dir.Path());
        std::vector<std::string> notes;
        const AdminConfig read = ReadConfigFiles(dir.Path(), notes);
        // Stops before groups[0] if the group was lost, as indexing an empty vector is undefined;
        // persons.at(0) throws instead.
        ASSERT_EQ(read.groups.size(), config.groups.size());
        EXPECT_EQ(read.groups[0].persons.at(0).remark, config.groups[0].persons[0].remark);
    }
}

// The two files must change together: a new monitor file beside an old plan could name loops that
// the plan does not hold.
TEST(ConfigFilesTest, AFailedReplaceLeavesBothOldFiles) {
    test::ScratchDirectory dir;
    test::WriteFile(dir / "SMSConfig1.dat", "old monitor file");
    // A directory where the plan belongs: its rename fails after the monitor file's succeeded.
    ASSERT_EQ(::mkdir((dir / "SMSConfig2.dat").c_str(), 0755), 0);
    // With a file inside, the directory cannot be cleared away by a plain remove either.
    test::WriteFile(dir / "SMSConfig2.dat/keep", "x");
    EXPECT_THROW(WriteConfigFiles(ParseAdminToml(kExampleToml, "example.toml"), dir.Path()),
                 AdminError);
    EXPECT_EQ(test::ReadFile(dir / "SMSConfig1.dat"), "old monitor file");
    // Two entries, the old monitor file and the directory; a third would be a temporary or backup
    // file left behind. The iterator does not descend, so "keep" is not counted.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

// A fresh installation: show-config says how to begin, prints nothing to redirect and writes
// no file, not even the one asked for with -o.
TEST(ConfigFilesTest, ShowConfigOnAnEmptyInstallationSaysHowToBegin) {
    test::ScratchDirectory out;
    // Kept apart from the output directory, so that it can be checked for being entirely empty
    // after the run.
    test::ScratchDirectory installation;
    // The empty entry is spelled std::string() because the braced list needs one element type.
    for (const std::string& output : {std::string(), " -o " + (out / "pagora.toml")}) {
        SCOPED_TRACE(output);
        const test::CommandResult result =
            test::Run(test::Admin() + " show-config --dir " + installation.Path() + output, out);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        // rfind with position 0 tries only the start of the text, so a result of 0 means the
        // message begins with this sentence.
        EXPECT_EQ(result.err.rfind("In " + installation.Path() +
                                       " gibt es noch keine Konfiguration (SMSConfig1.dat und "
                                       "SMSConfig2.dat fehlen). Zum Beginnen",
                                   0),
                  0u)
            << result.err;
        EXPECT_NE(result.err.find("cp /usr/share/doc/pagora/examples/pagora.example.toml "
                                  "pagora.toml\n"),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("pagora-admin write-config pagora.toml"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(out / "pagora.toml"));
        EXPECT_TRUE(std::filesystem::is_empty(installation.Path()));
    }
}

// One file present is no fresh installation: the error names the file at fault instead of
// explaining how to begin. Both messages are compared in full, so a further complaint about the
// plan's odd content would fail the test.
TEST(ConfigFilesTest, ShowConfigWithAFileMissingOrDamagedFailsWithOneSentence) {
    test::ScratchDirectory dir;
    test::WriteFile(dir / "SMSConfig2.dat", "a plan");
    const test::CommandResult missing =
        test::Run(test::Admin() + " show-config --dir " + dir.Path(), dir);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              dir.Path() + "/SMSConfig1.dat kann nicht geöffnet werden: nicht vorhanden.\n");

    // Version field "abc" reads as version 0.
    test::WriteFile(dir / "SMSConfig1.dat", Scrambled("abc#60#300#"));
    const test::CommandResult damaged =
        test::Run(test::Admin() + " show-config --dir " + dir.Path(), dir);
    EXPECT_EQ(damaged.exitCode, 2);
    EXPECT_EQ(damaged.err, dir.Path() +
                               "/SMSConfig1.dat ist beschädigt oder keine Monitor-"
                               "Konfiguration.\n");
}

// Names and numbers of members: both configuration files and the TOML that show-config -o
// writes are readable by the directory's group only, whatever the operator's umask.
TEST(ConfigFilesTest, WrittenFilesAreReadableByTheGroupOnly) {
    test::ScratchDirectory dir;
    const std::optional<gid_t> other = test::AssignableOtherGroup();
    if (other) {
        // A uid of -1 leaves the owner as it is. With a group other than the process's own, the
        // check below proves that the files take the directory's group.
        ASSERT_EQ(::chown(dir.Path().c_str(), static_cast<uid_t>(-1), *other), 0);
    }
    test::WriteFile(dir / "example.toml", kExampleToml);
    test::WriteFile(dir / "SMSConfig1.dat", "left by an earlier version");
    // Set explicitly, since the mode of a newly created file depends on the test's own umask. The
    // replacement must not take over this 0644.
    ASSERT_EQ(::chmod((dir / "SMSConfig1.dat").c_str(), 0644), 0);
    // With umask 000 the system masks no permission bits, so 0640 can only come from the program
    // itself.
    const std::string admin = "umask 000; " + test::Admin();
    ASSERT_EQ(
        test::Run(admin + " write-config " + (dir / "example.toml") + " --dir " + dir.Path(), dir)
            .exitCode,
        0);
    const test::CommandResult shown =
        test::Run(admin + " show-config --dir " + dir.Path() + " -o " + (dir / "shown.toml"), dir);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, "");
    // What -o writes must equal what the same command prints without it.
    EXPECT_EQ(test::ReadFile(dir / "shown.toml"),
              test::Run(test::Admin() + " show-config --dir " + dir.Path(), dir).out);
    for (const char* name : {"SMSConfig1.dat", "SMSConfig2.dat", "shown.toml"}) {
        SCOPED_TRACE(name);
        const test::FileMode mode = test::ModeOf(dir / name);
        EXPECT_EQ(mode.permissions, 0640u);
        if (other) {
            EXPECT_EQ(mode.group, *other);
        }
    }
}

}  // namespace
}  // namespace pagora
