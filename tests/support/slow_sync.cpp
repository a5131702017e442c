// A disk that takes its time: preloaded into the monitor (LD_PRELOAD), every fsync and fdatasync
// of the program named by PAGORA_SLOW_SYNC_PROGRAM (default pagora) first sleeps
// PAGORA_SLOW_SYNC_MS milliseconds, then syncs. Other programs started with it (the sender, a
// fault command) sync at the usual pace.

#include <dlfcn.h>
#include <errno.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

extern "C" char* program_invocation_short_name;

namespace {

void Pause() {
    const char* program = std::getenv("PAGORA_SLOW_SYNC_PROGRAM");
    if (std::strcmp(program_invocation_short_name, program != nullptr ? program : "pagora") != 0) {
        return;
    }
    const char* text = std::getenv("PAGORA_SLOW_SYNC_MS");
    const long ms = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The C library's own names: this file stands in for them.
extern "C" int fsync(int fd) {  // NOLINT(readability-identifier-naming)
    static const auto real = Next<int (*)(int)>("fsync");
    Pause();
    return real(fd);
}

extern "C" int fdatasync(int fd) {  // NOLINT(readability-identifier-naming)
    static const auto real = Next<int (*)(int)>("fdatasync");
    Pause();
    return real(fd);
}
