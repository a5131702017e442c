#pragma once
// The monitor's processing thread: waits for filled capture buffers and runs each through the
// transform, the tone analyzer and the waveform view, all under one recursive lock. While the
// alarm function is on it also watches the capture: when no buffer arrives for a while, or a
// restart failed, it restarts the capture itself until audio flows again.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "monitor/engine/InputLevel.h"
#include "monitor/engine/WorkerThread.h"

namespace pagora {

class AudioBackend;
class MessageReporter;
class ProgressPart;
class SpectrumTransform;
class ToneAnalyzer;

// Draws the samples of the last transform; called on the worker thread with CaptureLock held.
// Must not wait for the window thread.
class WaveformDrawer {
public:
    virtual ~WaveformDrawer() = default;
    virtual void Draw(const SpectrumTransform& transform) = 0;
};

// What the worker hands each computed transform to (the ToneAnalyzer in the monitor).
class BlockAnalyzer {
public:
    virtual ~BlockAnalyzer() = default;
    virtual void AnalyzeBlock(const SpectrumTransform& transform) = 0;
};

struct CaptureTimings {
    std::chrono::milliseconds stallLimit{2000};   // no buffer for this long: restart
    std::chrono::milliseconds retryPeriod{5000};  // after a failed restart
    std::chrono::milliseconds watchTick{250};     // wake-up period while watching
};

class CaptureWorker final : public WorkerThread {
public:
    // The thread is created suspended; Resume starts it. The reporter is called after
    // CaptureLock is released: on the calling thread for Start/Stop/Reconfigure/Restart called
    // from outside the pipeline, on the worker thread for the worker's own restarts (there it
    // must hand the message on and return at once).
    CaptureWorker(WaveformDrawer& view, BlockAnalyzer& analyzer, int hopSize, int sampleRate,
                  int transformPoints, AudioBackend& backend, MessageReporter& reporter,
                  CaptureTimings timings = {});
    CaptureWorker(WaveformDrawer& view, ToneAnalyzer& analyzer, int hopSize, int sampleRate,
                  int transformPoints, AudioBackend& backend, MessageReporter& reporter,
                  CaptureTimings timings = {});
    // Shuts the thread down first if nobody did. When the thread did not end at Shutdown, its
    // state is left alive for it (it is not freed
    // under its feet); the owner then keeps view and analyzer alive too or ends the process.
    ~CaptureWorker() override;

    // Starts the capture and, when it runs, switches the watch on (alarm function on).
    bool Start();
    // Stops the capture and switches the watch off.
    void Stop();
    // Stop and Start with the watch left on: what a requested capture restart does. When the
    // start fails the worker retries every retryPeriod. Safe on the worker thread (lock held).
    bool Restart();
    // Switches the watch on without starting now (a first start failed but should be retried).
    void Watch(bool on);
    bool Reconfigure(int hopSize, int sampleRate, int transformPoints, int bits);

    // Called with false when capture is found down (no buffers, or a restart failed) and with
    // true when buffers flow again; on the worker thread or the caller's, outside the lock.
    // Set before Resume.
    void SetCaptureStateHandler(std::function<void(bool running)> handler);

    // Gets the fresh samples of every analysed block, as the transform holds them, with the
    // capture's full scale and rate (the recordings copy them). On the worker thread with the
    // lock held, after the detector: it must copy and return, never wait. Set before Resume.
    using BlockTap =
        std::function<void(const double* values, int count, double fullScale, int sampleRate)>;
    void SetBlockTap(BlockTap tap);

    // The worker's part of the service watchdog's check: each pass under CaptureLock is a step
    // (waiting for the next buffer is none). Set before Resume; null: none.
    void SetProgressPart(std::shared_ptr<ProgressPart> part);

    CaptureMutex& CaptureLock();
    // Size and SampleRate of the current transform, read under CaptureLock.
    std::pair<int, int> TransformShape();
    bool CaptureRunning();
    std::uint64_t BuffersProcessed() const;
    // Audio the device threw away because the worker was behind (current capture ring).
    std::uint64_t DiscardedFrames();
    // The figures of the sound analysed since the last call (the input watch takes them).
    LevelTotals TakeLevel();
    // The loudest block of the last one or two seconds, as a mean square of full scale.
    double RecentLoudness();

    struct State;  // shared with the thread; opaque outside CaptureWorker.cpp

private:
    void OnStart() override;
    void Run() override;
    void Wake() override;

    std::shared_ptr<State> mState;
};

}  // namespace pagora
