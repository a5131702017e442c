#include "monitor/window/MonitorWatches.h"

#include <cstdio>

#include <mutex>

#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/qt/QueueOnObject.h"
#include "detector/Configuration.h"
#include "monitor/engine/AlarmDispatch.h"
#include "monitor/engine/AlarmOutputsTap.h"
#include "monitor/engine/CaptureWorker.h"

namespace pagora {

struct MonitorWatches::Relay {
    std::mutex mutex;
    MonitorWatches* target = nullptr;
};

MonitorWatches::MonitorWatches(Parts parts, const SystemSettings& system, QObject* parent)
    : QObject(parent), mParts(std::move(parts)), mRelay(std::make_shared<Relay>()) {
    mRelay->target = this;
    mInput.SetDevice(mParts.device());
    mInput.SetSilenceLimit(std::chrono::minutes(system.inputSilenceMinutes));
    mExpected.SetEntries(system.expectedAlarms, std::chrono::system_clock::now());
    mNextStatus = std::chrono::steady_clock::now() + kStatusPeriod;

    AlarmOutputsTap::Listener listener;
    CaptureWorker* worker = &mParts.worker;
    std::shared_ptr<Relay> relay = mRelay;
    listener.alarm = [worker, relay](int ticket, const std::string& loop,
                                     std::chrono::system_clock::time_point when) {
        // The worker holds CaptureLock here; the level is that of the tones just recognised
        // (the blocks before the one that completed the sequence).
        const std::optional<double> level = DbfsOfMeanSquare(worker->RecentLoudness());
        std::lock_guard lock(relay->mutex);
        if (relay->target == nullptr) return;
        MonitorWatches* target = relay->target;
        QueueOnObject(target, [target, ticket, name = Cp1252ToUtf8(loop), when, level] {
            target->mExpected.Alarm(ticket, name, when, level);
        });
    };
    listener.runEnded = [relay](int ticket, const std::string& result) {
        std::lock_guard lock(relay->mutex);
        if (relay->target == nullptr) return;
        MonitorWatches* target = relay->target;
        QueueOnObject(target, [target, ticket, result] {
            target->Take(target->mExpected.RunEnded(ticket, result));
        });
    };
    mParts.outputs->Listen(std::move(listener));

    mTimer = new QTimer(this);
    QObject::connect(mTimer, &QTimer::timeout, this, [this] { Tick(); });
    mTimer->start(std::chrono::duration_cast<std::chrono::milliseconds>(kTickPeriod));
}

MonitorWatches::~MonitorWatches() {
    mParts.outputs->Listen({});
    std::lock_guard lock(mRelay->mutex);
    mRelay->target = nullptr;
}

void MonitorWatches::Tick() {
    const auto now = std::chrono::steady_clock::now();
    // Audio the capture threw away because the worker was behind: said here, off the capture
    // threads, with the seconds lost (a new capture ring after a reconfiguration counts from 0).
    const std::uint64_t discarded = mParts.worker.DiscardedFrames();
    if (discarded > mDiscarded) {
        const int rate = mParts.worker.TransformShape().second;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f",
                      rate > 0 ? static_cast<double>(discarded - mDiscarded) / rate : 0.0);
        JournalLine("Aufnahme: " + std::string(seconds) +
                    " s Audio verworfen, weil die Auswertung nicht nachkam");
    }
    mDiscarded = discarded;
    mInput.SetDevice(mParts.device());
    const InputWatch::Report input = mInput.Add(mParts.worker.TakeLevel(), now);
    for (const std::string& line : input.journal) JournalLine(line);
    if (input.fault) Fault(kFaultCapture, mInput.Device(), *input.fault);
    if (input.cleared) mParts.outputs->FaultCleared(kFaultCapture, mInput.Device(), *input.cleared);
    const InputWatch::Figures figures = mInput.Recent();
    // A change of the input's state (silence, a stuck value) goes out at once, not a minute on.
    if (now >= mNextStatus || figures.state != mPublishedState) {
        mNextStatus = now + kStatusPeriod;
        mPublishedState = figures.state;
        mParts.outputs->InputLevel({.state = InputWatch::StateName(figures.state),
                                    .levelDbfs = figures.levelDbfs,
                                    .peakDbfs = figures.peakDbfs,
                                    .clippedPercent = figures.clippedPercent,
                                    .minutes = InputWatch::kRecentMinutes});
    }
    Take(mExpected.Tick(std::chrono::system_clock::now()));
}

void MonitorWatches::Take(const ExpectedAlarmWatch::Report& report) {
    for (const std::string& line : report.journal) JournalLine(line);
    for (const ExpectedAlarmWatch::Fault& fault : report.faults) {
        Fault(kFaultTestAlarm, fault.loop, fault.sentence);
    }
    for (const TestAlarmOutcome& outcome : report.outcomes) mParts.outputs->TestAlarm(outcome);
}

void MonitorWatches::Fault(const char* kind, const std::string& subject,
                           const std::string& sentence) {
    mParts.pane.Append(Cp1252OrAsIs("FEHLER: " + sentence));
    mParts.reportFault(kind, subject, sentence);
}

}  // namespace pagora
