// The announcement after a played alarm, kept by the real monitor: one Ogg Opus file as long as
// what was played from a second before the tones until the channel went quiet. A folder on a
// disk that fills up or on a read-only disk costs the recording (a fault line in the journal),
// never the alarm's log line or its SMS. A receiver's faint hiss after the announcement counts
// as quiet: the monitor's 8-bit detector input does not lift it.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/synth/ToneSynthesizer.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/SoundLikeness.h"
#include "tests/system/SystemRig.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using test::SystemRig;

namespace fs = std::filesystem;

constexpr double kHang = 3.0;
constexpr double kSpeechSeconds = 8.0;
// Hiss goes on this long after the speech: longer than the hang time by far.
constexpr double kHissTailSeconds = 8.0;

struct Played {
    std::vector<float> samples;  // from a second before the first tone to the end
    std::size_t speechEnd = 0;   // index in `samples` one past the announcement
    int rate = 0;
};

// Even noise of the given level (mean square of full scale in dB), the same every run.
class Hiss {
public:
    explicit Hiss(double dbfs) : mAmplitude(std::pow(10.0, dbfs / 20.0) * std::sqrt(3.0)) {}
    double Next() {
        if (mAmplitude == 0.0) return 0.0;
        mState = mState * 6364136223846793005ULL + 1442695040888963407ULL;
        const double even = static_cast<double>(mState >> 11) / 9007199254740992.0;  // [0, 1)
        return mAmplitude * (2.0 * even - 1.0);
    }

private:
    double mAmplitude;
    std::uint64_t mState = 1;
};

// The loop's call as the radio sends it, then the announcement, written to `target`; with a
// hiss level (dBFS, 0 for none) the hiss lies under all of it and goes on after the speech.
Played MakeAnnouncedAlarm(SystemRig& rig, const std::string& target, double hissDbfs) {
    EXPECT_TRUE(rig.MakeAlarm("Nord"));
    Played played;
    const std::vector<float> call = test::ReadSound(rig.Path("alarm-0.wav"), played.rate);
    EXPECT_GT(played.rate, 0);
    const int rate = played.rate;
    std::size_t first = 0;
    while (first < call.size() && std::fabs(call[first]) < 0.01F) ++first;
    std::size_t last = call.size();
    while (last > first && std::fabs(call[last - 1]) < 0.01F) --last;
    Hiss hiss(hissDbfs == 0.0 ? -400.0 : hissDbfs);
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < last; ++i) samples.push_back(ToPcm16(call[i] + hiss.Next()));
    for (int i = 0; i < static_cast<int>(0.3 * rate); ++i) samples.push_back(ToPcm16(hiss.Next()));
    for (int i = 0; i < static_cast<int>(kSpeechSeconds * rate); ++i) {
        samples.push_back(ToPcm16(test::Speech(static_cast<double>(i) / rate) + hiss.Next()));
    }
    const std::size_t speechEnd = samples.size();
    if (hissDbfs != 0.0) {
        for (int i = 0; i < static_cast<int>(kHissTailSeconds * rate); ++i) {
            samples.push_back(ToPcm16(hiss.Next()));
        }
    }
    rig.Write(target, Wav16(samples, rate));
    const std::size_t second = static_cast<std::size_t>(rate);
    played.samples.assign(first < second ? second - first : 0, 0.0F);
    played.speechEnd = played.samples.size() + speechEnd - (first > second ? first - second : 0);
    for (std::size_t i = first > second ? first - second : 0; i < samples.size(); ++i) {
        played.samples.push_back(static_cast<float>(samples[i]) / 32768.0F);
    }
    return played;
}

