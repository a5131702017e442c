// pagora-admin: the operator's command-line tool.

#include "admin/commands/AdminProgram.h"

int main(int argc, char** argv) { return pagora::RunAdmin(argc, argv); }
