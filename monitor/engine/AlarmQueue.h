#pragma once
// The alarms of this monitor that are still to send, in PagoraQueue.txt beside PagoraLog.txt:
// one line per event, appended and synced (private file, never through a link, never anything
// but a regular file). "alarm <id> <seconds since 1970> <loop in hex>" once its line is in
// PagoraLog.txt, "start <id>" when its sender starts, "end <id>" when its turn is over, and
// "hung <seconds> <sentence in hex>" when the service watchdog found the monitor stuck. A new
// monitor sends again every alarm without an end: one the old monitor died before sending, and
// one whose run it took down with it (its members may get that SMS twice: better than never).

#include <cstdint>
#include <string>
#include <vector>

namespace pagora {

// An alarm older than this when a new monitor finds it is not sent any more, only reported.
inline constexpr std::int64_t kQueuedAlarmMaxAgeSeconds = 3600;

std::string QueueAlarmLine(int id, std::int64_t alarmSeconds, const std::string& loop);
std::string QueueStartLine(int id);
std::string QueueEndLine(int id);
std::string QueueHungLine(std::int64_t seconds, const std::string& utf8Sentence);

struct LeftAlarm {
    std::string loop;  // Windows-1252, as in PagoraLog.txt
    std::int64_t alarmSeconds = 0;
    bool started = false;  // its sender had started
};

struct LeftQueue {
    std::vector<LeftAlarm> alarms;  // without an end, in the order they came
    std::vector<std::string> hung;  // the watchdog's sentences (UTF-8)
};

// What the file's text holds; lines that are cut off or not of this form are passed over.
LeftQueue ReadLeftQueue(const std::string& text);

// The file a new monitor starts with: the alarms it is to send again, numbered 1, 2, … (the
// ids its own dispatch goes on from).
std::string RenumberedQueue(const std::vector<LeftAlarm>& alarms);

// Appends the line to the queue file and syncs it. False with errno set otherwise
// (kNotRegularFile for a FIFO or a directory at the name).
bool AppendQueueLine(const std::string& path, const std::string& line);

// Replaces the file whole (temporary, sync, rename, directory sync). False with errno set.
bool ReplaceQueueFile(const std::string& path, const std::string& text);

}  // namespace pagora
