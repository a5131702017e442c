// The recorder as the monitor runs it: blocks of a generated capture pushed from this thread,
// alarms named between two blocks, the writer thread writing real Ogg Opus files that are read
// back through libsndfile and compared with what was fed in.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/recording/AlarmRecorder.h"
#include "monitor/recording/RecordingFile.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/SoundLikeness.h"
#include "tests/support/WaitUntil.h"

namespace pagora {
namespace {

constexpr int kCaptureRate = 44100;
constexpr int kBlock = 1472;  // the monitor's hop
// Five tones of 70 ms. The recorder is told this length with each alarm, because the alarm is
// named at the end of the tones and the recording has to reach back to before their start.
constexpr double kToneSeconds = 0.35;
// Seconds below the level after which a recording ends. Layouts that are meant to finish this way
// close with at least 10 seconds of quiet, so the hang runs out before the feed does.
constexpr double kHang = 5.0;

// Background of a quiet channel: noise far below the level (about -80 dBFS).
double Hiss(double t) {
    // The noise is computed from the time in microseconds, not drawn at random, so the same moment
    // gives the same value whenever it is asked for. The multiplication wraps in 32 bits, and its
    // upper 16 bits are scaled to the range from -1 to 1.
    const auto n = static_cast<std::uint32_t>(t * 1e6);
    return 1e-4 * (static_cast<double>((n * 2654435761u) >> 16 & 0xFFFF) / 32768.0 - 1.0);
}

// Five tones of 70 ms, as a loop's call sounds.
double Tones(double t) {
    static const double kFrequencies[] = {1060, 1160, 1270, 1400, 1530};
    // The clamp keeps the index on the last tone if rounding puts a time at the very end of the
    // 0.35 seconds into a sixth slot.
    const int tone = std::clamp(static_cast<int>(t / 0.07), 0, 4);
    return 0.3 * std::sin(2.0 * M_PI * kFrequencies[tone] * t);
}

// A capture laid out in parts; a part may raise an alarm where it ends.
struct Part {
    double seconds;
    std::function<double(double)> sound;  // of the time within the part
    const char* alarm = nullptr;          // loop named once this part is pushed
};

// The capture as a function of time, not as stored samples. It can therefore be sampled at the
// capture rate for feeding and again at the recording rate for comparison. Value takes off the
// length of each part until the time falls inside one; past the last part only the noise is left.
struct Layout {
    std::vector<Part> parts;
    double Value(double t) const {
        for (const Part& part : parts) {
            if (t < part.seconds) return part.sound(t) + Hiss(t);
            t -= part.seconds;
        }
        return Hiss(t);
    }
    double Length() const {
        double total = 0.0;
        for (const Part& part : parts) total += part.seconds;
        return total;
    }
};

// What the recorder reports. The callbacks come from the writer thread, so the lists are touched
// only under the mutex. The callbacks hold a reference to this object, so it has to outlive the
// recorder; the tests declare it first for that reason.
struct Results {
    std::mutex mutex;
    std::vector<RecordingDone> done;
    std::vector<RecordingFailure> failed;
};

AlarmRecorderOptions Options(const std::string& folder, Results& results) {
    AlarmRecorderOptions options;
    options.folder = folder;
    options.settings.enabled = true;
    options.settings.levelDbfs = -45.0;
    options.settings.hangSeconds = kHang;
    options.done = [&results](const RecordingDone& done) {
        std::lock_guard<std::mutex> lock(results.mutex);
        results.done.push_back(done);
    };
    options.failed = [&results](const RecordingFailure& failure) {
        std::lock_guard<std::mutex> lock(results.mutex);
        results.failed.push_back(failure);
    };
    return options;
}

// A fixed time makes the file name predictable. Feed adds 10 seconds for each further alarm, so
// the names within one feed differ.
const auto kAlarmTime = std::chrono::system_clock::from_time_t(1'773'480'413);  // 2026-03-14

// Pushes the layout block by block; alarms are named between two blocks, at their sample.
// Returns the sample index of each alarm. Before each block, wait while the writer is more than
// `pace` seconds behind, as the real capture's pace would let it catch up (0: never wait).
std::vector<std::uint64_t> Feed(AlarmRecorder& recorder, const Layout& layout, double pace = 6.0) {
    std::vector<std::uint64_t> alarms;
    std::vector<float> block(kBlock);
    std::uint64_t index = 0;
    double partEnd = 0.0;
    const auto total = static_cast<std::uint64_t>(layout.Length() * kCaptureRate);
    std::size_t part = 0;
    while (index < total) {
        // Blocks end at part ends, so that an alarm falls exactly where its tones end.
        while (part < layout.parts.size() && index >= partEnd * kCaptureRate) {
            // partEnd grows to the end of the part being fed and part points to the one after it,
            // which is why the alarm is looked up at part - 1 further down.
            partEnd += layout.parts[part++].seconds;
        }
        const auto end = std::min<std::uint64_t>(
            {index + kBlock, static_cast<std::uint64_t>(partEnd * kCaptureRate), total});
        // A part may end between two samples. Its rounded-down end is then equal to index while
        // the loop above has not yet moved on, and the count would be 0 for ever. Pushing at least
        // one sample carries index past the end.
        const int count = static_cast<int>(std::max<std::uint64_t>(end - index, 1));
        for (int i = 0; i < count; ++i) {
            block[i] =
                static_cast<float>(layout.Value(static_cast<double>(index + i) / kCaptureRate));
        }
        if (pace > 0.0) {
            // A writer that does not catch up fails the test here, but the feed goes on.
            EXPECT_TRUE(test::WaitUntil([&] { return recorder.Backlog() < pace * kCaptureRate; }));
        }
        recorder.Push(block.data(), count, kCaptureRate);
        index += count;
        // Uses the same rounding down as the block's end above, so the comparison holds exactly
        // once for each part: after the block that reaches its end and before the next one is
        // pushed.
        if (part > 0 && index == static_cast<std::uint64_t>(partEnd * kCaptureRate) &&
            layout.parts[part - 1].alarm != nullptr) {
            recorder.AlarmStarted(layout.parts[part - 1].alarm,
                                  kAlarmTime + std::chrono::seconds(10 * alarms.size()),
                                  kToneSeconds);
            alarms.push_back(index);
        }
    }
    return alarms;
}

// The alarm falls at 3.35 s, and the recording should run from 2.0 s, one second before the tones,
// to five seconds after the speech. The half second of quiet before the speech is shorter than the
// hang and must not end it.
TEST(AlarmRecorder, KeepsTheAnnouncementFromASecondBeforeTheTonesUntilTheChannelIsQuiet) {
    ASSERT_TRUE(OpusWritable()) << "this libsndfile cannot write Ogg Opus";
    test::ScratchDirectory data;
    Results results;
    const std::string folder = data / "Mitschnitte";
    const Layout layout{{{3.0, [](double) { return 0.0; }},
                         {kToneSeconds, Tones, "Nord"},
                         {0.5, [](double) { return 0.0; }},
                         {8.0, test::Speech},
                         {12.0, [](double) { return 0.0; }}}};
    AlarmRecorder recorder(Options(folder, results));
    const std::vector<std::uint64_t> alarms = Feed(recorder, layout);
    ASSERT_EQ(alarms.size(), 1u);
    // Waited for before the mutex is taken: the callback on the writer thread needs the same
    // mutex, so holding it here would keep the result from arriving.
    ASSERT_TRUE(test::WaitUntil([&] { return recorder.Completed() == 1; }));

    std::lock_guard<std::mutex> lock(results.mutex);
    ASSERT_TRUE(results.failed.empty()) << results.failed[0].sentence;
    ASSERT_EQ(results.done.size(), 1u);
    const RecordingDone& done = results.done[0];
    EXPECT_EQ(done.loop, "Nord");
    EXPECT_EQ(done.alarmTime, kAlarmTime);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(kAlarmTime);
    std::tm local{};
    // The file name carries local time, so the expected stamp goes through the same conversion and
    // the test holds in any time zone.
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
    EXPECT_EQ(done.fileName, std::string(stamp) + "-Nord.opus");
    EXPECT_EQ(done.path, folder + "/" + done.fileName);
    EXPECT_EQ(std::filesystem::directory_iterator(folder)->path().filename(), done.fileName)
        << "one file, no temporary left";
    struct stat status {};
    ASSERT_EQ(stat(done.path.c_str(), &status), 0);
    // The owner may read and write, the group may read, others have no access.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_NEAR(done.peakDbfs, 20.0 * std::log10(0.3), 1.0);  // the tones

    int rate = 0;
    const std::vector<float> decoded = test::ReadSound(done.path, rate);
    ASSERT_EQ(rate, kRecordingRate);
    // 1 + 0.35 + 0.5 + 8 + 5 = 14.85 seconds.
    const double expected = 1.0 + kToneSeconds + 0.5 + 8.0 + kHang;
    EXPECT_NEAR(static_cast<double>(decoded.size()) / rate, expected, 0.5);
    EXPECT_NEAR(done.seconds, static_cast<double>(decoded.size()) / rate, 0.1);

    // What was fed from one second before the tones, made afresh at 16 kHz.
    const double from = 3.0 - 1.0;
    std::vector<float> reference(decoded.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        reference[i] = static_cast<float>(layout.Value(from + static_cast<double>(i) / rate));
    }
    // Opus is lossy, so samples cannot be compared one by one. The loudness curves are compared
    // instead, which also shows whether the right stretch of the capture was kept.
    const std::vector<double> heard = test::Envelope(decoded, rate);
    const std::vector<double> fed = test::Envelope(reference, rate);
    int bestLag = 0;
    double best = -1.0;
    // Tries shifts of up to 25 windows, half a second either way. The best one may be off by two
    // windows at most, that is 40 ms; a recording that began at the wrong moment would match only
    // at a larger shift.
    for (int lag = -25; lag <= 25; ++lag) {
        if (const double r = test::Correlation(heard, fed, lag); r > best) best = r, bestLag = lag;
    }
    EXPECT_GT(best, 0.9);
    EXPECT_LE(std::abs(bestLag), 2) << "20 ms windows between what was fed and what was kept";
}

// Speech and the short gap are still within the hang when the second alarm comes, so it is the new
// alarm that ends the first recording. Both must be complete files, with no sound lost between
// them.
TEST(AlarmRecorder, ANextAlarmEndsTheRecordingWhereItsOwnBegins) {
    test::ScratchDirectory data;
    Results results;
    // The second name holds the single byte FC, and the literal is split because the d would
    // otherwise be read as another hex digit. The loop name is reported back with its bytes
    // unchanged, while the file name carries the letter in UTF-8.
    const Layout layout{{{2.0, [](double) { return 0.0; }},
                         {kToneSeconds, Tones, "Nord"},
                         {3.0, test::Speech},
                         {0.5, [](double) { return 0.0; }},
                         {kToneSeconds, Tones,
                          "S\xFC"
                          "d"},
                         {3.0, test::Speech},
                         {12.0, [](double) { return 0.0; }}}};
    AlarmRecorder recorder(Options(data / "Mitschnitte", results));
    const std::vector<std::uint64_t> alarms = Feed(recorder, layout);
    ASSERT_EQ(alarms.size(), 2u);
    ASSERT_TRUE(test::WaitUntil([&] { return recorder.Completed() == 2; }));

    std::lock_guard<std::mutex> lock(results.mutex);
    ASSERT_TRUE(results.failed.empty()) << results.failed[0].sentence;
    ASSERT_EQ(results.done.size(), 2u);
    EXPECT_EQ(results.done[0].loop, "Nord");
    EXPECT_EQ(results.done[1].loop,
              "S\xFC"
              "d");
    EXPECT_NE(results.done[1].fileName.find("-Süd.opus"), std::string::npos);
    // Both recordings start the same 1.35 seconds before their alarm, so the first is as long as
    // the distance between the alarms: 3 + 0.5 + 0.35 = 3.85 seconds. The second ends through the
    // hang after 1 + 0.35 + 3 + 5 = 9.35.
    const double between = static_cast<double>(alarms[1] - alarms[0]) / kCaptureRate;
    const double lengths[] = {between, 1.0 + kToneSeconds + 3.0 + kHang};
    for (int i = 0; i < 2; ++i) {
        int rate = 0;
        const std::vector<float> decoded = test::ReadSound(results.done[i].path, rate);
        EXPECT_NEAR(static_cast<double>(decoded.size()) / kRecordingRate, lengths[i], 0.5) << i;
    }
}

// folder sets up the obstacle in the scratch directory and returns the path given to the recorder.
// asRootToo tells whether the obstacle also stops root, whom permission bits do not hold back.
struct BlockedCase {
    const char* name;
    std::function<std::string(const test::ScratchDirectory&)> folder;
    bool asRootToo;
};

TEST(AlarmRecorder, AFolderItCannotWriteCostsOnlyTheRecording) {
    const BlockedCase cases[] = {
        {"a file stands where the folder should be",
         [](const test::ScratchDirectory& d) { return d.Write("Mitschnitte", "x"); }, true},
        {"the folder's parent is missing",
         [](const test::ScratchDirectory& d) { return d / "weg/Mitschnitte"; }, true},
        {"a read-only folder",
         [](const test::ScratchDirectory& d) {
             std::filesystem::create_directory(d / "Mitschnitte");
             chmod((d / "Mitschnitte").c_str(), 0555);
             return d / "Mitschnitte";
         },
         false},
    };
    for (const BlockedCase& c : cases) {
        if (!c.asRootToo && geteuid() == 0) continue;  // root writes into any folder
        SCOPED_TRACE(c.name);
        test::ScratchDirectory data;
        Results results;
        AlarmRecorder recorder(Options(c.folder(data), results));
        const Layout layout{{{1.0, [](double) { return 0.0; }},
                             {kToneSeconds, Tones, "Nord"},
                             {2.0, test::Speech},
                             {kToneSeconds, Tones, "Nord"},
                             {2.0, test::Speech},
                             {10.0, [](double) { return 0.0; }}}};
        // Feed waits for the writer before each block, so getting through both alarms also shows
        // that the writer goes on taking samples when it has no file to put them in.
        ASSERT_EQ(Feed(recorder, layout).size(), 2u);
        ASSERT_TRUE(test::WaitUntil([&] { return recorder.Completed() == 2; }));
        std::lock_guard<std::mutex> lock(results.mutex);
        EXPECT_TRUE(results.done.empty());
        // One failure for each alarm: the first does not switch the recorder off, and Completed
        // counts failed recordings as well as finished ones.
        ASSERT_EQ(results.failed.size(), 2u);
        EXPECT_EQ(results.failed[0].loop, "Nord");
        // rfind with position 0 can match only at the start, so this checks how the sentence
        // begins.
        EXPECT_EQ(results.failed[0].sentence.rfind("Der Mitschnitt der Alarmierung Nord von ", 0),
                  0u)
            << results.failed[0].sentence;
        EXPECT_NE(results.failed[0].sentence.find("kann nicht angelegt werden"), std::string::npos)
            << results.failed[0].sentence;
    }
}

// A disk that fills up while the recording is written: the file-size limit makes every write
// beyond 4 KiB fail as a full disk would, in this process only.
TEST(AlarmRecorder, AWriteThatFailsHalfwayLeavesNoFileBehind) {
    test::ScratchDirectory data;
    Results results;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Who hears of the loss (the fault, a test) finds the folder already as it stays.
    bool emptyWhenTold = false;
    {
        AlarmRecorderOptions options = Options(data / "Mitschnitte", results);
        options.failed = [&, record = options.failed](const RecordingFailure& failure) {
            emptyWhenTold = std::filesystem::is_empty(data / "Mitschnitte");
            record(failure);
        };
        AlarmRecorder recorder(std::move(options));
        const Layout layout{{{1.0, [](double) { return 0.0; }},
                             {kToneSeconds, Tones, "Nord"},
                             {8.0, test::Speech},
                             {10.0, [](double) { return 0.0; }}}};
        ASSERT_EQ(Feed(recorder, layout).size(), 1u);
        EXPECT_TRUE(test::WaitUntil([&] { return recorder.Completed() == 1; }));
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    std::lock_guard<std::mutex> lock(results.mutex);
    EXPECT_TRUE(results.done.empty());
    ASSERT_EQ(results.failed.size(), 1u);
    EXPECT_NE(results.failed[0].sentence.find("kann nicht geschrieben werden"), std::string::npos)
        << results.failed[0].sentence;
    EXPECT_TRUE(std::filesystem::is_empty(data / "Mitschnitte")) << "not even a temporary";
    EXPECT_TRUE(emptyWhenTold) << "the temporary went only after the fault";
}

TEST(AlarmRecorder, AWriterTooFarBehindLosesTheRecordingButNotTheNextOne) {
    test::ScratchDirectory data;
    Results results;
    AlarmRecorderOptions options = Options(data / "Mitschnitte", results);
    // Leaves the ring only half a second beyond the writer's normal lag, so that the flood is sure
    // to overrun it.
    options.slackSeconds = 0.5;
    AlarmRecorder recorder(std::move(options));
    // A minute of sound at once, far faster than any writer: the capture does not wait.
    const Layout flood{
        {{1.0, [](double) { return 0.0; }}, {kToneSeconds, Tones, "Nord"}, {60.0, test::Speech}}};
    // A pace of 0 turns the waiting off: more than a minute of sound arrives as fast as it can be
    // computed.
    ASSERT_EQ(Feed(recorder, flood, 0.0).size(), 1u);
    ASSERT_TRUE(test::WaitUntil([&] { return recorder.Completed() == 1; }));
    const Layout calm{{{1.0, [](double) { return 0.0; }},
                       {kToneSeconds, Tones, "Nord"},
                       {2.0, test::Speech},
                       {10.0, [](double) { return 0.0; }}}};
    // The writer keeps 3 s behind; the ring holds 3.5 s of 48 kHz.
    ASSERT_EQ(Feed(recorder, calm, 3.3).size(), 1u);
    ASSERT_TRUE(test::WaitUntil([&] { return recorder.Completed() == 2; }));
    std::lock_guard<std::mutex> lock(results.mutex);
    ASSERT_EQ(results.failed.size(), 1u) << results.failed.back().sentence;
    EXPECT_NE(results.failed[0].sentence.find("nicht schnell genug"), std::string::npos)
        << results.failed[0].sentence;
    ASSERT_EQ(results.done.size(), 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data / "Mitschnitte"),
                            std::filesystem::directory_iterator()),
              1)
        << "the lost recording leaves no file behind";
}

// Without any alarm, old recordings still go: at the start and then every period.
TEST(AlarmRecorder, RetentionRunsWithoutAnAlarm) {
    test::ScratchDirectory data;
    const std::string folder = data / "Mitschnitte";
    std::filesystem::create_directory(folder);
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::string old = data.Write("Mitschnitte/2026-01-02-03-04-05-Nord.opus", "alt");
    std::filesystem::last_write_time(old, now - std::chrono::hours(24 * 100));
    const std::string young = data.Write("Mitschnitte/2026-12-01-03-04-05-Nord.opus", "jung");
    Results results;
    AlarmRecorderOptions options = Options(folder, results);
    options.settings.retentionDays = 90;
    options.prunePeriod = std::chrono::milliseconds(50);
    AlarmRecorder recorder(std::move(options));
    EXPECT_TRUE(test::WaitUntil([&] { return !std::filesystem::exists(old); }));
    // A file that ages past the days while the monitor runs goes at the next round.
    std::filesystem::last_write_time(young, now - std::chrono::hours(24 * 91));
    EXPECT_TRUE(test::WaitUntil([&] { return !std::filesystem::exists(young); }));
}

}  // namespace
}  // namespace pagora
