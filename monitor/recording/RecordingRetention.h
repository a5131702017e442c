#pragma once
// How long recordings stay: files older than the days and, beyond that, the oldest first until
// the folder's recordings fit the total size. Only finished recordings (the suffix) are
// touched; a temporary being written is not.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pagora {

struct RetentionRule {
    int days = 0;                // 0: no age limit
    std::uint64_t maxBytes = 0;  // 0: no size limit
};

// Deletes what the rule says, as of `now`; returns the names deleted, oldest first.
std::vector<std::string> PruneRecordings(const std::string& folder, const RetentionRule& rule,
                                         std::filesystem::file_time_type now);

}  // namespace pagora
