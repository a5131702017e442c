// pagora-admin alarm / test-sms: the real executable, copied into a directory with an alarm
// plan and a stand-in pagosend that records its arguments.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "common/FormatConstants.h"
#include "common/Scrambler.h"
#include "common/SenderProcess.h"
#include "sender/dispatch/PlanWriter.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

using test::ScratchDirectory;
using test::SplitNul;

// Each instance has its own directory, so tests can delete files without affecting one another.
struct AdminDirectory {
    ScratchDirectory dir;

    AdminDirectory() {
        std::filesystem::copy_file(PAGORA_ADMIN_BINARY, dir.Path("pagora-admin"));
        CAlarmPlan plan;
        plan.Loops.push_back({"Nord", {}});
        // The literal is split because a hex escape takes in every hex digit that follows, and "d"
        // is one.
        plan.Loops.push_back(
            {"S\xfc"
             "d",
             {}});
        // The temporary stream closes at the end of the statement, so the plan is complete on disk
        // before the tool runs.
        std::ofstream(dir.Path("SMSConfig2.dat"), std::ios::binary) << WritePlan(plan);
        // Ends each argument with a zero byte, so empty arguments and those with blanks can be
        // told apart. Exits with the number in "code", or 0 without that file.
        dir.Script("pagosend", R"SH(for a in "$@"; do printf '%s\0' "$a"; done > "$DIR/args"
env > "$DIR/env"
exit $(cat "$DIR/code" 2>/dev/null || echo 0))SH");
    }
    // Exit code of `pagora-admin <arguments>` run in the directory.
    int Admin(const std::string& arguments) {
        // Removes the record of the previous run, so that "args" exists afterwards only if this
        // run started the sender.
        std::filesystem::remove(dir.Path("args"));
        const std::string command =
            "cd '" + dir.Path() + "' && ./pagora-admin " + arguments + " > out 2> err";
        const int status = std::system(command.c_str());
        // -1 stands for an end without an exit code, which matches none of the expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(AdminLaunchTest, StartsTheSenderAsTheMonitorDoesAndPassesItsExitCodeOn) {
    struct Case {
        const char* arguments;
        int senderCode;
        std::vector<std::string> senderArgs;
    };
    // The loop name is typed in UTF-8 (C3 BC) but must reach the sender as the single Windows-1252
    // byte FC that the plan holds.
    const Case cases[] = {
        {"alarm Nord", 0, {AlarmSenderArgument("Nord")}},
        {"alarm 'S\xc3\xbc"
         "d'",
         3,
         {AlarmSenderArgument("S\xfc"
                              "d")}},
        {"test-sms '0171 234 567'", 0, {Scrambled(kTestMarker), "0171 234 567"}},
        {"test-sms ''", 1, {Scrambled(kTestMarker), ""}},
    };
    AdminDirectory admin;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::ofstream(admin.dir.Path("code")) << c.senderCode;
        EXPECT_EQ(admin.Admin(c.arguments), c.senderCode) << admin.dir.Read("err");
        EXPECT_EQ(admin.dir.Read("out"),
                  "pagosend Exit-Code " + std::to_string(c.senderCode) + "\n");
        EXPECT_EQ(SplitNul(admin.dir.Read("args")), c.senderArgs);
        EXPECT_NE(admin.dir.Read("env").find("PAGORA_SENDER_HIDDEN=1\n"), std::string::npos);
    }
}

// The steps share one directory and each removes more from it, so their order matters. In the last
// one the sender is gone too, yet the message must be about the plan.
TEST(AdminLaunchTest, RefusesWhatCannotBeSent) {
    AdminDirectory admin;
    // A loop the plan does not hold.
    EXPECT_EQ(admin.Admin("alarm West"), 2);
    EXPECT_NE(admin.dir.Read("err").find("keine Schleife \"West\""), std::string::npos)
        << admin.dir.Read("err");
    // The exit code alone would not prove this, as a sender's own code is passed on unchanged.
    EXPECT_FALSE(admin.dir.Exists("args")) << "no sender run";

    // No sender beside the tool.
    std::filesystem::remove(admin.dir.Path("pagosend"));
    EXPECT_EQ(admin.Admin("test-sms 0171"), 2);
    EXPECT_NE(admin.dir.Read("err").find("konnte nicht gestartet werden"), std::string::npos)
        << admin.dir.Read("err");

    // No plan at all.
    std::filesystem::remove(admin.dir.Path("SMSConfig2.dat"));
    EXPECT_EQ(admin.Admin("alarm Nord"), 2);
    EXPECT_NE(admin.dir.Read("err").find("kann nicht gelesen werden"), std::string::npos)
        << admin.dir.Read("err");
}

}  // namespace
}  // namespace pagora
