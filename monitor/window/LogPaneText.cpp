#include "monitor/window/LogPaneText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>

#include "common/Cp1252.h"
#include "common/LocalTime.h"

namespace pagora {

namespace {

constexpr std::string_view kAlarmPrefix = "ALARMIERUNG: ";
// The alarm dispatch stamps its entries like this, in local time.
constexpr std::string_view kStampShape = "dd.dd.dddd dd:dd:dd:";
constexpr const char* kStampFormat = "%d.%m.%Y %H:%M:%S:";
// The stamp is taken a moment after the recording's alarm time, both truncated to the second.
constexpr int kStampSlackSeconds = 2;

// The entry of a shown line: the pane puts one blank before and one after it.
std::string_view Entry(std::string_view line) {
    if (line.starts_with(' ')) line.remove_prefix(1);
    if (line.ends_with(' ')) line.remove_suffix(1);
    return line;
}

bool IsStamp(std::string_view entry) {
    while (entry.ends_with(' ')) entry.remove_suffix(1);
    if (entry.size() != kStampShape.size()) return false;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const bool digit = entry[i] >= '0' && entry[i] <= '9';
        if (kStampShape[i] == 'd' ? !digit : entry[i] != kStampShape[i]) return false;
    }
    return true;
}

std::string StampOf(std::time_t when) { return FormatLocalTime(when, kStampFormat); }

// Compares texts rather than parsed moments, so an hour that occurs twice in autumn needs no
// guess.
bool StampFits(std::string_view stamp, std::chrono::system_clock::time_point alarmTime) {
    while (stamp.ends_with(' ')) stamp.remove_suffix(1);
    const std::time_t second =
        std::chrono::floor<std::chrono::seconds>(alarmTime.time_since_epoch()).count();
    for (int offset = -kStampSlackSeconds; offset <= kStampSlackSeconds; ++offset) {
        if (StampOf(second + offset) == stamp) return true;
    }
    return false;
}

// The stamp of the alarm on line `index`: the nearest stamp line above it, before any other
// alarm's line (another entry may have come in between the alarm and its stamp).
std::string_view StampAbove(const std::vector<std::string>& lines, std::size_t index) {
    for (std::size_t j = index; j-- > 0;) {
        const std::string_view above = Entry(lines[j]);
        if (above.starts_with(kAlarmPrefix)) break;
        if (IsStamp(above)) return above;
    }
    return {};
}

}  // namespace

void LogPaneText::Append(std::string_view entry) {
    if (entry.size() > kRoom) entry = entry.substr(0, kRoom);
    if (mText.size() + entry.size() > kRoom) mText.clear();
    std::string head;
    head.reserve(entry.size() + 4);
    head.append("\r\n ").append(entry).append(" ");
    mText.insert(0, head);
}

std::vector<int> MatchRecordings(const std::vector<std::string>& lines,
                                 const std::vector<PaneRecording>& recordings) {
    std::vector<int> matched(lines.size(), -1);
    std::vector<std::size_t> order(recordings.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return recordings[a].alarmTime < recordings[b].alarmTime;
    });
    std::vector<std::string> loops;
    loops.reserve(recordings.size());
    for (const PaneRecording& recording : recordings) {
        loops.push_back(Cp1252ToUtf8(recording.loop));
    }
    std::vector<bool> taken(recordings.size(), false);
    // Oldest line first, so two alarms of one loop close together take their recordings in turn.
    for (std::size_t i = lines.size(); i-- > 0;) {
        const std::string_view entry = Entry(lines[i]);
        if (!entry.starts_with(kAlarmPrefix)) continue;
        const std::string_view loop = entry.substr(kAlarmPrefix.size());
        const std::string_view stamp = StampAbove(lines, i);
        if (stamp.empty()) continue;
        for (const std::size_t k : order) {
            if (taken[k] || loops[k] != loop || !StampFits(stamp, recordings[k].alarmTime)) {
                continue;
            }
            taken[k] = true;
            matched[i] = static_cast<int>(k);
            break;
        }
    }
    return matched;
}

std::string RecordingNote(double seconds) {
    const long total = std::max(0L, std::lround(seconds));
    char text[64] = "";
    // " – " with the en dash in UTF-8.
    std::snprintf(text, sizeof text, " \xE2\x80\x93 Mitschnitt %ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace pagora
