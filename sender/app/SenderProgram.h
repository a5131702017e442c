#pragma once
// pagosend's whole start: the window, the settings and the plan, the run's context from the
// command line and the environment, and the dispatch run on its own thread.

#include <string>
#include <vector>

namespace pagora {

class SenderProgram {
public:
    // Keeps the command line; nothing starts before Run.
    SenderProgram(int argc, char** argv);

    // Returns only when the command line names no run (the exit code then). Otherwise the
    // process ends within: when the run is complete, when the window is closed, or when the
    // settings cannot be read.
    int Run();

private:
    char* mProgramName;
    // Raw Windows-1252 bytes: the scrambled loop name, and a test number after a test marker.
    std::vector<std::string> mArguments;
};

}  // namespace pagora
