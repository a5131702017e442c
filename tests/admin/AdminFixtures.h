#pragma once
// Configurations the pagora-admin tests share. The loops use the ZVEI1 frequencies (digits 1..9,0
// = 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200, 2400 Hz; repeat tone 2600 Hz).

#include <gtest/gtest.h>

#include <string>

#include "tests/admin/AdminTestSupport.h"

namespace pagora::test {

inline const std::string kSettingsToml = R"([detector]
frequency_tolerance = 60
minimum_frequency = 300
hits_per_tone = 2
sequence_timeout_ms = 5000
peaks_examined = 8
magnitude_threshold = 20
hold_off_ms = 60000
cpu_high_percent = 90
cpu_low_percent = 30
restart_period_ms = 3600000

[sender]
wait_ms = 6000
timeout_ms = 5000
com_port = 1
)";

// Two loops with tones (one of them with repeat tones), one that only the plan holds, and a
// group with every kind of date bound, a window across midnight and a person.
inline const std::string kExampleToml = kSettingsToml + R"(
[[loop]]
name = "Nord"
tones = [1060, 1160, [1270, 2600], 1400, 1530]
groups = ["Zug 1", "Führung"]

[[loop]]
name = "Plan only"
groups = ["Führung"]

[[loop]]
name = "Süd €"
tones = [1060, [1060, 2600], 1270, [1270, 2600], 2400]
groups = ["Zug 1"]

[[group]]
name = "Zug 1"
weekdays = ["mon", "wed", "sun"]
periods = [[2026-01-01T00:00:00, 2026-12-31T23:59:59], ["null", "invalid"]]
daily_windows = [[06:00:00, 22:00:00], [22:30:00, 05:00:00]]

[[group.person]]
person_id = 7
name_part1 = "Erika"
name_part2 = "Muster"
remark = "Zugführerin \"E\" \\ 1"
number1 = "+49 170 1234567"

[[group]]
name = "Führung"
active = false
)";

// A scratch installation configured with kExampleToml, and pagora-admin run on it.
class ConfiguredAdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(mDir / "config.toml", kExampleToml);
        const CommandResult written = Admin("write-config " + (mDir / "config.toml"));
        ASSERT_EQ(written.exitCode, 0) << written.err;
    }
    CommandResult Admin(const std::string& arguments) {
        return test::Run(test::Admin() + " " + arguments + " --dir " + mDir.Path(), mDir);
    }
    ScratchDirectory mDir;
};

}  // namespace pagora::test
