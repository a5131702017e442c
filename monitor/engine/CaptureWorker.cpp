#include "monitor/engine/CaptureWorker.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/MessageReporter.h"
#include "detector/SpectrumTransform.h"
#include "detector/ToneAnalyzer.h"
#include "monitor/engine/CaptureRing.h"
#include "monitor/engine/ProgressCheck.h"
#include "monitor/engine/SoundCardError.h"

namespace pagora {

namespace {

using Clock = std::chrono::steady_clock;

class ToneAnalyzerBlocks final : public BlockAnalyzer {
public:
    explicit ToneAnalyzerBlocks(ToneAnalyzer& analyzer) : mAnalyzer(analyzer) {}
    void AnalyzeBlock(const SpectrumTransform& transform) override {
        mAnalyzer.AnalyzeBlock(transform);
    }

private:
    ToneAnalyzer& mAnalyzer;
};

}  // namespace

struct CaptureWorker::State {
    State(WaveformDrawer& drawer, BlockAnalyzer* blocks, std::unique_ptr<BlockAnalyzer> owned,
          int hopSize, int rate, int points, AudioBackend& audio, MessageReporter& messages,
          CaptureTimings times)
        : view(drawer),
          adapter(std::move(owned)),
          analyzer(blocks),
          backend(audio),
          reporter(messages),
          timings(times),
          hop(hopSize),
          sampleRate(rate),
          transformPoints(points),
          ring(std::make_unique<CaptureRing16>(audio, hopSize, rate)),
          transform(std::make_unique<SpectrumTransform>(points, rate)) {}

    WaveformDrawer& view;
    std::unique_ptr<BlockAnalyzer> adapter;
    BlockAnalyzer* analyzer;
    AudioBackend& backend;
    MessageReporter& reporter;
    const CaptureTimings timings;

    CaptureMutex lock;
    AutoResetEvent event;

    // Everything below is guarded by `lock`.
    int hop;
    int sampleRate;
    int transformPoints;
    int bits = 16;
    std::unique_ptr<CaptureRing> ring;
    std::unique_ptr<SpectrumTransform> transform;
    bool down = false;      // capture found not delivering while watched
    bool reported = false;  // the outage's message has been handed on
    Clock::time_point lastBuffer{};
    Clock::time_point nextRetry{};
    std::function<void(bool)> stateHandler;
    LevelTotals level;         // since the input watch last took it
    std::vector<double> fine;  // a block at the device's width, when wider than the detector's
    CaptureWorker::BlockTap blockTap;
    LoudestRecentBlock loudness;

