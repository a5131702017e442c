#pragma once
// The last seconds of captured sound, for a recording that must begin before the alarm was
// recognised. One writer (the capture worker) and one reader (the recording's writer thread).
// The writer never waits: while the reader holds samples that a new block would overwrite, the
// block is dropped and counted, which costs the recording and nothing else.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pagora {

class RecordingRing {
public:
    static constexpr std::uint64_t kNotHeld = UINT64_MAX;

    explicit RecordingRing(std::size_t capacity);

    // Writer: `count` values, each multiplied by `scale` (the capture's full scale to 1.0).
    void Push(const double* values, std::size_t count, double scale);
    void Push(const float* samples, std::size_t count);

    // Samples pushed so far; the index of the next one.
    std::uint64_t Written() const { return mWritten.load(std::memory_order_acquire); }
    // The oldest index still in the ring (the writer's view).
    std::uint64_t Oldest() const;
    // Blocks dropped because the reader held their room.
    std::uint64_t Dropped() const { return mDropped.load(std::memory_order_acquire); }

    // The sound is not continuous from here on (the capture changed its rate): whoever reads
    // across it sees a drop.
    void Interrupt() { mDropped.fetch_add(1, std::memory_order_acq_rel); }

    // Keeps every sample from `index` on until the reader moves on. Hold and Release are called
    // on the writer's thread or while the writer cannot push (a lock the writer also takes is
    // not needed: between two pushes is enough); Advance by the reader at any time.
    void Hold(std::uint64_t index) { mHeld.store(index, std::memory_order_release); }
    void Advance(std::uint64_t index) { mHeld.store(index, std::memory_order_release); }
    void Release() { mHeld.store(kNotHeld, std::memory_order_release); }
    std::uint64_t Held() const { return mHeld.load(std::memory_order_acquire); }

    // Reader: copies the samples from `index` (at least the held index) up to `end` (at most
    // Written()) into `out`; returns how many were copied.
    std::size_t Read(std::uint64_t index, std::uint64_t end, float* out, std::size_t room) const;

private:
    bool Room(std::size_t count);
    void Publish(std::size_t count);

    std::vector<float> mSamples;
    std::uint64_t mWriterIndex = 0;  // the writer's own copy of mWritten
    std::atomic<std::uint64_t> mWritten{0};
    std::atomic<std::uint64_t> mHeld{kNotHeld};
    std::atomic<std::uint64_t> mDropped{0};
};

}  // namespace pagora
