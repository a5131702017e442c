#pragma once
// What the monitor watches between alarms, on the window thread: the input's level (silence, a
// stuck value, clipping) and the district's test alarms. One timer takes the capture worker's
// figures and judges the test alarms' windows; the worker itself only adds up its blocks.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/engine/ExpectedAlarmWatch.h"
#include "monitor/engine/InputWatch.h"
#include "settings/SystemSettings.h"

namespace pagora {

class AlarmLogPane;
class AlarmOutputsTap;
class CaptureWorker;
struct LoopEntry;

class MonitorWatches final : public QObject {
    Q_OBJECT
public:
    using FaultReporter = std::function<void(const char* kind, const std::string& subject,
                                             const std::string& sentence)>;
    static constexpr std::chrono::seconds kTickPeriod{10};
    static constexpr std::chrono::minutes kStatusPeriod{1};

    struct Parts {
        CaptureWorker& worker;
        std::shared_ptr<AlarmOutputsTap> outputs;
        FaultReporter reportFault;  // journal line, fault command and outputs
        AlarmLogPane& pane;         // "FEHLER: …" for each fault
        // The capture device as the journal names it now (it follows a reload).
        std::function<std::string()> device;
    };
    MonitorWatches(Parts parts, const SystemSettings& system, QObject* parent);
    // Cuts the outputs' line to the watches: launchers may outlive the window.
    ~MonitorWatches() override;

private:
    void Tick();
    void Take(const ExpectedAlarmWatch::Report& report);
    void Fault(const char* kind, const std::string& subject, const std::string& sentence);

    Parts mParts;
    InputWatch mInput;
    ExpectedAlarmWatch mExpected;
    QTimer* mTimer = nullptr;
    std::chrono::steady_clock::time_point mNextStatus{};
    InputWatch::State mPublishedState = InputWatch::State::NoSound;
    std::uint64_t mDiscarded = 0;  // frames the capture had thrown away at the last tick
    // Alarms and run ends come from other threads through this relay.
    struct Relay;
    std::shared_ptr<Relay> mRelay;
};

}  // namespace pagora
