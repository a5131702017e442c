#pragma once
// A sender clock that moves only when slept on and records every sleep: waits run instantly and
// their lengths can be checked exactly, from any start tick (near the 32-bit wrap, too).

#include <cstdint>
#include <vector>

namespace pagora::test {

template <typename Base>
class RecordingClock : public Base {
public:
    explicit RecordingClock(std::uint32_t startTick) : mStart(startTick), mTick(startTick) {}

    std::uint32_t TickMs() override { return mTick; }
    void Sleep(std::uint32_t milliseconds) override {
        mSleeps.push_back(milliseconds);
        mTick += milliseconds;
    }

    // Milliseconds slept since the start, across the wrap.
    std::uint32_t Elapsed() const { return mTick - mStart; }
    const std::vector<std::uint32_t>& Sleeps() const { return mSleeps; }

private:
    std::uint32_t mStart;
    std::uint32_t mTick;
    std::vector<std::uint32_t> mSleeps;
};

}  // namespace pagora::test
