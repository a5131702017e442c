#pragma once
// Which fault command the monitor may run. The command runs as the monitor's user at every
// fault; a program that someone else can change would let them run anything as that user. Both
// the monitor (before each start) and pagora-admin check ask this one rule.

#include <sys/types.h>

#include <string>

namespace pagora {

// Empty when `program` may run as the fault command of a monitor of user `monitorUser`: an
// absolute path to a regular file (links resolved) owned by root or that user and writable by
// no one else, in directories that no one else can change either (a sticky directory such as
// /tmp counts as safe: nobody else can rename or remove the file there). Otherwise one German
// sentence (UTF-8) with the reason and the fix.
std::string FaultCommandProblem(const std::string& program, uid_t monitorUser);

}  // namespace pagora
