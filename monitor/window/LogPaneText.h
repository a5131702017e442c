#pragma once
// The text of the alarm list: newest entry on top, each on a line of its own between two
// blanks, the whole text at most 4999 characters; when an entry would not fit, the older
// entries are dropped all at once.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace pagora {

class LogPaneText {
public:
    static constexpr std::size_t kCapacity = 4999;       // characters, separators included
    static constexpr std::size_t kRoom = kCapacity - 4;  // text + entry beyond this: start over

    LogPaneText() { mText.reserve(kCapacity); }

    // An entry longer than kRoom is cut to kRoom characters.
    void Append(std::string_view entry);
    const std::string& Text() const { return mText; }

private:
    std::string mText;
};

// A finished recording, shown beside its alarm's line.
struct PaneRecording {
    std::string loop;  // Windows-1252, as the detector named it
    std::chrono::system_clock::time_point alarmTime;
    std::string path;
    double seconds = 0.0;
};

// Which recording belongs to which of the shown lines (UTF-8, top first): for each line the
// index of its recording, or -1. An alarm's line "ALARMIERUNG: <loop>" takes a recording of its
// loop whose moment lies within two seconds of the stamp on the nearest stamp line above it
// (local time, to the second). Each recording goes to one line at most, older alarms first.
std::vector<int> MatchRecordings(const std::vector<std::string>& lines,
                                 const std::vector<PaneRecording>& recordings);

// What the view adds to an alarm's line with a recording: " – Mitschnitt m:ss" (UTF-8).
std::string RecordingNote(double seconds);

}  // namespace pagora
