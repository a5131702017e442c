// Streams the soak's day of audio to standard output as a WAV whose length fields say "unknown",
// as a recorder writing into a pipe does.
//
//   soak_audio [SECONDS]    (default: the whole day)

#include <cstdio>
#include <cstdlib>

#include "tests/soak/SoakSchedule.h"

int main(int argc, char** argv) {
    using namespace pagora;
    std::int64_t seconds = soak::kDaySeconds;
    if (argc == 2) seconds = std::atoll(argv[1]);
    if (argc > 2 || seconds <= 0) {
        std::fprintf(stderr, "usage: %s [SECONDS]\n", argv[0]);
        return 2;
    }
    bench::SceneRenderer scene(soak::SoakSounds(), {{0, soak::kNoiseRmsDbfs, -300.0}}, 500);
    bench::WriteWavHeader(stdout, 0xFFFFFFFFu);
    if (!bench::StreamScene(scene, seconds * bench::kRate, stdout)) {
        std::perror("soak_audio");
        return 1;
    }
    return 0;
}
