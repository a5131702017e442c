#include "monitor/engine/AlsaCapture.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "monitor/engine/WorkerThread.h"

namespace pagora {

namespace {

constexpr int kPollMs = 100;
// How long audio may wait at the device for the worker to hand a buffer back. A period brings
// more audio than the queued buffers hold at small hop sizes; it stays in the device's buffer
// (a second) until the worker catches up. Only a worker behind for longer loses audio.
constexpr auto kHoldForBuffer = std::chrono::milliseconds(500);

snd_pcm_format_t AlsaFormat(int bitsPerSample) {
    return bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

int OpenPcm(const std::string& name, snd_pcm_t** pcm) {
    // Non-blocking, so a device held by another program answers -EBUSY instead of waiting.
    return snd_pcm_open(pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
}

// The library and its plugins may open descriptors without close-on-exec; a sender must not
// inherit them.
void MarkCloseOnExec(snd_pcm_t* pcm) {
    const int count = snd_pcm_poll_descriptors_count(pcm);
    if (count <= 0) {
        return;
    }
    std::vector<pollfd> descriptors(static_cast<std::size_t>(count));
    const int filled =
        snd_pcm_poll_descriptors(pcm, descriptors.data(), static_cast<unsigned>(count));
    for (int i = 0; i < filled; ++i) {
        const int flags = fcntl(descriptors[static_cast<std::size_t>(i)].fd, F_GETFD);
        if (flags >= 0) {
            fcntl(descriptors[static_cast<std::size_t>(i)].fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

int Configure(snd_pcm_t* pcm, const PcmFormat& format, int periodFrames) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int rc = snd_pcm_hw_params_any(pcm, hw);
    if (rc < 0) return rc;
    if ((rc = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return rc;
    if ((rc = snd_pcm_hw_params_set_format(pcm, hw, AlsaFormat(format.bitsPerSample))) < 0)
        return rc;
    if ((rc = snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(format.channels))) < 0)
        return rc;
    if ((rc = snd_pcm_hw_params_set_rate(pcm, hw, static_cast<unsigned>(format.sampleRate), 0)) < 0)
        return rc;
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(periodFrames);
    int dir = 0;
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
    // A second of slack at the device (five periods), so a busy machine does not overrun at once.
    unsigned bufferTime = 1000000;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, &dir);
    return snd_pcm_hw_params(pcm, hw);
}

class AlsaCaptureDevice final : public CaptureDevice {
public:
    AlsaCaptureDevice(snd_pcm_t* pcm, const PcmFormat& format, AutoResetEvent& notify)
        : mPcm(pcm), mBytesPerFrame(format.channels * format.bitsPerSample / 8), mNotify(notify) {}
    ~AlsaCaptureDevice() override {
        Reset();
        Close();
    }

    void Add(CaptureBuffer& buffer) override {
        buffer.recorded.store(0, std::memory_order_relaxed);
        buffer.done.store(false, std::memory_order_relaxed);
        buffer.queued.store(true, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(mQueueMutex);
            mQueue.push_back(&buffer);
        }
        mQueued.notify_one();
    }

    bool Begin() override {
        if (mThread.joinable()) {
            return true;
        }
        mStop.store(false);
        snd_pcm_start(mPcm);
        mThread = std::thread([this] { Capture(); });
        return true;
    }

    void Reset() override {
        {
            std::lock_guard<std::mutex> lock(mQueueMutex);
            mStop.store(true);
        }
        mQueued.notify_one();
        if (mThread.joinable()) {
            mThread.join();
        }
        if (mPcm) {
            snd_pcm_drop(mPcm);
        }
        std::deque<CaptureBuffer*> returned;
        {
            std::lock_guard<std::mutex> lock(mQueueMutex);
            returned.swap(mQueue);
        }
        for (CaptureBuffer* buffer : returned) {
            buffer->queued.store(false, std::memory_order_release);
            buffer->done.store(true, std::memory_order_release);
        }
        mNotify.Set();
    }

    std::uint64_t DiscardedFrames() const override {
        return mDiscardedFrames.load(std::memory_order_relaxed);
    }

    int Close() override {
        if (!mPcm) {
            return 0;
        }
        const int rc = snd_pcm_close(mPcm);
        mPcm = nullptr;
        return rc < 0 ? rc : 0;
    }

private:
    void Capture() {
        // Scratch for audio thrown away when the worker is too far behind.
        std::vector<unsigned char> scratch(4096);
        bool ringFull = false;
        std::chrono::steady_clock::time_point ringFullSince{};
        while (!mStop.load()) {
            const int ready = snd_pcm_wait(mPcm, kPollMs);
            if (ready < 0) {
                Recover(ready);
                continue;
            }
            if (ready == 0) {
                continue;
            }
            CaptureBuffer* target = nullptr;
            {
                std::unique_lock<std::mutex> lock(mQueueMutex);
                if (mQueue.empty()) {
                    const auto now = std::chrono::steady_clock::now();
                    if (!ringFull) {
                        ringFull = true;
                        ringFullSince = now;
                    }
                    if (now - ringFullSince < kHoldForBuffer) {
                        // The audio waits at the device; no spinning while it does.
                        mQueued.wait_for(lock, std::chrono::milliseconds(20),
                                         [this] { return !mQueue.empty() || mStop.load(); });
                        continue;
                    }
                } else {
                    target = mQueue.front();
                    ringFull = false;
                }
            }
            if (!target) {
                const snd_pcm_sframes_t frames =
                    snd_pcm_readi(mPcm, scratch.data(),
                                  scratch.size() / static_cast<std::size_t>(mBytesPerFrame));
                if (frames > 0) {
                    mDiscardedFrames.fetch_add(static_cast<std::uint64_t>(frames),
                                               std::memory_order_relaxed);
                } else if (frames < 0 && frames != -EAGAIN) {
                    Recover(static_cast<int>(frames));
                }
                continue;
            }
            const int filled = target->recorded.load(std::memory_order_relaxed);
            const snd_pcm_sframes_t frames = snd_pcm_readi(
                mPcm, target->data + filled,
                static_cast<snd_pcm_uframes_t>((target->length - filled) / mBytesPerFrame));
            if (frames < 0) {
                if (frames != -EAGAIN) {
                    Recover(static_cast<int>(frames));
                }
                continue;
            }
            const int now = filled + static_cast<int>(frames) * mBytesPerFrame;
            target->recorded.store(now, std::memory_order_relaxed);
            if (now >= target->length) {
                {
                    std::lock_guard<std::mutex> lock(mQueueMutex);
                    mQueue.pop_front();
                }
                target->queued.store(false, std::memory_order_release);
                target->done.store(true, std::memory_order_release);
                mNotify.Set();
            }
        }
    }

    void Recover(int error) {
        if (error == -EPIPE || error == -ESTRPIPE) {
            // Overrun (or suspend): start over; the worker only sees a gap.
            if (error == -ESTRPIPE) {
                snd_pcm_resume(mPcm);
            }
            if (snd_pcm_prepare(mPcm) == 0 && snd_pcm_start(mPcm) == 0) {
                return;
            }
        }
        // A device that went away (sound server restarted) delivers nothing; the worker notices
        // the silence and reopens it. Until then do not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }

    snd_pcm_t* mPcm;
    int mBytesPerFrame;
    AutoResetEvent& mNotify;
    std::mutex mQueueMutex;
    std::deque<CaptureBuffer*> mQueue;
    std::condition_variable mQueued;  // a buffer was queued, or the capture stops
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<std::uint64_t> mDiscardedFrames{0};
};

}  // namespace

// The library would print every failed open to standard error, every few seconds while the
// sound server is down; the capture ring reports the outage itself.
void QuietLibraryErrors(const char*, int, const char*, int, const char*, ...) {}

AlsaBackend::AlsaBackend(std::string pcmName) {
    snd_lib_error_set_handler(&QuietLibraryErrors);
    SetPcmName(std::move(pcmName));
}

void AlsaBackend::SetPcmName(std::string pcmName) {
    std::lock_guard lock(mNameMutex);
    mPcmName = pcmName.empty() ? "default" : std::move(pcmName);
}

std::string AlsaBackend::PcmName() const {
    std::lock_guard lock(mNameMutex);
    return mPcmName;
}

bool AlsaBackend::SupportsFormat(const PcmFormat& format) {
    snd_pcm_t* pcm = nullptr;
    if (OpenPcm(PcmName(), &pcm) < 0) {
        // Cannot ask now (busy, gone): let the open tell the real reason.
        return true;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    bool supported =
        snd_pcm_hw_params_any(pcm, hw) >= 0 &&
        snd_pcm_hw_params_test_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
        snd_pcm_hw_params_test_format(pcm, hw, AlsaFormat(format.bitsPerSample)) == 0 &&
        snd_pcm_hw_params_test_channels(pcm, hw, static_cast<unsigned>(format.channels)) == 0 &&
        snd_pcm_hw_params_test_rate(pcm, hw, static_cast<unsigned>(format.sampleRate), 0) == 0;
    snd_pcm_close(pcm);
    return supported;
}

int AlsaBackend::Open(const PcmFormat& format, AutoResetEvent& notify,
                      std::unique_ptr<CaptureDevice>& device) {
    snd_pcm_t* pcm = nullptr;
    int rc = OpenPcm(PcmName(), &pcm);
    if (rc < 0) {
        return rc;
    }
    MarkCloseOnExec(pcm);
    // Periods of 200 ms: every period wakes this thread and the sound server's client thread,
    // and short ones made those wake-ups most of the monitor's processor time while it listens.
    // The delay is nothing against an alarm's seconds; what a period brings beyond the queued
    // buffers waits at the device (see kHoldForBuffer).
    rc = Configure(pcm, format, format.sampleRate / 5);
    if (rc >= 0) {
        rc = snd_pcm_prepare(pcm);
    }
    if (rc < 0) {
        snd_pcm_close(pcm);
        return rc;
    }
    MarkCloseOnExec(pcm);
    device = std::make_unique<AlsaCaptureDevice>(pcm, format, notify);
    return 0;
}

std::string AlsaBackend::ErrorText(int code) { return snd_strerror(code); }

bool AlsaBackend::DeviceExists() {
    snd_pcm_t* pcm = nullptr;
    const int rc = OpenPcm(PcmName(), &pcm);
    if (rc < 0) {
        return rc == -EBUSY;
    }
    snd_pcm_close(pcm);
    return true;
}

namespace {

AlsaBackend& DefaultAlsaBackend() {
    static AlsaBackend* const backend = new AlsaBackend;
    return *backend;
}

}  // namespace

AudioBackend& DefaultAudioBackend() { return DefaultAlsaBackend(); }

void SetDefaultAudioDevice(const std::string& pcmName) { DefaultAlsaBackend().SetPcmName(pcmName); }

}  // namespace pagora
