#include "monitor/engine/WatchdogSupervisor.h"

#include <string>
#include <system_error>

#include "common/FaultReport.h"
#include "detector/ToneAnalyzer.h"
#include "monitor/engine/Watchdogs.h"

namespace pagora {

WatchdogSupervisor::WatchdogSupervisor(const DetectorSettings& settings,
                                       std::atomic<bool>& restartRequested)
    : mRestartRequested(restartRequested), mSettings(settings) {}

WatchdogSupervisor::~WatchdogSupervisor() { Stop(); }

void WatchdogSupervisor::StartWithFirstBlock(ToneAnalyzer& analyzer) {
    // Runs on the worker thread with the first block.
    analyzer.SetWatchdogStarter([this] {
        std::lock_guard lock(mMutex);
        if (mEnded || mWatchdogs) return;
        mWatchdogs = Make(mSettings);
    });
}

std::unique_ptr<Watchdogs> WatchdogSupervisor::Make(const DetectorSettings& settings) {
    try {
        return std::make_unique<Watchdogs>(settings.cpuHighPercent, settings.cpuLowPercent,
                                           settings.restartPeriodMs, mRestartRequested);
    } catch (const std::system_error& error) {
        // No threads to be had: the monitor runs on without its watchdogs, and says so.
        JournalLine(std::string("Überwachung der Aufnahme nicht gestartet (") + error.what() +
                    "); der Monitor hört ohne sie weiter");
        return nullptr;
    }
}

void WatchdogSupervisor::Update(const DetectorSettings& settings) {
    std::lock_guard lock(mMutex);
    const bool same = settings.cpuHighPercent == mSettings.cpuHighPercent &&
                      settings.cpuLowPercent == mSettings.cpuLowPercent &&
                      settings.restartPeriodMs == mSettings.restartPeriodMs;
    mSettings = settings;
    if (same || mEnded || !mWatchdogs) return;
    mWatchdogs.reset();  // stops both and waits for them
    mWatchdogs = Make(settings);
}

void WatchdogSupervisor::Stop() {
    std::unique_ptr<Watchdogs> watchdogs;
    {
        std::lock_guard lock(mMutex);
        mEnded = true;
        watchdogs.swap(mWatchdogs);
    }
    watchdogs.reset();  // stops both and waits for them
}

}  // namespace pagora
