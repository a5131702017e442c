/*
 * Starts a child through posix_spawn. File actions and attributes are collected first, then
 * applied in the child before the program runs, so nothing changes in the calling process.
 */
#include "common/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

namespace pagora {

int SpawnChild(pid_t& pid, const std::string& program, char* const argv[], char* const envp[],
               int outputFd, bool ownProcessGroup) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // Actions run in the order added: descriptor 1 is ready before 2 may copy it, and outputFd is
    // copied before everything from 3 up is closed.
    posix_spawn_file_actions_adddup2(&actions, outputFd >= 0 ? outputFd : 1, 2);
    // Whatever a library opened without close-on-exec still stays with us.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the mask would otherwise survive the exec.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownProcessGroup) {
        // Group 0 means the child's own pid.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

}  // namespace pagora
