/*
 * Stores samples in a circular buffer addressed by ever-growing indices, where index modulo
 * capacity gives the slot. Push asks Room whether the block fits, copies it and then publishes the
 * new end, which Read takes as its upper limit. Without a hold, old samples are simply
 * overwritten.
 */
#include "monitor/recording/RecordingRing.h"

#include <algorithm>

namespace pagora {

// At least one slot, so that the modulo never divides by zero.
RecordingRing::RecordingRing(std::size_t capacity) : mSamples(std::max<std::size_t>(capacity, 1)) {}

std::uint64_t RecordingRing::Oldest() const {
    const std::uint64_t written = Written();
    return written > mSamples.size() ? written - mSamples.size() : 0;
}

bool RecordingRing::Room(std::size_t count) {
    const std::uint64_t held = mHeld.load(std::memory_order_acquire);
    // With capacity 10 and index 5 held, a writer at 12 may add 3 samples but not 4, which would
    // overwrite index 5.
    if (count > mSamples.size() ||
        (held != kNotHeld && mWriterIndex + count > held + mSamples.size())) {
        mDropped.fetch_add(1, std::memory_order_acq_rel);
        return false;
    }
    return true;
}

void RecordingRing::Publish(std::size_t count) {
    mWriterIndex += count;
    // Stored after the samples, with release order: a reader that sees the new end also sees the
    // samples.
    mWritten.store(mWriterIndex, std::memory_order_release);
}

void RecordingRing::Push(const double* values, std::size_t count, double scale) {
    if (count == 0 || !Room(count)) return;
    std::size_t at = static_cast<std::size_t>(mWriterIndex % mSamples.size());
    for (std::size_t i = 0; i < count; ++i) {
        mSamples[at] = static_cast<float>(values[i] * scale);
        at = at + 1 == mSamples.size() ? 0 : at + 1;
    }
    Publish(count);
}

void RecordingRing::Push(const float* samples, std::size_t count) {
    if (count == 0 || !Room(count)) return;
    const std::size_t at = static_cast<std::size_t>(mWriterIndex % mSamples.size());
    // What fits before the buffer's end; the rest goes to the front. Capacity 10, slot 8 and 5
    // samples give 2 and 3.
    const std::size_t first = std::min(count, mSamples.size() - at);
    std::copy(samples, samples + first, mSamples.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(samples + first, samples + count, mSamples.begin());
    Publish(count);
}

std::size_t RecordingRing::Read(std::uint64_t index, std::uint64_t end, float* out,
                                std::size_t room) const {
    end = std::min(end, Written());
    if (index >= end) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(end - index, room));
    std::size_t at = static_cast<std::size_t>(index % mSamples.size());
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = mSamples[at];
        at = at + 1 == mSamples.size() ? 0 : at + 1;
    }
    return count;
}

}  // namespace pagora
