// The retention on real files with real modification times.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "monitor/recording/RecordingRetention.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;

// One rule and the names it should delete from the same four recordings, which are laid out afresh
// for each case.
struct RetentionCase {
    const char* name;
    // Days first, then total bytes; 0 switches that limit off.
    RetentionRule rule;
    std::vector<std::string> deleted;  // oldest first
};

TEST(RecordingRetention, DeletesTheOldestFirstByAgeAndTotalSize) {
    // Each recording has 100,000 bytes, 400,000 in all. With 7 days and 150,000 bytes, a.opus goes
    // because 240 hours exceed 168; the remaining 300,000 bytes still need b.opus and c.opus gone,
    // which leaves 100,000. A limit equal to the total deletes nothing.
    const RetentionCase cases[] = {
        {"no limits keep everything", {0, 0}, {}},
        {"older than a week", {7, 0}, {"a.opus"}},
        {"the total fits only after the two oldest", {0, 250'000}, {"a.opus", "b.opus"}},
        {"the age takes one, the size two more", {7, 150'000}, {"a.opus", "b.opus", "c.opus"}},
        {"a size limit that holds everything", {0, 400'000}, {}},
    };
    for (const RetentionCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDirectory folder;
        // Taken once for both the file times and the call, so the time spent writing files shifts
        // no age.
        const auto now = std::filesystem::file_time_type::clock::now();
        // Names against their ages on purpose: the time decides, not the name.
        const std::pair<const char*, std::chrono::hours> files[] = {
            {"c.opus", 24h}, {"a.opus", 240h}, {"d.opus", 0h}, {"b.opus", 120h}};
        for (const auto& [name, age] : files) {
            folder.Write(name, std::string(100'000, 'x'));
            std::filesystem::last_write_time(folder / name, now - age);
        }
        // Not finished recordings: a temporary being written and a stranger; both very old.
        for (const char* name : {"e.opus.Ab12Cd", "notes.txt"}) {
            // At 500,000 bytes each, counting either one toward the total would upset the cases
            // with a size limit.
            folder.Write(name, std::string(500'000, 'x'));
            std::filesystem::last_write_time(folder / name, now - 1000h);
        }

        // Comparing vectors checks the order of deletion as well as the names.
        EXPECT_EQ(PruneRecordings(folder.Path(), c.rule, now), c.deleted);
        for (const char* name : {"a.opus", "b.opus", "c.opus", "d.opus"}) {
            const bool gone =
                std::find(c.deleted.begin(), c.deleted.end(), name) != c.deleted.end();
            EXPECT_EQ(folder.Exists(name), !gone) << name;
        }
        EXPECT_TRUE(folder.Exists("e.opus.Ab12Cd"));
        EXPECT_TRUE(folder.Exists("notes.txt"));
    }
}

TEST(RecordingRetention, AMissingFolderDeletesNothing) {
    test::ScratchDirectory folder;
    // Both limits are set, so the empty result comes from the missing folder and not from a rule
    // without limits.
    EXPECT_TRUE(
        PruneRecordings(folder / "nicht-da", {1, 1}, std::filesystem::file_time_type::clock::now())
            .empty());
}

}  // namespace
}  // namespace pagora
