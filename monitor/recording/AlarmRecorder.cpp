/*
 * Turns alarms into recordings: the capture thread fills the ring and queues a start for each
 * alarm, and one writer thread works the queue off, one session at a time. A session stays open
 * across calls of Work until its cut ends, a fault loses it or the recorder shuts down. The mutex
 * guards the queue, the settings and the hold flag; samples pass through the ring without it. The
 * hold keeps the ring from overwriting what the writer has still to read.
 */
#include "monitor/recording/AlarmRecorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/Cp1252.h"
#include "common/FileText.h"
#include "common/LocalTime.h"
#include "monitor/recording/RecordingCut.h"
#include "monitor/recording/RecordingFile.h"
#include "monitor/recording/RecordingRetention.h"

namespace pagora {

namespace {

// Negative times count as zero, since converting a negative double to an unsigned type is
// undefined. 2.5 s at 48000 give 120000 samples.
std::uint64_t SamplesOf(double seconds, int rate) {
    return static_cast<std::uint64_t>(std::max(0.0, seconds) * rate);
}

// A peak of 0.1 gives -20. Zero is handled apart because its logarithm is minus infinity.
double Dbfs(double peak) { return peak > 0.0 ? std::max(-120.0, 20.0 * std::log10(peak)) : -120.0; }

std::string LocalTime(std::chrono::system_clock::time_point time, const char* pattern) {
    return FormatLocalTime(std::chrono::system_clock::to_time_t(time), pattern);
}

// The loop's name as part of a file name: UTF-8, no separators or control characters, no
// leading dot.
std::string NamePart(const std::string& loop) {
    std::string name = Cp1252ToUtf8(loop);
    for (char& c : name) {
        // Bytes of multi-byte UTF-8 characters would be negative as a signed char and be taken for
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '/' || c == '\\' || byte == 0x7F) c = '_';
    }
    if (!name.empty() && name.front() == '.') name.front() = '_';
    return name;
}

}  // namespace

// The thread starts in the initialiser list; it is the last member declared, so all it uses
// already exists. With the default options the ring holds (3 + 8) s * 48000 = 528000 samples.
AlarmRecorder::AlarmRecorder(AlarmRecorderOptions options)
    : mOptions(std::move(options)),
      mRing(SamplesOf(mOptions.lookBackSeconds + mOptions.slackSeconds, mOptions.highestRate)),
      mSettings(mOptions.settings),
      mThread([this] { Run(); }) {
    mEnabled.store(mSettings.enabled, std::memory_order_relaxed);
}

// The join lasts until the queue is drained. The done and failed callbacks can still run during
// it, so whatever they use must outlive the recorder.
AlarmRecorder::~AlarmRecorder() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    mThread.join();
}

void AlarmRecorder::Push(const double* values, int count, double fullScale, int rate) {
    if (count <= 0 || !Wanted()) return;
    if (rate != mRate) {
        // A recording that spans a change of rate is given up: the writer sees the raised drop
        // count. The first rate ever set interrupts nothing.
        if (mRate != 0) mRing.Interrupt();
        mRate = rate;
    }
    mRing.Push(values, static_cast<std::size_t>(count), 1.0 / fullScale);
}

void AlarmRecorder::Push(const float* samples, int count, int rate) {
    if (count <= 0 || !Wanted()) return;
    if (rate != mRate) {
        if (mRate != 0) mRing.Interrupt();
        mRate = rate;
    }
    mRing.Push(samples, static_cast<std::size_t>(count));
}

bool AlarmRecorder::Wanted() const {
    // Switched off in the middle of a recording: that one still gets its sound.
    return mEnabled.load(std::memory_order_relaxed) || mRing.Held() != RecordingRing::kNotHeld;
}

void AlarmRecorder::AlarmStarted(const std::string& loop,
                                 std::chrono::system_clock::time_point alarmTime,
                                 double toneSeconds) {
    if (mRate == 0) return;  // nothing captured yet: nothing to keep
    const std::uint64_t written = mRing.Written();
    const double back =
        std::min(mOptions.preRollSeconds + std::max(0.0, toneSeconds), mOptions.lookBackSeconds);
    // With tones of 1.5 s and the default options, back is 1.0 + 1.5 = 2.5 s, or 120000 samples at
    // 48000. If 480000 were written, the recording starts at 360000, or at the oldest sample still
    // in the ring if that is later.
    const std::uint64_t wanted = SamplesOf(back, mRate);
    Start start;
    start.loop = loop;
    start.alarmTime = alarmTime;
    start.alarmAt = written;
    start.rate = mRate;
    // Drops before this moment do not count against the recording; the writer compares with this
    // figure later.
    start.dropped = mRing.Dropped();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mSettings.enabled) return;
        start.settings = mSettings;
        start.from = std::max(written > wanted ? written - wanted : 0, mRing.Oldest());
        // A hold already in place belongs to an earlier recording and must not be moved forward,
        // or that one would lose sound it has not read yet.
        if (!mHeld) {
            mRing.Hold(start.from);
            mHeld = true;
        }
        mStarts.push_back(std::move(start));
    }
    mWake.notify_one();
}

