#include "monitor/app/WatchdogSupervisor.h"

#include <string>
#include <system_error>

#include "common/FaultReport.h"
#include "monitor/app/Watchdogs.h"
#include "monitor/core/ToneAnalyzer.h"

namespace pagora {

WatchdogSupervisor::WatchdogSupervisor(const DetectorSettings& settings,
                                       std::atomic<bool>& restartRequested)
    : restartRequested_(restartRequested), settings_(settings) {}

WatchdogSupervisor::~WatchdogSupervisor() { Stop(); }

void WatchdogSupervisor::StartWithFirstBlock(ToneAnalyzer& analyzer) {
    // Runs on the worker thread with the first block.
    analyzer.SetWatchdogStarter([this] {
        std::lock_guard lock(mutex_);
        if (ended_ || watchdogs_) return;
        watchdogs_ = Make(settings_);
    });
}

std::unique_ptr<Watchdogs> WatchdogSupervisor::Make(const DetectorSettings& settings) {
    try {
        return std::make_unique<Watchdogs>(settings.CpuHighPercent, settings.CpuLowPercent,
                                           settings.RestartPeriodMs, restartRequested_);
    } catch (const std::system_error& error) {
        // No threads to be had: the monitor runs on without its watchdogs, and says so.
        JournalLine(std::string("Überwachung der Aufnahme nicht gestartet (") + error.what() +
                    "); der Monitor hört ohne sie weiter");
        return nullptr;
    }
}

void WatchdogSupervisor::Update(const DetectorSettings& settings) {
    std::lock_guard lock(mutex_);
    const bool same = settings.CpuHighPercent == settings_.CpuHighPercent &&
                      settings.CpuLowPercent == settings_.CpuLowPercent &&
                      settings.RestartPeriodMs == settings_.RestartPeriodMs;
    settings_ = settings;
    if (same || ended_ || !watchdogs_) return;
    watchdogs_.reset();  // stops both and waits for them
    watchdogs_ = Make(settings);
}

void WatchdogSupervisor::Stop() {
    std::unique_ptr<Watchdogs> watchdogs;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        watchdogs.swap(watchdogs_);
    }
    watchdogs.reset();  // stops both and waits for them
}

}  // namespace pagora
