#pragma once
// Whether the monitor's threads still get on. Each part (the capture worker, the alarm files'
// writer, a launcher) says when it begins a step that has to end within a bound and when it is
// through; waiting for work is no step. The service watchdog asks which parts are past their
// bound: a monitor whose parts are stuck is to be restarted, not kept alive by a timer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pagora {

// Milliseconds of the steady clock: what the parts and the check count in.
std::int64_t ProgressNowMs();

class ProgressPart {
public:
    ProgressPart(std::string name, std::int64_t boundMs);
    ProgressPart(const ProgressPart&) = delete;
    ProgressPart& operator=(const ProgressPart&) = delete;

    // A step begins (bound 0: the part's own); any thread, never waits.
    void Begin(std::int64_t nowMs, std::int64_t boundMs = 0);
    void End();
    // How long the step in progress has taken when that is past its bound; 0 otherwise.
    std::int64_t OverdueMs(std::int64_t nowMs) const;
    const std::string& Name() const { return mName; }
    std::int64_t DefaultBoundMs() const { return mDefaultBoundMs; }

private:
    static constexpr std::int64_t kIdle = INT64_MIN;
    const std::string mName;
    const std::int64_t mDefaultBoundMs;
    std::atomic<std::int64_t> mSinceMs{kIdle};
    std::atomic<std::int64_t> mBoundMs{0};
};

class ProgressCheck {
public:
    // boundMs: how long a step may take unless its part says otherwise.
    explicit ProgressCheck(std::int64_t boundMs = 15000) : mBoundMs(boundMs) {}
    std::int64_t BoundMs() const { return mBoundMs; }

    struct Stuck {
        std::string name;
        std::int64_t busyMs;
    };
    // A part the check looks at for as long as somebody holds it.
    std::shared_ptr<ProgressPart> Add(std::string name, std::int64_t boundMs);
    std::vector<Stuck> StuckParts(std::int64_t nowMs);

private:
    const std::int64_t mBoundMs;
    std::mutex mMutex;
    std::vector<std::weak_ptr<ProgressPart>> mParts;
};

// RAII for one step of a part (null: nothing).
class ProgressStep {
public:
    explicit ProgressStep(ProgressPart* part, std::int64_t boundMs = 0) : mPart(part) {
        if (mPart != nullptr) mPart->Begin(ProgressNowMs(), boundMs);
    }
    ~ProgressStep() {
        if (mPart != nullptr) mPart->End();
    }
    ProgressStep(const ProgressStep&) = delete;
    ProgressStep& operator=(const ProgressStep&) = delete;

private:
    ProgressPart* mPart;
};

}  // namespace pagora
