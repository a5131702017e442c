// A day of audio with 500 alarms, streamed as a WAV of unknown length into `pagora-admin scan -`:
// every alarm is found, at its expected time, and nothing else.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "admin/scan/Scanner.h"
#include "tests/admin/AdminFixtures.h"
#include "tests/admin/AdminTestSupport.h"
#include "tests/soak/SoakSchedule.h"

namespace pagora {
namespace {

using test::ScratchDirectory;

// The shared test settings, with the two that the operator's guide recommends against false
// alarms from noise and from codes that share tones with a configured one.
std::string SoakSettings() {
    std::string toml = test::kSettingsToml;
    for (const auto& [key, value] :
         {std::pair{"peaks_examined", "2"}, std::pair{"magnitude_threshold", "10"}}) {
        const std::size_t at = toml.find(std::string("\n") + key + " = ");
        if (at == std::string::npos) throw std::runtime_error(std::string("no setting ") + key);
        const std::size_t from = toml.find('=', at) + 2;
        toml.replace(from, toml.find('\n', from) - from, value);
    }
    return toml;
}

struct Found {
    double milliseconds = 0;
    std::string name;
};

std::vector<Found> ParseScan(const std::string& out) {
    std::vector<Found> found;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto space = line.find(" ALARMIERUNG: ");
        EXPECT_NE(space, std::string::npos) << "unexpected scan output: " << line;
        if (space == std::string::npos) continue;
        found.push_back({std::stod(line.substr(0, space)) * 1000.0, line.substr(space + 14)});
    }
    return found;
}

// The alarm belongs to the first sending of the code: it is raised while its last tone sounds,
// or at the latest one hop after that tone has ended.
struct Window {
    double fromMs = 0;
    double toMs = 0;
};

Window ExpectedWindow(const soak::SoakAlarm& alarm) {
    const auto tones = static_cast<std::int64_t>(std::string(alarm.loop->code).size());
    const std::int64_t lastTone = alarm.start + (tones - 1) * bench::kToneSamples;
    const std::int64_t end = alarm.start + tones * bench::kToneSamples;
    return {static_cast<double>(lastTone) * 1000.0 / bench::kRate,
            static_cast<double>(end + kScanHop) * 1000.0 / bench::kRate};
}

TEST(SoakScan, DayOfAudioStreamedIntoScanFindsEveryAlarmAtItsTime) {
    ScratchDirectory dir;
    std::string toml = SoakSettings();
    for (const soak::SoakLoop& loop : soak::kSoakLoops) {
        toml += std::string("\n[[loop]]\nname = \"") + loop.name +
                "\"\ntones = " + bench::TomlTones(loop.code) + "\n";
    }
    test::WriteFile(dir / "soak.toml", toml);
    const auto written = test::Run(
        test::Admin() + " write-config " + (dir / "soak.toml") + " --dir " + dir.Path(), dir);
    ASSERT_EQ(written.exitCode, 0) << written.err;

    // The generator's exit status travels through a file: the shell reports only the scan's.
    const auto started = std::chrono::steady_clock::now();
    const auto scanned = test::Run("{ " + std::string(SOAK_AUDIO_EXECUTABLE) + "; echo $? >" +
                                       (dir / "generator.status") + "; } | " + test::Admin() +
                                       " scan - --dir " + dir.Path(),
                                   dir);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("24 h of audio generated and scanned in %.1f s wall time\n", seconds);
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err;
    ASSERT_EQ(test::ReadFile(dir / "generator.status"), "0\n");

    // Each alarm played is found once, in its window; whatever is left over is a false alarm.
    const std::vector<soak::SoakAlarm> alarms = soak::SoakAlarms();
    std::vector<Found> found = ParseScan(scanned.out);
    std::vector<bool> used(found.size(), false);
    int missed = 0;
    for (std::size_t k = 0; k < alarms.size(); ++k) {
        const Window window = ExpectedWindow(alarms[k]);
        bool hit = false;
        for (std::size_t f = 0; f < found.size() && !hit; ++f) {
            hit = !used[f] && found[f].name == alarms[k].loop->name &&
                  found[f].milliseconds >= window.fromMs && found[f].milliseconds <= window.toMs;
            if (hit) used[f] = true;
        }
        if (!hit && ++missed <= 10) {
            ADD_FAILURE() << "alarm " << k << " of " << alarms[k].loop->name
                          << " not found between " << window.fromMs << " and " << window.toMs
                          << " ms";
        }
    }
    int extra = 0;
    for (std::size_t f = 0; f < found.size(); ++f) {
        if (!used[f] && ++extra <= 10) {
            ADD_FAILURE() << "false alarm: " << found[f].name << " at " << found[f].milliseconds
                          << " ms";
        }
    }
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(found.size(), alarms.size());
}

}  // namespace
}  // namespace pagora
