#pragma once
// What the tone detector needs from its surroundings. The monitor passes its real clock,
// spectrogram canvas, alarm dispatch and controller; the offline scanner and tests pass
// their own.

#include <cstdint>
#include <optional>
#include <string>

#include "common/SirenSignal.h"

#include "detector/Timestamp.h"

namespace pagora {

// Time base of the detector's time-outs and hold-off. The monitor's clock is monotonic, so a
// clock set back (daylight saving ends) neither stretches a hold-off nor loses an alarm.
class DetectorClock {
public:
    virtual ~DetectorClock() = default;
    virtual Timestamp Now() = 0;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The monitor's spectrogram canvas; its height bounds the analysed band, so scans offline use
// it too.
inline constexpr int kSpectrogramWidth = 261;
inline constexpr int kSpectrogramHeight = 216;

// The spectrogram canvas: width W and height H in pixels, (0, 0) top left.
class SpectrogramPainter {
public:
    virtual ~SpectrogramPainter() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Paints rows 0 .. H-1 of column x.
    virtual void VerticalLine(int x, Rgb colour) = 0;
    virtual void SetPixel(int x, int y, Rgb colour) = 0;
};

class AlarmSink {
public:
    virtual ~AlarmSink() = default;
    // Returns once the alarm is logged and handed on.
    virtual void RaiseAlarm(const std::string& loopName) = 0;
    // The alarm of a loop that waits for the siren's double tone, once the wait is over: with
    // the signal heard, or none when no double tone came. sinceCallMs: from the call's end to
    // now. A sink that does not tell signals apart alarms as for any loop, and a silent signal
    // alarms nobody.
    virtual void RaiseSirenAlarm(const std::string& loopName,
                                 const std::optional<SirenSignal>& signal,
                                 std::int64_t /*sinceCallMs*/) {
        if (!signal || !signal->silent) RaiseAlarm(loopName);
    }
};

class CaptureRestarter {
public:
    virtual ~CaptureRestarter() = default;
    // Stops and starts the capture; called on the worker thread with the capture lock held.
    virtual void RestartCapture() = 0;
};

}  // namespace pagora