    std::atomic<bool> watching{false};
    std::atomic<std::uint64_t> processed{0};
    std::shared_ptr<ProgressPart> progress;  // set before the thread runs
};

namespace {

using Hold = std::lock_guard<CaptureMutex>;

// Shown once the lock is released (by the outermost holder, on its thread).
void Report(CaptureWorker::State& state, std::string caption, std::string text, MessageIcon icon) {
    MessageReporter& reporter = state.reporter;
    state.lock.AfterRelease([&reporter, caption = std::move(caption), text = std::move(text),
                             icon] { reporter.Show(caption, text, icon); });
}

void KeepCaptureRingMessage(CaptureWorker::State& state) {
    if (std::optional<CaptureRingMessage> message = state.ring->TakeMessage()) {
        Report(state, message->caption, message->text, MessageIcon::Error);
    }
}

void NotifyState(CaptureWorker::State& state, bool running) {
    if (state.stateHandler) {
        state.lock.AfterRelease([handler = state.stateHandler, running] { handler(running); });
    }
}

void MarkDown(CaptureWorker::State& state) {
    if (!state.down) {
        state.down = true;
        NotifyState(state, false);
    }
}

// Stop and Start under the lock; a failure is reported once per outage and retried later.
bool RestartLocked(CaptureWorker::State& state) {
    state.ring->Stop();
    const bool ok = state.ring->Start(state.event);
    const Clock::time_point now = Clock::now();
    state.lastBuffer = now;
    if (ok) {
        return true;
    }
    MarkDown(state);
    std::optional<CaptureRingMessage> message = state.ring->TakeMessage();
    if (message && !state.reported) {
        Report(state, message->caption, message->text, MessageIcon::Error);
        state.reported = true;
    }
    state.nextRetry = now + state.timings.retryPeriod;
    return false;
}

// The block just analysed: one pass, no allocation once running. Read where the transform
// holds it, or, when the device delivers more bits than the detector takes, from the device's
// own samples; the recordings take their copy from the same place.
void MeasureFresh(CaptureWorker::State& state, int count, const SampleCursor& device) {
    const SpectrumTransform& transform = *state.transform;
    if (count <= 0 || count > transform.Size()) return;  // a block the transform ignored
    const CaptureRing& ring = *state.ring;
    const double* values = transform.Window() + (transform.Size() - count);
    int bits = ring.BitsPerSample();
    if (ring.DeviceBits() != bits) {
        state.fine.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            state.fine[static_cast<std::size_t>(i)] =
                device.read(device.data, device.count - count + i);
        }
        values = state.fine.data();
        bits = ring.DeviceBits();
    }
    const SampleRange range = SampleRangeOfBits(bits);
    const LevelTotals block = MeasureBlock(values, count, range);
    state.level.Add(block);
    state.loudness.Add(block, ring.SampleRate());
    if (state.blockTap) state.blockTap(values, count, range.fullScale, ring.SampleRate());
}

void ProcessDoneBuffers(CaptureWorker::State& state, const std::atomic<int>& stopRequests) {
    // The event merges signals, so everything done at Current is handled now; a bound keeps a
    // device that delivers faster than we analyse from holding the lock for ever.
    for (int handled = 0; handled < kCaptureRingBuffers; ++handled) {
        CaptureRing& ring = *state.ring;
        if (!ring.Running() || !ring.IsDone(ring.Current()) ||
            stopRequests.load(std::memory_order_acquire) != 0) {
            return;
        }
        SampleCursor cursor = ring.CursorAtCurrent();
        const SampleCursor device = ring.DeviceCursorAtCurrent();
        ring.Requeue();  // hands back the buffer before: this one stays ours until the next
        const int fresh = cursor.count;
        state.transform->Feed(cursor);
        state.transform->Compute();
        state.analyzer->AnalyzeBlock(*state.transform);
        state.view.Draw(*state.transform);
        // After the detector: its figures cost the alarm no time.
        MeasureFresh(state, fresh, device);
        state.processed.fetch_add(1, std::memory_order_relaxed);
        state.lastBuffer = Clock::now();
        if (state.down) {
            state.down = false;
            state.reported = false;
            NotifyState(state, true);
        }
    }
    state.event.Set();
}

void Supervise(CaptureWorker::State& state) {
    if (!state.watching.load(std::memory_order_relaxed)) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (state.ring->Running() && now - state.lastBuffer < state.timings.stallLimit) {
        return;
    }
    if (now < state.nextRetry) {
        return;
    }
    MarkDown(state);
    RestartLocked(state);
    // Also after a start that looked fine: if still nothing arrives, the next try is a retry
    // period away, not a stall limit.
    state.nextRetry = now + state.timings.retryPeriod;
}

}  // namespace

CaptureWorker::CaptureWorker(WaveformDrawer& view, BlockAnalyzer& analyzer, int hopSize,
                             int sampleRate, int transformPoints, AudioBackend& backend,
                             MessageReporter& reporter, CaptureTimings timings)
    : mState(std::make_shared<State>(view, &analyzer, nullptr, hopSize, sampleRate, transformPoints,
                                     backend, reporter, timings)) {}

CaptureWorker::CaptureWorker(WaveformDrawer& view, ToneAnalyzer& analyzer, int hopSize,
                             int sampleRate, int transformPoints, AudioBackend& backend,
                             MessageReporter& reporter, CaptureTimings timings) {
    auto adapter = std::make_unique<ToneAnalyzerBlocks>(analyzer);
    BlockAnalyzer* blocks = adapter.get();
    mState = std::make_shared<State>(view, blocks, std::move(adapter), hopSize, sampleRate,
                                     transformPoints, backend, reporter, timings);
}

CaptureWorker::~CaptureWorker() {
    // An owner that forgot to shut the thread down gets the same bounded wait.
    if (StopRequests() == 0) {
        Shutdown();
    }
    // A thread still running keeps its own reference to the state.
    ReleaseThread();
}

bool CaptureWorker::Start() {
    State& state = *mState;
    Hold hold(state.lock);
    const bool ok = state.ring->Start(state.event);
    if (!ok) {
        KeepCaptureRingMessage(state);
        return false;
    }
    state.lastBuffer = Clock::now();
    state.nextRetry = state.lastBuffer;
    state.watching.store(true, std::memory_order_relaxed);
    state.event.Set();
    return true;
}

void CaptureWorker::Stop() {
    State& state = *mState;
    Hold hold(state.lock);
    state.watching.store(false, std::memory_order_relaxed);
    state.down = false;
    state.reported = false;
    state.ring->Stop();
}

bool CaptureWorker::Restart() {
    State& state = *mState;
    Hold hold(state.lock);
    return RestartLocked(state);
}

