#pragma once
// pagora-admin as a whole: its commands in their order, and failures turned into one line on
// standard error and exit code 2.

namespace pagora {

int RunAdmin(int argc, char** argv);

}  // namespace pagora