std::vector<std::string> Recordings(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

struct Case {
    const char* name;
    const char* disk;  // tmpfs options for the folder, or none
    bool kept;
    double hissDbfs = 0.0;  // under the call and the speech and after it; 0: none
};

TEST(RecordingChain, ThePlayedAnnouncementIsKeptAndALostOneCostsNeitherAlarmNorSms) {
    const Case cases[] = {
        {"a folder that takes it", nullptr, true},
        {"faint hiss after the speech", nullptr, true, -64.0},
        {"a disk that fills up", "size=16k,mode=0750", false},
        {"a read-only disk", "ro,size=64k,mode=0750", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.disk != nullptr && geteuid() != 0) {
            std::printf("skipped \"%s\": mounting a small disk needs root\n", c.name);
            continue;
        }
        SystemRig rig;
        ASSERT_TRUE(rig.StartSoundServer());
        // A busy machine must not restart the monitor in the middle of the announcement: the
        // processor watchdog stays out of this test.
        std::string chain = test::ChainConfiguration();
        chain.replace(chain.find("cpu_high_percent = 90"), 21, "cpu_high_percent = 100");
        ASSERT_TRUE(rig.Configure(chain +
                                  "\n[system.recording]\nenabled = true\nlevel_dbfs = -45.0\n"
                                  "hang_seconds = 3.0\n"));
        const std::string folder = rig.Path("Mitschnitte");
        std::unique_ptr<test::SmallDisk> disk;
        if (c.disk != nullptr) {
            disk = std::make_unique<test::SmallDisk>(folder, c.disk);
            ASSERT_TRUE(disk->Mounted()) << "mount " << c.disk << ": " << std::strerror(errno);
        }
        const Played played = MakeAnnouncedAlarm(rig, "announced.wav", c.hissDbfs);
        ASSERT_TRUE(rig.StartPhone());
        ASSERT_TRUE(rig.StartMonitor());
        ASSERT_TRUE(rig.PlaySound(rig.Path("announced.wav")));

        // The alarm and its SMS, whatever becomes of the recording.
        ASSERT_TRUE(test::WaitUntil([&] { return rig.Pdus().size() == 2; }, 60s))
            << rig.MonitorErrors();
        EXPECT_NE(rig.Read("PagoraLog.txt").find("ALARMIERUNG: Nord\r\n"), std::string::npos);
        if (!c.kept) {
            ASSERT_TRUE(test::WaitUntil(
                [&] {
                    return rig.JournalHas(
                        "Störungsmeldung recording: Der Mitschnitt der "
                        "Alarmierung Nord von ");
                },
                60s))
                << rig.MonitorErrors();
            EXPECT_FALSE(rig.JournalHas("Mitschnitt der Alarmierung Nord:"));
            EXPECT_EQ(Recordings(folder), std::vector<std::string>{})
                << "not even a temporary stays behind";
            continue;
        }
        ASSERT_TRUE(test::WaitUntil(
            [&] { return rig.JournalHas("Mitschnitt der Alarmierung Nord:"); }, 60s))
            << rig.MonitorErrors();
        const std::vector<std::string> names = Recordings(folder);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].substr(names[0].size() - 10), "-Nord.opus");
        EXPECT_FALSE(rig.JournalHas("Störungsmeldung recording"));
        int rate = 0;
        const std::vector<float> decoded = test::ReadSound(folder + "/" + names[0], rate);
        ASSERT_GT(rate, 0);
        // A second before the first tone, the call and the speech, then the hang time of quiet
        // (hiss or none).
        const double length = static_cast<double>(played.speechEnd) / played.rate;
        const double kept = static_cast<double>(decoded.size()) / rate;
        std::printf("%s: kept %.2f s, %.2f s after the speech (hang %.1f s)\n", c.name, kept,
                    kept - length, kHang);
        EXPECT_NEAR(kept, length + kHang, 0.5) << rig.MonitorErrors();
        // What was kept sounds like what was played: the loudness of the one follows the other,
        // shifted by no more than the sound server's latency.
        const std::vector<double> heard = test::Envelope(decoded, rate);
        const std::vector<double> sent = test::Envelope(played.samples, played.rate);
        double best = -1.0;
        int bestLag = 0;
        for (int lag = -150; lag <= 150; ++lag) {
            if (const double r = test::Correlation(heard, sent, lag); r > best)
                best = r, bestLag = lag;
        }
        EXPECT_LE(std::abs(bestLag), 25) << "in windows of 20 ms";
        EXPECT_GT(best, 0.8);
    }
}

}  // namespace
}  // namespace pagora
