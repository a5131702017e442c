// [system.recording] as the monitor reads it from the settings file and writes it back.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/SystemSettings.h"

namespace pagora {
namespace {

// Refusals are compared by their full sentence, including the line. The values of the accepted
// table are checked after the loop, where its text is parsed a second time.
TEST(RecordingSettingsTest, ReadsTheTableAndRefusesValuesOutOfRange) {
    struct Case {
        const char* table;  // the lines after [system.recording]
        const char* error;  // empty: accepted
    };
    // The refused values lie outside the range or have the wrong type: "-40" in quotes is a text,
    // and 30.5 is no whole number. The last case breaks a rule between two keys: 12 and 10 are
    // each within their own range, but hang_seconds must stay below max_seconds. The message then
    // points to the line of hang_seconds.
    const Case cases[] = {
        {"enabled = true\nlevel_dbfs = -50\nhang_seconds = 3.5\nmax_seconds = 90\n"
         "retention_days = 0\nmax_total_mb = 0\n",
         ""},
        {"enabled = \"ja\"\n",
         "Einstellungen, Zeile 3: 'enabled' in [system.recording] muss true oder false sein."},
        {"level_dbfs = -5\n",
         "Einstellungen, Zeile 3: 'level_dbfs' in [system.recording] muss eine Zahl von -90 bis "
         "-10 sein (dBFS)."},
        {"level_dbfs = \"-40\"\n",
         "Einstellungen, Zeile 3: 'level_dbfs' in [system.recording] muss eine Zahl von -90 bis "
         "-10 sein (dBFS)."},
        {"hang_seconds = 0.1\n",
         "Einstellungen, Zeile 3: 'hang_seconds' in [system.recording] muss eine Zahl von 0.5 bis "
         "60 sein (Sekunden)."},
        {"max_seconds = 30.5\n",
         "Einstellungen, Zeile 3: 'max_seconds' in [system.recording] muss eine ganze Zahl von 5 "
         "bis 600 sein (Sekunden)."},
        {"retention_days = -1\n",
         "Einstellungen, Zeile 3: 'retention_days' in [system.recording] muss eine ganze Zahl von "
         "0 bis 3650 sein (Tage, 0: unbegrenzt)."},
        {"max_total_mb = 200000\n",
         "Einstellungen, Zeile 3: 'max_total_mb' in [system.recording] muss eine ganze Zahl von 0 "
         "bis 100000 sein (MB, 0: unbegrenzt)."},
        {"max_seconds = 10\nhang_seconds = 12\n",
         "Einstellungen, Zeile 4: 'hang_seconds' in [system.recording] muss kleiner als "
         "'max_seconds' sein (12 gegen 10): sonst endet jeder Mitschnitt erst an der Höchstdauer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        SystemSettings settings;
        // A marker that no table here mentions, so that a refused parse can be seen to leave the
        // caller's settings alone.
        settings.audioDevice = "unverändert";
        std::string error;
        const std::string text = std::string("[system]\n[system.recording]\n") + c.table;
        const bool ok = ParseSystemSettings(text, "Einstellungen", settings, error);
        EXPECT_EQ(ok, *c.error == '\0');
        EXPECT_EQ(error, c.error);
        if (!ok) {
            EXPECT_EQ(settings.audioDevice, "unverändert") << "a refused file changes nothing";
        }
    }
    SystemSettings settings;
    std::string error;
    // There is no [system] line this time: the header of the subtable is enough in TOML.
    ASSERT_TRUE(ParseSystemSettings(std::string("[system.recording]\n") + cases[0].table, "x",
                                    settings, error));
    // The values follow the order of the members, which here matches the order of the keys in the
    // first case. A member inserted between them would shift the values after it.
    const RecordingSettings expected{true, -50.0, 3.5, 90, 0, 0};
    EXPECT_EQ(settings.recording, expected);
}

TEST(RecordingSettingsTest, IsOffByDefaultAndWrittenOnlyWhenSet) {
    SystemSettings settings;
    EXPECT_FALSE(settings.recording.enabled);
    // The search covers the whole text, so the word must not turn up in a comment of the written
    // file either.
    EXPECT_EQ(FormatSystemSettings(settings).find("recording"), std::string::npos)
        << "files without recordings stay as they were";

    // The hang time of 2.5 stays below the 45 seconds of max_seconds; otherwise the parser would
    // refuse the text it is given back. Both fractions are exact in binary, so the comparison
    // needs no tolerance.
    settings.recording = {true, -47.25, 2.5, 45, 30, 200};
    const std::string text = FormatSystemSettings(settings);
    SystemSettings read;
    std::string error;
    ASSERT_TRUE(ParseSystemSettings(text, "x", read, error)) << error << "\n" << text;
    EXPECT_EQ(read, settings);
}

TEST(RecordingSettingsTest, AWebhookAsksForRecordingsAndTheirFiles) {
    const std::string table =
        "[[system.webhook]]\nurl = \"https://bot.example.org/in\"\n"
        "events = [\"alarm\", \"recording\"]\nattach_recording = true\n";
    SystemSettings settings;
    std::string error;
    ASSERT_TRUE(ParseSystemSettings(table, "x", settings, error)) << error;
    // Asserted because the next line takes a reference to the first element. That reference stays
    // good as settings is not changed afterwards.
    ASSERT_EQ(settings.outputs.webhooks.size(), 1u);
    const WebhookOutputSettings& hook = settings.outputs.webhooks[0];
    EXPECT_EQ(hook.events, (std::vector<std::string>{"alarm", "recording"}));
    EXPECT_TRUE(hook.attachRecording);
    SystemSettings read;
    ASSERT_TRUE(ParseSystemSettings(FormatSystemSettings(settings), "x", read, error)) << error;
    EXPECT_EQ(read, settings);

    const std::pair<const char*, const char*> refused[] = {
        {"attach_recording = \"ja\"\n",
         "x, Zeile 3: 'attach_recording' in [[system.webhook]] muss true oder false sein."},
        {"events = [\"aufnahme\"]\n",
         "x, Zeile 3: 'events' in [[system.webhook]] muss eine Liste aus \"alarm\", \"run\", "
         "\"fault\", \"recording\", \"incident\" und \"reply\" sein."},
    };
    for (const auto& [line, sentence] : refused) {
        // The url is acceptable by itself, which leaves the added line as the only reason to
        // refuse.
        EXPECT_FALSE(ParseSystemSettings(
            std::string("[[system.webhook]]\nurl = \"https://x/\"\n") + line, "x", read, error));
        // The error text is not cleared between the passes, so equality also demands that a
        // refusal replaces the earlier message and does not append to it.
        EXPECT_EQ(error, sentence);
    }
}

}  // namespace
}  // namespace pagora