void AlarmRecorder::SetSettings(const RecordingSettings& settings) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSettings = settings;
    // A copy of the switch that Push can read without taking the lock.
    mEnabled.store(settings.enabled, std::memory_order_relaxed);
}

std::uint64_t AlarmRecorder::Completed() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCompleted;
}

std::uint64_t AlarmRecorder::Backlog() const {
    const std::uint64_t held = mRing.Held();
    const std::uint64_t written = mRing.Written();
    // Unsigned figures: without the second test a held index past the written one would wrap to a
    // huge backlog.
    return held == RecordingRing::kNotHeld || held > written ? 0 : written - held;
}

// While a recording is open the writer stays the look-back time behind, so `samples` must be at
// least that (3 s at 48000 are 144000). With less, a caller that is itself the capture would wait
// for sound it does not push.
void AlarmRecorder::WaitUntilBehindAtMost(std::uint64_t samples) {
    std::unique_lock<std::mutex> lock(mMutex);
    // The writer tells of its progress without the lock; the short wait covers a word missed.
    while (Backlog() > samples) mProgress.wait_for(lock, std::chrono::milliseconds(10));
}

std::string AlarmRecorder::FileNameFor(const Start& start) const {
    const std::string stem =
        LocalTime(start.alarmTime, "%Y-%m-%d-%H-%M-%S") + "-" + NamePart(start.loop);
    std::string name = stem + kRecordingSuffix;
    // Two alarms of one loop in the same second get the plain name and then "-2". The single
    // writer finishes one file before it names the next, so looking at the folder is enough.
    for (int n = 2; std::filesystem::exists(mOptions.folder + "/" + name); ++n) {
        name = stem + "-" + std::to_string(n) + kRecordingSuffix;
    }
    return name;
}

void AlarmRecorder::Prune(const RecordingSettings& rules) const {
    PruneRecordings(mOptions.folder,
                    RetentionRule{rules.retentionDays,
                                  static_cast<std::uint64_t>(rules.maxTotalMb) * 1024 * 1024},
                    std::filesystem::file_time_type::clock::now());
}

// Holds the lock except while pruning or working, because AlarmStarted takes it on the capture
// thread and must not wait for the disk.
void AlarmRecorder::Run() {
    std::unique_lock<std::mutex> lock(mMutex);
    // Old recordings also go at the start and every hour, not only after the next recording:
    // a quiet month must not keep them past their days.
    auto nextPrune = std::chrono::steady_clock::now();
    for (;;) {
        const bool busy = mHeld;
        if (mStopping) break;
        if (!busy && std::chrono::steady_clock::now() >= nextPrune) {
            const RecordingSettings rules = mSettings;
            lock.unlock();
            if (rules.enabled) Prune(rules);
            lock.lock();
            nextPrune = std::chrono::steady_clock::now() + mOptions.prunePeriod;
            // Back to the top, as a stop or an alarm may have come while the lock was open.
            continue;
        }
        if (busy) {
            // Push wakes nobody, so new sound is found by polling while a recording is held.
            mWake.wait_for(lock, mOptions.pollPeriod);
        } else {
            mWake.wait_until(lock, nextPrune, [this] { return mStopping || mHeld; });
        }
        const bool stopping = mStopping;
        lock.unlock();
        Work(stopping);
        lock.lock();
    }
    lock.unlock();
    // Whatever is still queued at the stop is written out here, up to the last sample captured.
    Work(true);
}