void CaptureWorker::Watch(bool on) {
    State& state = *mState;
    Hold hold(state.lock);
    state.watching.store(on, std::memory_order_relaxed);
    if (on && !state.ring->Running()) {
        // The caller has just seen why the start failed; retry quietly.
        state.down = true;
        state.reported = true;
        state.nextRetry = Clock::now() + state.timings.retryPeriod;
    }
    if (!on) {
        state.down = false;
        state.reported = false;
    }
    state.event.Set();
}

bool CaptureWorker::Reconfigure(int hopSize, int sampleRate, int transformPoints, int bits) {
    State& state = *mState;
    Hold hold(state.lock);
    CaptureRing& old = *state.ring;
    if (old.BitsPerSample() == bits && old.SampleRate() == sampleRate &&
        state.transform->Size() == transformPoints && old.BufferSamples() == hopSize) {
        return true;
    }
    state.hop = hopSize;
    state.sampleRate = sampleRate;
    state.transformPoints = transformPoints;
    state.bits = bits;
    const bool wasRunning = old.Running();
    if (wasRunning) {
        old.Stop();
    }
    // Built before the old ones go, so a failure leaves the worker with what it had.
    std::unique_ptr<SpectrumTransform> transform;
    std::unique_ptr<CaptureRing> ring;
    try {
        transform = std::make_unique<SpectrumTransform>(transformPoints, sampleRate);
        ring = MakeCaptureRing(state.backend, bits, hopSize, sampleRate);
    } catch (const SoundCardError& error) {
        char text[256];
        std::snprintf(text, sizeof text, "%s, Error %d", error.Text().c_str(),
                      error.code().value());
        Report(state, "Exception", text, MessageIcon::Warning);
        state.watching.store(false, std::memory_order_relaxed);  // the capture stays stopped
        return false;
    } catch (...) {
        Report(state, "Exception", "Unknown", MessageIcon::Warning);
        state.watching.store(false, std::memory_order_relaxed);
        return false;
    }
    state.transform = std::move(transform);
    state.ring = std::move(ring);
    if (wasRunning && !state.ring->Start(state.event)) {
        KeepCaptureRingMessage(state);
        return false;
    }
    state.lastBuffer = Clock::now();
    return true;
}

void CaptureWorker::SetCaptureStateHandler(std::function<void(bool running)> handler) {
    Hold hold(mState->lock);
    mState->stateHandler = std::move(handler);
}

void CaptureWorker::SetBlockTap(BlockTap tap) {
    Hold hold(mState->lock);
    mState->blockTap = std::move(tap);
}

void CaptureWorker::SetProgressPart(std::shared_ptr<ProgressPart> part) {
    Hold hold(mState->lock);
    mState->progress = std::move(part);
}

CaptureMutex& CaptureWorker::CaptureLock() { return mState->lock; }

std::pair<int, int> CaptureWorker::TransformShape() {
    Hold hold(mState->lock);
    return {mState->transform->Size(), mState->transform->SampleRate()};
}

bool CaptureWorker::CaptureRunning() {
    Hold hold(mState->lock);
    return mState->ring->Running();
}

std::uint64_t CaptureWorker::BuffersProcessed() const {
    return mState->processed.load(std::memory_order_relaxed);
}

std::uint64_t CaptureWorker::DiscardedFrames() {
    Hold hold(mState->lock);
    return mState->ring->DiscardedFrames();
}

LevelTotals CaptureWorker::TakeLevel() {
    Hold hold(mState->lock);
    return std::exchange(mState->level, LevelTotals{});
}

double CaptureWorker::RecentLoudness() {
    Hold hold(mState->lock);
    return mState->loudness.MeanSquare();
}

void CaptureWorker::OnStart() {}

void CaptureWorker::Run() {
    // Only shared state from here on: the object may be gone while this thread still runs.
    const std::shared_ptr<State> shared = mState;
    const std::shared_ptr<Control> control = ThreadControl();
    State& state = *shared;
    for (;;) {
        if (state.watching.load(std::memory_order_relaxed)) {
            state.event.WaitFor(state.timings.watchTick);
        } else {
            state.event.Wait();
        }
        if (control->stopRequests.load(std::memory_order_acquire) != 0) {
            return;
        }
        // From before the lock: a worker that cannot even get it is stuck too.
        ProgressStep step(state.progress.get());
        Hold hold(state.lock);
        ProcessDoneBuffers(state, control->stopRequests);
        Supervise(state);
    }
}

void CaptureWorker::Wake() { mState->event.Set(); }

}  // namespace pagora
