// Ten minutes of radio-like audio for comparing decoders: twenty alarms of six loops at several
// levels, sequences of loops nobody configured, noise of changing level, two minutes with the
// receiver's squelch open, mains hum, voice-like sound and steady carriers. Writes the WAV, the
// list of what was played and the loops as TOML.
//
//   make_radio_audio AUDIO.wav PLAYED.txt LOOPS.toml
//
// PLAYED.txt: one line per tone sequence, tab-separated "<kind> <start s> <end s> <loop or ->
// <code> <peak dBFS> <noise RMS dBFS, "band" while the squelch is open>", kind "alarm" for a
// configured loop, "other" for the rest; each sequence is sent twice, as radio networks do, and the
// line spans both.

#include <cstdio>
#include <string>
#include <vector>

#include "bench/RadioAudio.h"

namespace {

using namespace pagora::bench;

struct Loop {
    const char* name;
    const char* code;
};

constexpr Loop kLoops[] = {{"Nord", "12345"}, {"Süd", "55128"},    {"West", "90717"},
                           {"Ost", "24680"},  {"Wehr 2", "33019"}, {"Führung", "76543"}};

// Peak levels of the twenty alarms; some lie near and below what an 8-bit capture still carries.
constexpr double kAlarmDbfs[20] = {-10, -6, -20, -15, -25, -10, -30, -12, -8, -20,
                                   -28, -6, -18, -34, -10, -24, -14, -32, -6, -22};

// Codes of loops that are not configured: one tone changed, one tone short, the same tones in
// another order, and unrelated codes.
constexpr const char* kOtherCodes[] = {"12346", "1234",  "31245", "67890", "55182",
                                       "2468",  "80808", "17171", "90718", "44556"};

// Noise RMS per minute, dBFS.
constexpr double kNoiseDbfs[10] = {-60, -45, -35, -30, -40, -50, -38, -33, -55, -42};
// Minutes in which the receiver's squelch is open: band-limited noise of this RMS, dBFS.
constexpr double kSquelchOpenDbfs[10] = {-200, -200, -200, -22, -200, -200, -200, -16, -200, -200};

constexpr double kAlarmSpacingS = 29.5;
constexpr double kFirstAlarmS = 12.0;
constexpr double kRepeatGapS = 0.6;
constexpr std::int64_t kTotal = 600LL * kRate;

std::int64_t At(double seconds) { return static_cast<std::int64_t>(seconds * kRate); }

// The louder noise at that time: "-33", or "-16 band" while the squelch is open.
std::string NoiseAt(double seconds) {
    const int minute = static_cast<int>(seconds / 60.0) % 10;
    const bool open = kSquelchOpenDbfs[minute] > kNoiseDbfs[minute];
    char text[32];
    std::snprintf(text, sizeof text, open ? "%.0f band" : "%.0f",
                  open ? kSquelchOpenDbfs[minute] : kNoiseDbfs[minute]);
    return text;
}

// The code sent twice with a pause; returns the end of the second sending.
std::int64_t SendTwice(std::vector<Sound>& sounds, std::int64_t start, const std::string& code,
                       double dbfs) {
    sounds.push_back(Sequence(start, code, dbfs));
    const std::int64_t again = sounds.back().End() + At(kRepeatGapS);
    sounds.push_back(Sequence(again, code, dbfs));
    return sounds.back().End();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s AUDIO.wav PLAYED.txt LOOPS.toml\n", argv[0]);
        return 2;
    }
    std::vector<Sound> sounds;
    std::FILE* played = std::fopen(argv[2], "w");
    std::FILE* loops = std::fopen(argv[3], "w");
    if (played == nullptr || loops == nullptr) {
        std::perror("make_radio_audio");
        return 2;
    }
    for (const Loop& loop : kLoops) {
        std::fprintf(loops, "[[loop]]\nname = \"%s\"\ntones = %s\n\n", loop.name,
                     TomlTones(loop.code).c_str());
    }
    for (int i = 0; i < 20; ++i) {
        const double s = kFirstAlarmS + kAlarmSpacingS * i;
        const Loop& loop = kLoops[i % 6];
        const std::int64_t end = SendTwice(sounds, At(s), loop.code, kAlarmDbfs[i]);
        std::fprintf(played, "alarm\t%.3f\t%.3f\t%s\t%s\t%.0f\t%s\n", s,
                     static_cast<double>(end) / kRate, loop.name, loop.code, kAlarmDbfs[i],
                     NoiseAt(s).c_str());
        // Between alarms: voice, a sequence nobody configured, a carrier.
        sounds.push_back({Sound::Kind::Voice,
                          At(s + 4.0),
                          pagora::bench::FromDbfs(-12.0 - i % 3 * 6),
                          {110 + 11 * i},
                          At(3.0 + i % 4),
                          {}});
        if (i < 10) {
            const double o = s + 13.0;
            const double dbfs = -6.0 - 4.0 * (i % 5);
            const std::int64_t oend = SendTwice(sounds, At(o), kOtherCodes[i], dbfs);
            std::fprintf(played, "other\t%.3f\t%.3f\t-\t%s\t%.0f\t%s\n", o,
                         static_cast<double>(oend) / kRate, kOtherCodes[i], dbfs,
                         NoiseAt(o).c_str());
        }
        if (i % 3 == 0) {
            sounds.push_back({Sound::Kind::Carrier,
                              At(s + 20.0),
                              pagora::bench::FromDbfs(-10.0),
                              {i % 2 == 0 ? 1750 : 1000},
                              At(2.0),
                              {}});
        }
    }
    std::vector<Background> background;
    for (int minute = 0; minute < 10; ++minute) {
        background.push_back({At(60.0 * minute), kNoiseDbfs[minute],
                              minute % 3 == 1 ? -30.0 : -300.0, kSquelchOpenDbfs[minute]});
    }
    SceneRenderer scene(std::move(sounds), std::move(background), 20261215);
    std::FILE* audio = std::fopen(argv[1], "wb");
    if (audio == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    WriteWavHeader(audio, static_cast<std::uint32_t>(kTotal * 2));
    const bool ok = StreamScene(scene, kTotal, audio);
    if (!ok || std::fclose(audio) != 0 || std::fclose(played) != 0 || std::fclose(loops) != 0) {
        std::perror("make_radio_audio");
        return 2;
    }
    return 0;
}
