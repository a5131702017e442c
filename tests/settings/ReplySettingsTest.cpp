// incident_seconds, [system.replies] and the tables write-config makes of the persons' functions
// and the loops' re-alarm rules, as monitor and sender read them from the settings file.

#include <gtest/gtest.h>

#include <string>

#include "settings/SystemSettings.h"

namespace pagora {
namespace {

// The round trip goes through text: FormatSystemSettings writes the settings, ParseSystemSettings
// reads them into a fresh object, and the two reply parts must be equal.
TEST(ReplySettingsTest, EveryKeyReadsBackAsWritten) {
    SystemSettings settings;
    settings.replies.enabled = true;
    settings.replies.countryCode = "43";
    // Zero is the lowest value allowed and must come back as 0, not as the default of 90.
    settings.replies.incidentSeconds = 0;
    settings.replies.windowMinutes = 45;
    // Person numbers become quoted keys in the file. A negative one such as -3 must survive that
    // as well.
    settings.replies.personFunctions = {{7, {"AGT", "MA"}}, {-3, {"Gruppenführer"}}};
    // The second rule covers the awkward forms: quotation marks in the loop's name, which have to
    // be escaped in the file, and empty lists, which must read back as empty.
    settings.replies.rules = {
        {"Nord", 3, 6, {{"AGT", 4}, {"MA", 1}}, {"Reserve"}, {"Führung", "Wehrleitung"}},
        {"Süd \"2\"", 5, 0, {}, {}, {"Führung"}},
    };
    SystemSettings read;
    std::string error;
    ASSERT_TRUE(ParseSystemSettings(FormatSystemSettings(settings), "f", read, error)) << error;
    EXPECT_EQ(read.replies, settings.replies);
}

TEST(ReplySettingsTest, AFileWithoutThemGivesTheDefaultsAndDefaultsAddNothing) {
    SystemSettings read;
    std::string error;
    // The file has another key in [system], so the defaults below hold for a file in use and not
    // just for an empty one.
    ASSERT_TRUE(ParseSystemSettings("[system]\naudio_device = \"hw:1\"\n", "f", read, error));
    EXPECT_FALSE(read.replies.enabled);
    EXPECT_EQ(read.replies.incidentSeconds, 90);
    EXPECT_EQ(read.replies.windowMinutes, 30);
    EXPECT_EQ(read.replies.countryCode, "49");
    EXPECT_TRUE(read.replies.rules.empty());
    EXPECT_TRUE(read.replies.personFunctions.empty());
    // Default settings must write neither the table nor the key; the search looks for the bare
    // words anywhere in the text.
    const std::string text = FormatSystemSettings(SystemSettings{});
    EXPECT_EQ(text.find("replies"), std::string::npos) << text;
    EXPECT_EQ(text.find("incident_seconds"), std::string::npos) << text;
}

TEST(ReplySettingsTest, RefusesValuesTheRepliesCannotUseNamingTheLine) {
    struct Case {
        std::string text;  // after "[system]\n"
        std::string error;
    };
    const Case cases[] = {
        {"incident_seconds = -1\n",
         "E, Zeile 2: 'incident_seconds' in [system] muss eine ganze Zahl von 0 bis 3600 sein; "
         "negative Zahlen gibt es hier nicht."},
        {"incident_seconds = 1.5\n",
         "E, Zeile 2: 'incident_seconds' in [system] muss eine ganze Zahl von 0 bis 3600 sein."},
        {"[system.replies]\nenabled = \"ja\"\n",
         "E, Zeile 3: 'enabled' in [system.replies] muss true oder false sein."},
        {"[system.replies]\nwindow_minutes = 0\n",
         "E, Zeile 3: 'window_minutes' in [system.replies] muss eine ganze Zahl von 1 bis 1440 "
         "sein."},
        {"[system.replies]\ncountry_code = \"+49\"\n",
         "E, Zeile 3: 'country_code' in [system.replies] muss die Landesvorwahl aus Ziffern sein, "
         "ohne + und ohne 00, etwa \"49\"."},
        {"[system.replies]\ncountry_code = 49\n",
         "E, Zeile 3: 'country_code' in [system.replies] muss die Landesvorwahl aus Ziffern sein, "
         "ohne + und ohne 00, etwa \"49\"."},
        {"[system.replies.functions]\n\"sieben\" = [\"AGT\"]\n",
         "E, Zeile 3: in [system.replies.functions] steht 'sieben', das ist keine Personennummer "
         "(person_id)."},
        {"[system.replies.functions]\n\"7\" = [\"\"]\n",
         "E, Zeile 3: '7' in [system.replies.functions] muss eine Liste nicht leerer Texte sein, "
         "etwa [\"AGT\"]."},
        {"[[system.replies.rule]]\nescalation_minutes = 3\n",
         "E, Zeile 2: [[system.replies.rule]] braucht 'loop', den Namen der Schleife."},
        {"[[system.replies.rule]]\nloop = \"Nord\"\nmin_responders = -2\n",
         "E, Zeile 4: 'min_responders' in [[system.replies.rule]] muss eine ganze Zahl von 0 bis "
         "1000 sein; negative Zahlen gibt es hier nicht."},
        {"[[system.replies.rule]]\nloop = \"Nord\"\nmin_functions = { AGT = -4 }\n",
         "E, Zeile 4: 'AGT' in 'min_functions' in [[system.replies.rule]] muss eine ganze Zahl "
         "von 0 bis 1000 sein; negative Zahlen gibt es hier nicht."},
        {"[[system.replies.rule]]\nloop = \"Nord\"\nescalation_groups = \"Reserve\"\n",
         "E, Zeile 4: 'escalation_groups' in [[system.replies.rule]] muss eine Liste von Texten "
         "sein, etwa [\"Reserve\"]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SystemSettings settings;
        // The marker must survive the refusal, even where valid lines such as loop = "Nord" come
        // before the faulty one: a file is taken whole or not at all.
        settings.audioDevice = "unchanged";
        std::string error;
        EXPECT_FALSE(ParseSystemSettings("[system]\n" + c.text, "E", settings, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(settings.audioDevice, "unchanged");
    }
}

}  // namespace
}  // namespace pagora
