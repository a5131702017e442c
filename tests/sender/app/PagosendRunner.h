#pragma once
// Runs a copy of pagosend from a temporary program directory, as the monitor would: its own
// environment, raw argument bytes, standard error captured, never waiting forever.

#include <filesystem>
#include <string>
#include <vector>

#include "plan/AlarmPlan.h"

namespace pagora::test {

struct ProcessResult {
    int exitCode = -1;  // -1: killed by a signal or by the deadline
    std::string errorOutput;
};

class PagosendRunner {
public:
    PagosendRunner();
    ~PagosendRunner();

    const std::filesystem::path& Directory() const { return mDir; }
    void WritePlanFile(const AlarmPlan& plan);
    void WritePlanBytes(const std::string& bytes);
    // Variables added to (or replacing those of) the test's own environment.
    void SetEnv(const std::string& name, const std::string& value);

    // prefix: programs run before pagosend itself (e.g. setpriv with its options).
    ProcessResult Run(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& prefix = {}, bool closedStderr = false);

    // Names of the run logs (YYYY-MM-DD-hh-mm-ss.log) in the program directory.
    std::vector<std::string> RunLogs() const;
    // The run log's lines without their time stamps, after checking the stamp format and CR LF.
    std::vector<std::string> RunLogTexts(const std::string& name) const;

private:
    std::filesystem::path mDir;
    std::filesystem::path mStderrPath;
    std::vector<std::pair<std::string, std::string>> mEnv;
};

}  // namespace pagora::test
