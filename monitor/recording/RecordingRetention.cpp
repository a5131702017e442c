/*
 * Lists a folder's finished recordings from oldest to newest, then deletes from the front until
 * neither the age limit nor the size limit asks for more. Errors are not reported: an unreadable
 * folder yields no files, and a file whose time or size cannot be read is neither counted nor
 * deleted.
 */
#include "monitor/recording/RecordingRetention.h"

#include <algorithm>
#include <system_error>

#include "monitor/recording/RecordingFile.h"

namespace pagora {

namespace {

struct Kept {
    std::filesystem::path path;
    std::filesystem::file_time_type time;
    std::uint64_t bytes = 0;
};

std::vector<Kept> Recordings(const std::string& folder) {
    std::vector<Kept> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (path.extension() != kRecordingSuffix || !it->is_regular_file(error)) continue;
        Kept kept{path, it->last_write_time(error), 0};
        // One file's error does not end the scan: the loop's increment sets `error` anew before
        // the condition tests it.
        if (error) continue;
        kept.bytes = it->file_size(error);
        if (error) continue;
        files.push_back(std::move(kept));
    }
    // Oldest first; the name (which starts with the alarm's time) breaks a tie.
    std::sort(files.begin(), files.end(), [](const Kept& a, const Kept& b) {
        return a.time != b.time ? a.time < b.time : a.path < b.path;
    });
    return files;
}

}  // namespace

std::vector<std::string> PruneRecordings(const std::string& folder, const RetentionRule& rule,
                                         std::filesystem::file_time_type now) {
    std::vector<Kept> files = Recordings(folder);
    std::uint64_t total = 0;
    for (const Kept& file : files) total += file.bytes;
    const auto oldest = now - std::chrono::hours(24) * rule.days;
    std::vector<std::string> deleted;
    for (const Kept& file : files) {
        const bool tooOld = rule.days > 0 && file.time < oldest;
        // With maxBytes 100 and files of 60, 50 and 40, the total of 150 falls to 90 after the
        // first.
        const bool tooMuch = rule.maxBytes > 0 && total > rule.maxBytes;
        if (!tooOld && !tooMuch) break;  // the rest is younger, and the total fits
        std::error_code error;
        // A file that could not be removed keeps its bytes in the total.
        if (std::filesystem::remove(file.path, error)) {
            total -= file.bytes;
            deleted.push_back(file.path.filename().string());
        }
    }
    return deleted;
}

}  // namespace pagora
