#pragma once
// The day of audio that the soak streams through the offline scan: 500 alarms of six loops at
// known times over constant noise, with voice-like sound and sequences of loops nobody
// configured in between. The generator and the test share this table.

#include <cstdint>
#include <string>
#include <vector>

#include "bench/RadioAudio.h"

namespace pagora::soak {

inline constexpr std::int64_t kDaySeconds = 24 * 3600;
inline constexpr int kAlarmCount = 500;
inline constexpr double kNoiseRmsDbfs = -45.0;

struct SoakLoop {
    const char* name;
    const char* code;
};

inline constexpr SoakLoop kSoakLoops[] = {{"Nord", "12345"},   {"Süd", "55128"},
                                          {"West", "90717"},   {"Ost", "24680"},
                                          {"Wehr 2", "33019"}, {"Führung", "76543"}};

struct SoakAlarm {
    std::int64_t start = 0;  // first sample of the first sending
    const SoakLoop* loop = nullptr;
    double peakDbfs = 0.0;
};

// Alarm k falls into slot k of 500 equal slots (172.8 s), at an offset that wanders through the
// slot so that the alarms meet the scan's blocks at every phase.
inline std::vector<SoakAlarm> SoakAlarms() {
    std::vector<SoakAlarm> alarms;
    constexpr std::int64_t kSlot = kDaySeconds * bench::kRate / kAlarmCount;
    constexpr double kLevels[] = {-6.0, -10.0, -14.0, -18.0};
    for (int k = 0; k < kAlarmCount; ++k) {
        const std::int64_t offset = bench::kRate * 20 + (k * 7919LL) % (bench::kRate * 100);
        alarms.push_back({k * kSlot + offset, &kSoakLoops[k % 6], kLevels[k % 4]});
    }
    return alarms;
}

// Everything that sounds: each alarm sent twice with 600 ms between, voice after it, and every
// other slot a sequence of an unconfigured loop sent twice.
inline std::vector<bench::Sound> SoakSounds() {
    static constexpr const char* kOtherCodes[] = {"12346", "1234", "31245", "67890", "55182"};
    std::vector<bench::Sound> sounds;
    int k = 0;
    for (const SoakAlarm& alarm : SoakAlarms()) {
        auto twice = [&](std::int64_t start, const std::string& code, double dbfs) {
            sounds.push_back(bench::Sequence(start, code, dbfs));
            sounds.push_back(
                bench::Sequence(sounds.back().End() + bench::kRate * 6 / 10, code, dbfs));
        };
        twice(alarm.start, alarm.loop->code, alarm.peakDbfs);
        sounds.push_back({bench::Sound::Kind::Voice,
                          alarm.start + bench::kRate * 10,
                          bench::FromDbfs(-15.0),
                          {120 + 10 * (k % 8)},
                          bench::kRate * 3,
                          {}});
        if (k % 2 == 0) twice(alarm.start + bench::kRate * 40, kOtherCodes[k / 2 % 5], -10.0);
        ++k;
    }
    return sounds;
}

}  // namespace pagora::soak
