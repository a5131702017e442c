/*
 * Measures how long a part has been inside its current step, using one atomic start time that
 * doubles as the idle mark. Begin and End write it, and StuckParts reads it through OverdueMs
 * without holding the part up; the mutex guards only the list of parts.
 */
#include "monitor/engine/ProgressCheck.h"

#include <algorithm>
#include <chrono>

namespace pagora {

std::int64_t ProgressNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ProgressPart::ProgressPart(std::string name, std::int64_t boundMs)
    : mName(std::move(name)), mDefaultBoundMs(boundMs) {}

void ProgressPart::Begin(std::int64_t nowMs, std::int64_t boundMs) {
    mBoundMs.store(boundMs > 0 ? boundMs : mDefaultBoundMs, std::memory_order_relaxed);
    // Stored after the bound and with release: a reader that acquires this start also sees the
    // bound belonging to it.
    mSinceMs.store(nowMs, std::memory_order_release);
}

void ProgressPart::End() { mSinceMs.store(kIdle, std::memory_order_release); }

std::int64_t ProgressPart::OverdueMs(std::int64_t nowMs) const {
    const std::int64_t since = mSinceMs.load(std::memory_order_acquire);
    if (since == kIdle) return 0;
    const std::int64_t busy = nowMs - since;
    // A step exactly at its bound is still in time: with 15000, a busy time of 15000 gives 0 and
    // 15001 gives 15001.
    return busy > mBoundMs.load(std::memory_order_relaxed) ? busy : 0;
}

std::shared_ptr<ProgressPart> ProgressCheck::Add(std::string name, std::int64_t boundMs) {
    auto part = std::make_shared<ProgressPart>(std::move(name), boundMs);
    std::lock_guard lock(mMutex);
    mParts.push_back(part);
    return part;
}

std::vector<ProgressCheck::Stuck> ProgressCheck::StuckParts(std::int64_t nowMs) {
    std::vector<Stuck> stuck;
    std::lock_guard lock(mMutex);
    std::erase_if(mParts, [](const std::weak_ptr<ProgressPart>& part) { return part.expired(); });
    for (const std::weak_ptr<ProgressPart>& weak : mParts) {
        if (const std::shared_ptr<ProgressPart> part = weak.lock()) {
            if (const std::int64_t busy = part->OverdueMs(nowMs); busy > 0) {
                stuck.push_back({part->Name(), busy});
            }
        }
    }
    return stuck;
}

}  // namespace pagora
