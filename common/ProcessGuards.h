#pragma once
// What every program sets up first thing in main.

namespace pagora {

// A reader of our standard error (journal, terminal, pipe) that went away must not end the
// program with SIGPIPE: a write then fails with EPIPE and the alarm goes on. Children start
// with the default action again (Spawn resets every signal).
void IgnoreBrokenPipes();

// The process holds secrets (broker password, webhook tokens, the SIM's PIN): no core file, and
// no other process of the same user may read its memory.
void ForbidCoreDumps();

}  // namespace pagora
