// scan --recordings through the real program: the announcement after a played alarm cut from a
// WAV file with the installation's [system.recording], written as Ogg Opus.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/admin/AdminFixtures.h"
#include "tests/admin/AdminTestSupport.h"

namespace pagora {
namespace {

std::vector<short> ReadShorts(const std::string& path, int& rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    rate = info.samplerate;
    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return samples;
}

class RecordingScanTest : public test::ConfiguredAdminTest {
protected:
    void CutOnce(short hiss);
};

TEST_F(RecordingScanTest, CutsTheAnnouncementAfterEachAlarmWithTheInstallationsSettings) {
    // A hang time of 2 s instead of the 5 s of the defaults: the length shows it was read.
    test::WriteFile(mDir / "config.toml",
                    test::kExampleToml + "\n[system.recording]\nhang_seconds = 2.0\n");
    ASSERT_EQ(Admin("write-config " + (mDir / "config.toml")).exitCode, 0);
    ASSERT_EQ(Admin("tones Nord -o " + (mDir / "code.wav")).exitCode, 0);
    // After the words: digital silence, or a receiver's faint hiss (even noise of ±36, about
    // -64 dBFS), which is quiet to the scan as to the monitor.
    for (const short hiss : {short{0}, short{36}}) {
        SCOPED_TRACE(hiss);
        std::filesystem::remove_all(mDir / "Mitschnitte");
        CutOnce(hiss);
    }
}

void RecordingScanTest::CutOnce(short hiss) {
    int rate = 0;
    std::vector<short> samples = ReadShorts(mDir / "code.wav", rate);
    ASSERT_EQ(rate, 44100);
    const double codeFile = static_cast<double>(samples.size()) / rate;
    // Three seconds of words (bursts of a voice-like tone at -20 dBFS), then silence.
    for (int i = 0; i < 3 * rate; ++i) {
        const bool word = i % (rate * 3 / 10) < rate / 5;
        samples.push_back(
            static_cast<short>(word ? 3277.0 * std::sin(2 * M_PI * 300.0 * i / rate) : 0.0));
    }
    unsigned noise = 1;
    for (int i = 0; i < 6 * rate; ++i) {
        noise = noise * 1103515245u + 12345u;
        samples.push_back(
            static_cast<short>(static_cast<int>(noise >> 16) % (2 * hiss + 1) - hiss));
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open((mDir / "einsatz.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    sf_write_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(out);

    const test::CommandResult scanned =
        Admin("scan " + (mDir / "einsatz.wav") + " --recordings " + (mDir / "Mitschnitte"));
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err;
    const std::size_t label = scanned.out.find(" MITSCHNITT: ");
    ASSERT_NE(label, std::string::npos) << scanned.out;
    EXPECT_EQ(scanned.out.find(" MITSCHNITT: ", label + 1), std::string::npos) << scanned.out;
    const double alarmAt = std::stod(scanned.out.substr(0, label));
    EXPECT_GT(alarmAt, 0.6 + 4 * 0.07);  // the code starts after 0.6 s of silence
    EXPECT_LT(alarmAt, 0.6 + 5 * 0.07 + 0.1);

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(mDir / "Mitschnitte")) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".opus");
    EXPECT_NE(files[0].filename().string().find("-Nord.opus"), std::string::npos);
    EXPECT_NE(scanned.out.find(files[0].filename().string()), std::string::npos) << scanned.out;
    const std::vector<short> decoded = ReadShorts(files[0].string(), rate);
    ASSERT_EQ(rate, 16000);
    // The code file has less than the second before the tones: everything from its start, the
    // words, then the hang time.
    EXPECT_NEAR(static_cast<double>(decoded.size()) / rate, codeFile + 3.0 + 2.0, 0.5);
}

}  // namespace
}  // namespace pagora
