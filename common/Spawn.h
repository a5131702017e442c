#pragma once
// Starting a child the way every program here starts one: no shell, standard input from
// /dev/null, no descriptor of ours inherited, default signal handling and an empty mask.

#include <sys/types.h>

#include <string>

namespace pagora {

// Standard output and error go to outputFd, or to /dev/null when it is -1. With ownProcessGroup
// the child leads a new process group, so that it and whatever it starts can be ended together.
// Returns 0 or the errno value of the failed start.
int SpawnChild(pid_t& pid, const std::string& program, char* const argv[], char* const envp[],
               int outputFd, bool ownProcessGroup = false);

}  // namespace pagora
