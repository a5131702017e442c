// The members' functions and the loops' re-alarm rules: from the operator's TOML through
// write-config into the settings file, back with show-config where the operator wrote them, and
// what write-config refuses or warns about, each with file and line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/config/SystemToml.h"
#include "tests/admin/AdminFixtures.h"
#include "tests/admin/AdminTestSupport.h"

namespace pagora {
namespace {

const std::string kRepliesToml = test::kSettingsToml + R"(
[[loop]]
name = "Nord"
code = "21534"
groups = ["Zug 1"]
escalation_minutes = 3
min_responders = 6
min_functions = { AGT = 4, MA = 1 }
escalation_groups = ["Reserve"]
summary_groups = ["Führung"]

[[group]]
name = "Zug 1"

[[group.person]]
person_id = 7
name_part1 = "Erika"
number1 = "0170 1234567"
functions = ["AGT", "MA"]

[[group.person]]
person_id = 8
name_part1 = "Max"
number1 = "0170 7654321"
functions = ["AGT", "GF"]

[[group]]
name = "Reserve"

[[group.person]]
person_id = 9
name_part1 = "Rita"
number1 = "0171 1"

[[group]]
name = "Führung"

[[group.person]]
person_id = 7
name_part1 = "Erika"
number1 = "0170 1234567"
functions = ["AGT", "MA"]

[system]
incident_seconds = 60

[system.replies]
enabled = true
)";

// The line of the first line of `text` that holds `marker`, counted by the test itself.
int LineOf(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    int line = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n' ? 1 : 0;
    return line;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class ReplyConfigTest : public ::testing::Test {
protected:
    test::CommandResult WriteConfig(const std::string& toml, const std::string& dir) {
        test::WriteFile(mDir / "config.toml", toml);
        return test::Run(
            test::Admin() + " write-config " + (mDir / "config.toml") + " --dir " + dir, mDir);
    }
    test::ScratchDirectory mDir;
};

TEST_F(ReplyConfigTest, FunctionsAndReAlarmRulesTravelThroughTheSettingsFileAndShowConfig) {
    test::ScratchDirectory first;
    const test::CommandResult written = WriteConfig(kRepliesToml, first.Path());
    ASSERT_EQ(written.exitCode, 0) << written.err;

    const SystemSettings settings = ReadSystemSettingsFile(first.Path());
    EXPECT_TRUE(settings.replies.enabled);
    EXPECT_EQ(settings.replies.incidentSeconds, 60);
    const std::map<std::int32_t, std::vector<std::string>> functions = {{7, {"AGT", "MA"}},
                                                                        {8, {"AGT", "GF"}}};
    EXPECT_EQ(settings.replies.personFunctions, functions);
    const std::vector<EscalationRule> rules = {
        {"Nord", 3, 6, {{"AGT", 4}, {"MA", 1}}, {"Reserve"}, {"Führung"}}};
    EXPECT_EQ(settings.replies.rules, rules);

    const test::CommandResult shown =
        test::Run(test::Admin() + " show-config --dir " + first.Path(), mDir);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    for (const std::string& part : {
             std::string("groups = [\"Zug 1\"]\nescalation_minutes = 3\nmin_responders = 6\n"
                         "min_functions = { \"AGT\" = 4, \"MA\" = 1 }\n"
                         "escalation_groups = [\"Reserve\"]\nsummary_groups = [\"Führung\"]\n"),
             std::string("name_part1 = \"Max\"\nname_part2 = \"\"\nremark = \"\"\n"
                         "number1 = \"0170 7654321\"\nnumber2 = \"\"\nuse_number1 = true\n"
                         "use_number2 = false\nfunctions = [\"AGT\", \"GF\"]\n"),
             std::string("\nincident_seconds = 60\n"),
             std::string("\n[system.replies]\nenabled = true\nwindow_minutes = 30\n"
                         "country_code = \"49\"\n"),
         }) {
        EXPECT_NE(shown.out.find(part), std::string::npos) << part << "\n---\n" << shown.out;
    }
    // The generated tables stay in the settings file: the operator writes them nowhere.
    EXPECT_EQ(shown.out.find("[system.replies.functions]"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("[[system.replies.rule]]"), std::string::npos) << shown.out;

    // What show-config prints writes the same installation again.
    test::ScratchDirectory second;
    const test::CommandResult again = WriteConfig(shown.out, second.Path());
    ASSERT_EQ(again.exitCode, 0) << again.err;
    for (const char* file : {kSystemSettingsFileName, kPlanFileName, kMonitorConfigFileName}) {
        EXPECT_EQ(test::ReadFile(second / file), test::ReadFile(first / file)) << file;
    }
}

TEST_F(ReplyConfigTest, WriteConfigRefusesWhatTheReAlarmCannotUseWithFileAndLine) {
    struct Case {
        std::string from, to;  // the change to kRepliesToml
        std::string marker;    // the line the sentence names holds this
        std::string sentence;  // after "config.toml:<line>: "
    };
    const Case cases[] = {
        {"escalation_groups = [\"Reserve\"]", "escalation_groups = [\"Reserve\", \"Ersatz\"]",
         "escalation_groups",
         "Schleife 'Nord': 'escalation_groups' nennt die Gruppe 'Ersatz', die es nicht gibt (es "
         "gibt 'Zug 1', 'Reserve', 'Führung')."},
        {"summary_groups = [\"Führung\"]", "summary_groups = [\"Fuehrung\"]", "summary_groups",
         "Schleife 'Nord': 'summary_groups' nennt die Gruppe 'Fuehrung', die es nicht gibt (es "
         "gibt 'Zug 1', 'Reserve', 'Führung')."},
        {"MA = 1 }", "MA = 1, Maschinist = 1 }", "Maschinist",
         "Schleife 'Nord': 'min_functions' verlangt 'Maschinist', aber keine Person hat diese "
         "Funktion ('functions' einer Person, genau so geschrieben)."},
        {"escalation_minutes = 3", "escalation_minutes = -3", "escalation_minutes",
         "Schleife 'Nord': 'escalation_minutes' muss eine ganze Zahl von 0 bis 240 sein; negative "
         "Zahlen gibt es hier nicht."},
        {"min_responders = 6", "min_responders = -6", "min_responders",
         "Schleife 'Nord': 'min_responders' muss eine ganze Zahl von 0 bis 1000 sein; negative "
         "Zahlen gibt es hier nicht."},
        {"AGT = 4", "AGT = -4", "min_functions",
         "Schleife 'Nord': 'AGT' in 'min_functions' muss eine ganze Zahl von 0 bis 1000 sein; "
         "negative Zahlen gibt es hier nicht."},
        {"functions = [\"AGT\", \"GF\"]", "functions = \"AGT\"", "functions = \"AGT\"",
         "Gruppe 'Zug 1', Person 2: 'functions' muss eine Liste von Texten sein, etwa "
         "[\"AGT\"]."},
        {"person_id = 7\nname_part1 = \"Erika\"\nnumber1 = \"0170 1234567\"\nfunctions = "
         "[\"AGT\", \"MA\"]\n\n[system]",
         "person_id = 7\nname_part1 = \"Erika\"\nnumber1 = \"0170 1234567\"\nfunctions = "
         "[\"MA\"]\n\n[system]",
         "functions = [\"MA\"]",
         "Gruppe 'Führung', Person 1: die Person 7 hat anderswo andere Funktionen; eine Person hat "
         "überall dieselben (oder 'functions' nur an einer Stelle)."},
        {"enabled = true", "enabled = true\ncountry_code = \"0049\"", "country_code",
         "'country_code' in [system.replies] muss die Landesvorwahl aus Ziffern sein, ohne + und "
         "ohne 00, etwa \"49\"."},
        {"incident_seconds = 60", "incident_seconds = -60", "incident_seconds",
         "'incident_seconds' in [system] muss eine ganze Zahl von 0 bis 3600 sein; negative "
         "Zahlen gibt es hier nicht."},
        {"enabled = true", "enabled = true\n\n[system.replies.functions]\n\"9\" = [\"AGT\"]",
         "[system.replies.functions]",
         "[system]: unbekannter Schlüssel 'functions' in [system.replies]: die Funktionen stehen "
         "als 'functions' bei den Personen, die Nachalarmierung bei den Schleifen ([[loop]])."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        test::ScratchDirectory dir;
        const std::string toml = Replaced(kRepliesToml, c.from, c.to);
        const test::CommandResult written = WriteConfig(toml, dir.Path());
        EXPECT_EQ(written.exitCode, 2);
        const std::string expected = (mDir / "config.toml") + ":" +
                                     std::to_string(LineOf(toml, c.marker)) + ": " + c.sentence;
        EXPECT_NE(written.err.find(expected), std::string::npos) << expected << "\n---\n"
                                                                 << written.err;
        EXPECT_FALSE(std::filesystem::exists(dir / kSystemSettingsFileName));
    }
}

TEST_F(ReplyConfigTest, WriteConfigWarnsAboutKeysThatDoNotDoWhatTheySeemTo) {
    struct Case {
        std::string from, to;
        std::string marker;
        std::string sentence;
    };
    const Case cases[] = {
        {"enabled = true", "enabled = false", "escalation_minutes",
         "Schleife 'Nord': die Nachalarmierung zählt Rückmeldungen, aber [system.replies] enabled "
         "ist false: die Alarm-SMS sagt den Mitgliedern nicht, wie sie antworten."},
        {"escalation_minutes = 3", "escalation_minutes = 0", "name = \"Nord\"",
         "Schleife 'Nord': ohne 'escalation_minutes' gibt es weder Nachalarmierung noch "
         "Zusammenfassung; die übrigen Schlüssel der Nachalarmierung wirken nicht."},
        {"min_responders = 6\nmin_functions = { AGT = 4, MA = 1 }\n", "", "escalation_minutes",
         "Schleife 'Nord': 'escalation_groups' ohne 'min_responders' oder 'min_functions' wird "
         "nie alarmiert."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        test::ScratchDirectory dir;
        const std::string toml = Replaced(kRepliesToml, c.from, c.to);
        const test::CommandResult written = WriteConfig(toml, dir.Path());
        EXPECT_EQ(written.exitCode, 0) << written.err;
        const std::string expected = "Warnung: " + (mDir / "config.toml") + ":" +
                                     std::to_string(LineOf(toml, c.marker)) + ": " + c.sentence;
        EXPECT_NE(written.err.find(expected), std::string::npos) << expected << "\n---\n"
                                                                 << written.err;
    }
}

}  // namespace
}  // namespace pagora
