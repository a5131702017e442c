#pragma once
// A sender run's outcome as pagosend writes it into the last line of its run log:
// "<time> > Ergebnis: N von M SMS bestätigt" (Windows-1252). The monitor reads it back for the
// run message; a log that was cut off or does not end with that line tells nothing.

#include <optional>
#include <string>

namespace pagora {

struct SmsCounts {
    int confirmed = 0;
    int due = 0;
    friend bool operator==(const SmsCounts&, const SmsCounts&) = default;
};

// The counts of the text's last non-empty line; nothing when that line is not the result.
std::optional<SmsCounts> ParseRunResult(const std::string& runLogText);

// The same from the file; nothing when it cannot be read.
std::optional<SmsCounts> ReadRunResult(const std::string& path);

}  // namespace pagora
