/*
 * Passes whole command lines to FindInfoRequest and compares the request found. The flag decides
 * where an option counts: anywhere after the program name, or only as the sole argument.
 */
#include "common/ProgramInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pagora {
namespace {

// Takes the strings by value because argv needs writable char pointers. They point into this copy,
// which outlives the call. No null pointer ends the array, so the count alone bounds it.
InfoRequest Find(std::vector<std::string> arguments, bool onlyArgument) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    return FindInfoRequest(static_cast<int>(argv.size()), argv.data(), onlyArgument);
}

TEST(ProgramInfoTest, HelpAndVersionAreFoundWhereTheProgramAllowsThem) {
    struct Case {
        std::vector<std::string> arguments;
        bool onlyArgument;
        InfoRequest expected;
    };
    const std::vector<Case> cases = {
        {{"pagora"}, false, InfoRequest::None},
        {{"pagora", "--help"}, false, InfoRequest::Help},
        {{"pagora", "--version"}, false, InfoRequest::Version},
        {{"pagora", "-platform", "offscreen", "--help"}, false, InfoRequest::Help},
        {{"pagora", "--helpme"}, false, InfoRequest::None},
        {{"pagosend", "--version"}, true, InfoRequest::Version},
        {{"pagosend", "--help"}, true, InfoRequest::Help},
        // A loop name and a number: a test run, whatever the bytes are.
        {{"pagosend", "--help", "0170"}, true, InfoRequest::None},
        {{"pagosend"}, true, InfoRequest::None},
    };
    for (const Case& c : cases) {
        // Prints the whole command line when a case fails.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(Find(c.arguments, c.onlyArgument), c.expected);
    }
}

}  // namespace
}  // namespace pagora
