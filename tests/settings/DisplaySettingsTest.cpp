// [system.display] as the monitor reads it from the settings file and writes it back.

#include <gtest/gtest.h>

#include <string>

#include "settings/SystemSettings.h"

namespace pagora {
namespace {

// A case passes only if both the return value and the whole German message match, so a changed
// word in a sentence fails here too. For the accepted tables only the verdict is checked; the
// values read are the next test's business.
TEST(DisplaySettingsTest, ReadsTheTableAndRefusesWhatCannotWork) {
    struct Case {
        const char* table;  // the lines after [system.display]
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {"listen = \"127.0.0.1:8080\"\n", ""},
        {"listen = \"[::1]:8080\"\nalarm_minutes = 45\nstay_on = [\"19:00-23:30\", "
         "\"22:00-02:00\"]\n",
         ""},
        {"listen = \"0.0.0.0:8080\"\ntoken_file = \"/etc/pagora/anzeige.token\"\n"
         "display_on = \"/usr/local/bin/tv-an\"\ndisplay_off = \"/usr/local/bin/tv-aus\"\n",
         ""},
        {"listen = \"0.0.0.0:8080\"\n",
         "Einstellungen, Zeile 3: 'listen' in [system.display] nennt 0.0.0.0, das von anderen "
         "Rechnern erreichbar ist: bitte 'token_file' mit dem Zugangsschlüssel eintragen (Datei "
         "0600 oder 0640)."},
        {"listen = \"192.168.1.20:8080\"\n",
         "Einstellungen, Zeile 3: 'listen' in [system.display] nennt 192.168.1.20, das von "
         "anderen Rechnern erreichbar ist: bitte 'token_file' mit dem Zugangsschlüssel eintragen "
         "(Datei 0600 oder 0640)."},
        {"listen = \"localhost\"\n",
         "Einstellungen, Zeile 3: 'listen' in [system.display] muss Adresse und Port nennen, etwa "
         "\"127.0.0.1:8080\" (IPv6 in eckigen Klammern: \"[::1]:8080\")."},
        {"listen = \"127.0.0.1:70000\"\n",
         "Einstellungen, Zeile 3: 'listen' in [system.display] muss Adresse und Port nennen, etwa "
         "\"127.0.0.1:8080\" (IPv6 in eckigen Klammern: \"[::1]:8080\")."},
        {"listen = \"::1:8080\"\n",
         "Einstellungen, Zeile 3: 'listen' in [system.display] muss Adresse und Port nennen, etwa "
         "\"127.0.0.1:8080\" (IPv6 in eckigen Klammern: \"[::1]:8080\")."},
        {"listen = \"127.0.0.1:8080\"\ndisplay_on = \"tv-an\"\n",
         "Einstellungen, Zeile 4: 'display_on' in [system.display] muss ein absoluter Pfad sein."},
        {"alarm_minutes = 0\n",
         "Einstellungen, Zeile 3: 'alarm_minutes' in [system.display] muss eine ganze Zahl von 1 "
         "bis 1440 sein (Minuten)."},
        {"stay_on = [\"19-23\"]\n",
         "Einstellungen, Zeile 3: 'stay_on' in [system.display] muss eine Liste von Zeitspannen "
         "sein, etwa [\"19:00-23:30\"]."},
        {"stay_on = [\"19:00-19:00\"]\n",
         "Einstellungen, Zeile 3: 'stay_on' in [system.display] muss eine Liste von Zeitspannen "
         "sein, etwa [\"19:00-23:30\"]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        SystemSettings settings;
        std::string error;
        const std::string text = std::string("[system]\n[system.display]\n") + c.table;
        EXPECT_EQ(ParseSystemSettings(text, "Einstellungen", settings, error), *c.error == '\0');
        // For an accepted table this also demands that the parser leaves the error text empty.
        EXPECT_EQ(error, c.error);
    }
}

TEST(DisplaySettingsTest, WrittenBackAsReadAndAbsentWhenOff) {
    SystemSettings settings;
    std::string error;
    ASSERT_TRUE(ParseSystemSettings(
        "[system]\n[system.display]\nlisten = \"[::1]:8081\"\nalarm_minutes = 45\n"
        "display_off = \"/usr/local/bin/tv-aus\"\nstay_on = [\"22:00-02:00\"]\n",
        "Einstellungen", settings, error))
        << error;
    EXPECT_EQ(settings.display.listen, "[::1]:8081");
    EXPECT_EQ(settings.display.alarmMinutes, 45);
    // The size is asserted first because the next lines index the list.
    ASSERT_EQ(settings.display.stayOn.size(), 1u);
    // Spans are held in minutes since midnight: 22:00 is 1320 and 02:00 is 120. An end below the
    // start marks a span over midnight; it stays one entry and is not split in two.
    EXPECT_EQ(settings.display.stayOn[0].fromMinute, 22 * 60);
    EXPECT_EQ(settings.display.stayOn[0].toMinute, 2 * 60);
    SystemSettings again;
    // The other source name, "neu", shows in a failure message that the second parse refused the
    // text, not the first.
    ASSERT_TRUE(ParseSystemSettings(FormatSystemSettings(settings), "neu", again, error)) << error;
    EXPECT_EQ(again.display, settings.display);
    EXPECT_EQ(FormatSystemSettings(SystemSettings{}).find("[system.display]"), std::string::npos);
}

TEST(DisplaySettingsTest, SpansOverMidnightAndLoopbackAddresses) {
    const std::vector<DailySpan> night = {{22 * 60, 2 * 60}};
    // The start minute belongs to the span and the end minute does not: 1319 is outside, 1320
    // inside, 119 inside and 120 outside. Minute 0 proves the wrap past midnight.
    struct Case {
        int minute;
        bool inside;
    } spans[] = {
        {21 * 60 + 59, false}, {22 * 60, true}, {0, true}, {2 * 60 - 1, true}, {2 * 60, false}};
    for (const Case& c : spans) EXPECT_EQ(InDailySpans(night, c.minute), c.inside) << c.minute;
    EXPECT_TRUE(ParseListenAddress("127.0.0.2:80").loopback);
    EXPECT_TRUE(ParseListenAddress("[::1]:80").loopback);
    // "::" listens on every interface, so it must not pass as loopback although it looks much like
    // "::1".
    EXPECT_FALSE(ParseListenAddress("[::]:80").loopback);
    EXPECT_EQ(ParseListenAddress("[::]:80").host, "::");
}

}  // namespace
}  // namespace pagora
