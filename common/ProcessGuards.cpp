/*
 * Sets process-wide state that holds for all threads: the SIGPIPE disposition, the core size limit
 * and the dumpable flag.
 */
#include "common/ProcessGuards.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>

namespace pagora {

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

void ForbidCoreDumps() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace pagora
