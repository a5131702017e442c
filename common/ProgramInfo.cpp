/*
 * Finds an information option among the arguments and prints the matching text.
 */
#include "common/ProgramInfo.h"

#include <cstdio>
#include <cstring>

#include "common/Version.h"

namespace pagora {

InfoRequest FindInfoRequest(int argc, char** argv, bool onlyArgument) {
    if (onlyArgument && argc != 2) return InfoRequest::None;
    // The leftmost match wins: "--version --help" gives Version.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return InfoRequest::Help;
        if (std::strcmp(argv[i], "--version") == 0) return InfoRequest::Version;
    }
    return InfoRequest::None;
}

int PrintProgramInfo(InfoRequest request, const char* program, const char* helpText) {
    // Anything but Version prints the help text, so the caller must sort out None first.
    if (request == InfoRequest::Version) {
        std::printf("%s %s\n", program, kPagoraVersion);
    } else {
        std::fputs(helpText, stdout);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace pagora
