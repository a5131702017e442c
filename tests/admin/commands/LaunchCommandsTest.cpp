// pagora-admin alarm / test-sms: the real executable, copied into a directory with an alarm
// plan and a stand-in pagosend that records its arguments and leaves the run log it is given.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/FormatConstants.h"
#include "common/Scrambler.h"
#include "common/SenderProcess.h"
#include "plan/PlanWriter.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

using test::ScratchDirectory;
using test::SplitNul;

struct AdminDirectory {
    ScratchDirectory dir;

    AdminDirectory() {
        std::filesystem::copy_file(PAGORA_ADMIN_BINARY, dir.Path("pagora-admin"));
        AlarmPlan plan;
        // Each recipient may cost 300 s.
        plan.timeoutMs = 200000;
        plan.waitMs = 100000;
        plan.groups.resize(1);
        plan.groups[0].name = "Zug 1";
        plan.groups[0].persons = {{1, true, false, "0170 1111111", "", "", "A", "B"},
                                  {2, true, true, "0170 2222222", "0170 3333333", "", "C", "D"}};
        plan.loops.push_back({"Nord", {"Zug 1"}});
        plan.loops.push_back(
            {"S\xfc"
             "d",
             {}});
        std::ofstream(dir.Path("SMSConfig2.dat"), std::ios::binary) << WritePlan(plan);
        dir.Script("pagosend", R"SH(for a in "$@"; do printf '%s\0' "$a"; done > "$DIR/args"
env > "$DIR/env"
if [ -f "$DIR/log" ]; then
  echo "pagosend: Sendeprotokoll 2026-12-14-09-30-00.log" >&2
  cp "$DIR/log" "$DIR/2026-12-14-09-30-00.log"
fi
echo "pagosend: eine Zeile" >&2
exit $(cat "$DIR/code" 2>/dev/null || echo 0))SH");
    }
    // Exit code of `pagora-admin <arguments>` run in the directory.
    int Admin(const std::string& arguments) {
        std::filesystem::remove(dir.Path("args"));
        const std::string command =
            "cd '" + dir.Path() + "' && ./pagora-admin " + arguments + " > out 2> err";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(AdminLaunchTest, StartsTheSenderAsTheMonitorDoesAndPassesItsExitCodeOn) {
    struct Case {
        const char* arguments;
        int senderCode;
        std::vector<std::string> senderArgs;
        const char* limitMs;     // three recipients, none, or the one of a test
        const char* testNumber;  // in the sender's environment only; null: not there at all
        const char* runLog;      // what the sender's run log holds; null: it names none
        std::string result;      // what we say of the run before its exit code
    };
    const std::string logName = "2026-12-14-09-30-00.log";
    const Case cases[] = {
        {"alarm Nord",
         0,
         {AlarmSenderArgument("Nord")},
         "1020000",
         nullptr,
         "14.12.2026 09:30:00 > Beginne Verarbeitung\r\n"
         "14.12.2026 09:30:09 > Ergebnis: 3 von 3 SMS best\xE4tigt\r\n",
         "Ergebnis: 3 von 3 SMS best\xC3\xA4tigt (Sendeprotokoll " + logName + ")\n"},
        {"alarm 'S\xc3\xbc"
         "d'",
         3,
         {AlarmSenderArgument("S\xfc"
                              "d")},
         "300000",
         nullptr,
         nullptr,
         ""},
        // The number stays off the sender's command line, which every user can read.
        {"test-sms '0171 234 567'",
         0,
         {Scrambled(kTestMarker)},
         "420000",
         "0171 234 567",
         "14.12.2026 09:30:07 > Ergebnis: 1 von 1 SMS best\xE4tigt\r\n",
         "Ergebnis: 1 von 1 SMS best\xC3\xA4tigt (Sendeprotokoll " + logName + ")\n"},
        // No phone: the run ends before its result.
        {"test-sms ''",
         1,
         {Scrambled(kTestMarker)},
         "420000",
         "",
         "14.12.2026 09:30:00 > Beginne Verarbeitung\r\n",
         "Kein Ergebnis im Sendeprotokoll " + logName +
             ": der Lauf endete vorher; die Meldungen dar\xC3\xBC"
             "ber sagen warum\n"},
    };
    AdminDirectory admin;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::ofstream(admin.dir.Path("code")) << c.senderCode;
        std::filesystem::remove(admin.dir.Path("log"));
        if (c.runLog != nullptr) std::ofstream(admin.dir.Path("log"), std::ios::binary) << c.runLog;
        const long long before = std::time(nullptr);
        EXPECT_EQ(admin.Admin(c.arguments), c.senderCode) << admin.dir.Read("err");
        const long long after = std::time(nullptr);
        EXPECT_NE(admin.dir.Read("err").find("pagosend: eine Zeile\n"), std::string::npos)
            << "the sender's lines reach our standard error";
        EXPECT_EQ(admin.dir.Read("out"),
                  c.result + "pagosend Exit-Code " + std::to_string(c.senderCode) + "\n");
        EXPECT_EQ(SplitNul(admin.dir.Read("args")), c.senderArgs);
        const std::string env = admin.dir.Read("env");
        EXPECT_NE(env.find("PAGORA_SENDER_HIDDEN=1\n"), std::string::npos);
        EXPECT_NE(env.find(std::string("PAGORA_RUN_LIMIT_MS=") + c.limitMs + "\n"),
                  std::string::npos)
            << env;
        const std::string numberVariable = std::string(kTestNumberVariable) + "=";
        if (c.testNumber != nullptr) {
            EXPECT_NE(env.find(numberVariable + c.testNumber + "\n"), std::string::npos) << env;
        } else {
            EXPECT_EQ(env.find(numberVariable), std::string::npos) << env;
        }
        // An alarm by hand is judged now.
        const std::size_t at = env.find("PAGORA_ALARM_TIME=");
        ASSERT_NE(at, std::string::npos) << env;
        const long long alarmTime = std::stoll(env.substr(at + 18));
        EXPECT_GE(alarmTime, before);
        EXPECT_LE(alarmTime, after);
    }
}

TEST(AdminLaunchTest, RefusesWhatCannotBeSent) {
    AdminDirectory admin;
    // A loop the plan does not hold.
    EXPECT_EQ(admin.Admin("alarm West"), 2);
    EXPECT_NE(admin.dir.Read("err").find("keine Schleife \"West\""), std::string::npos)
        << admin.dir.Read("err");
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