// Each pass moves one chunk from the ring to the file. Without draining it returns when no more
// sound may be read yet, leaving the session for the next call; with draining it returns only when
// the queue is empty.
void AlarmRecorder::Work(bool draining) {
    // Only this thread touches the session; the lock guards the queue and the hold.
    std::vector<float>& chunk = mChunk;
    std::optional<Session>& session = mSession;
    // The file's troubles are the operator's to mend; a writer left behind is the machine's.
    const std::string fileFix =
        " Alarm und SMS sind davon nicht betroffen; bitte Schreibrechte "
        "und freien Platz im Ordner " +
        mOptions.folder + " prüfen.";
    // Call it without the lock, which it takes itself. It destroys the session, so `now` is dead
    // afterwards and each caller goes straight to the next pass.
    const auto report = [this, &session](const std::string& why, const std::string& fix) {
        // The temporary goes before anyone hears of the loss: who reads the fault finds the
        // folder as the monitor leaves it.
        const Start start = session->start;
        session.reset();
        if (mOptions.failed) {
            mOptions.failed(RecordingFailure{
                start.loop, start.alarmTime,
                "Der Mitschnitt der Alarmierung " + Cp1252ToUtf8(start.loop) + " von " +
                    LocalTime(start.alarmTime, "%d.%m.%Y %H:%M:%S") + " fehlt: " + why + fix});
        }
        std::lock_guard<std::mutex> lock(mMutex);
        ++mCompleted;
    };
    for (;;) {
        std::optional<std::uint64_t> nextFrom;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!session) {
                if (mStarts.empty()) {
                    // Released under the lock that AlarmStarted holds when it sets the hold, so a
                    // new alarm's hold cannot be undone here.
                    if (mHeld) mRing.Release();
                    mHeld = false;
                    mProgress.notify_all();
                    return;
                }
                const Start& start = mStarts.front();
                const CutRules rules{start.rate, start.settings.levelDbfs,
                                     start.settings.hangSeconds,
                                     static_cast<double>(start.settings.maxSeconds)};
                session.emplace(start, rules);
                mStarts.pop_front();
            }
            if (!mStarts.empty()) nextFrom = mStarts.front().from;
        }
        Session& now = *session;
        if (!now.file.IsOpen()) {
            // A folder that cannot be made shows in the open below, with its reason.
            mkdir(mOptions.folder.c_str(), 0750);
            const std::string name = FileNameFor(now.start);
            now.path = mOptions.folder + "/" + name;
            std::string error;
            if (!now.file.Open(now.path, now.start.rate, error)) {
                report(error, fileFix);
                continue;
            }
            // Frees the room of samples before this recording's start, which a previous session
            // may have left held.
            mRing.Advance(now.cut.Next());
        }
        // Repeated on each pass, since the next alarm may be queued at any time during this
        // recording.
        if (nextFrom) now.cut.EndAt(*nextFrom);
        const std::uint64_t written = mRing.Written();
        const std::uint64_t lag = SamplesOf(mOptions.lookBackSeconds, now.start.rate);
        // With 480000 written and a lag of 144000 the writer reads up to 336000 and leaves the
        // rest, where a next alarm may still begin. When draining there is no reason to hold back.
        const std::uint64_t limit = draining ? written : (written > lag ? written - lag : 0);
        const std::size_t got = mRing.Read(now.cut.Next(), limit, chunk.data(), chunk.size());
        // Checked after the read and before the write: a dropped block leaves no gap in the
        // indexes, so only the count shows that the chunk may join sounds that were apart.
        if (mRing.Dropped() != now.start.dropped) {
            report("die Daten kamen nicht schnell genug auf den Datenträger.",
                   " Alarm und SMS sind davon nicht betroffen; bitte prüfen, was den Rechner oder "
                   "den Datenträger so auslastet.");
            continue;
        }
        const std::size_t taken = now.cut.Take(chunk.data(), got);
        std::string error;
        if (!now.file.Write(chunk.data(), taken, error)) {
            report(error, fileFix);
            continue;
        }
        // Only what the cut took is given up; samples after the end stay held for a next
        // recording.
        mRing.Advance(now.cut.Next());
        mProgress.notify_all();
        const bool ended = now.cut.Ended() != RecordingCut::End::Open;
        // A full chunk is 4096 samples, about 85 ms at 48000, so more may be waiting.
        if (!ended && got > 0) continue;
        if (!ended && !draining) return;  // more sound to come
        // Reached when the cut has ended, or when draining has used up the sound and the recording
        // closes as it stands.
        if (!now.file.Finish(error)) {
            report(error, fileFix);
            continue;
        }
        // After the finish, so that the new file counts towards the total size.
        Prune(now.start.settings);
        if (mOptions.done) {
            mOptions.done(RecordingDone{now.start.loop, now.start.alarmTime, now.path,
                                        std::filesystem::path(now.path).filename().string(),
                                        now.file.Seconds(), Dbfs(now.cut.Peak())});
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Counted after the callback has returned, so a caller that sees the number can rely
            // on its effects.
            ++mCompleted;
        }
        session.reset();
    }
}

}  // namespace pagora
