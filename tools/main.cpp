// pagora-admin: the operator's command-line tool.

#include "tools/commands/AdminProgram.h"

int main(int argc, char** argv) { return pagora::RunAdmin(argc, argv); }
