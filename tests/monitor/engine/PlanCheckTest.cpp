// The monitor's look at the alarm plan: every loop it listens for must reach somebody.

#include "monitor/engine/PlanCheck.h"

#include <gtest/gtest.h>

#include "plan/PlanWriter.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

LoopEntry Loop(const std::string& name) {
    LoopEntry loop;
    loop.name = name;
    return loop;
}

TEST(PlanCheck, NamesEveryLoopThePlanLacksOrAPlanThatCannotBeRead) {
    AlarmPlan plan;
    plan.loops = {{"Nord", {"Zug 1"}},
                  {"S\xFC"
                   "d",
                   {"Zug 1"}}};
    test::ScratchDirectory dir;
    // Goes through the real writer, so the check reads the plan from disk in the form PlanWriter
    // gives it.
    dir.Write("plan", WritePlan(plan));
    // Not a plan at all; it must lead to the same sentence as a file that is missing.
    dir.Write("damaged", "ZelvanoPagora kaputt");
    struct Case {
        const char* what;
        // Windows-1252, as in the configuration: byte D6 goes in and C3 96 comes out in the
        // sentence.
        std::vector<std::string> loops;
        std::string planFile;
        std::string expected;  // a part of the sentence; empty: no sentence at all
    };
    // One missing loop takes the singular ("Die Schleife ... steht"), two take the plural ("Die
    // Schleifen ... stehen"). The file "none" is not written above, which makes it the missing
    // plan.
    const Case cases[] = {
        {"every loop planned",
         {"Nord",
          "S\xFC"
          "d"},
         "plan",
         ""},
        {"no loops", {}, "plan", ""},
        // Names compare byte for byte: "Nord " is another loop.
        {"one loop missing",
         {"Nord", "Ost"},
         "plan",
         "Die Schleife 'Ost' steht nicht im Alarmplan SMSConfig2.dat"},
        {"two missing, umlaut shown as UTF-8",
         {"\xD6sterreich", "Nord "},
         "plan",
         "Die Schleifen '\xC3\x96sterreich', 'Nord ' stehen nicht im Alarmplan"},
        {"plan missing", {"Nord"}, "none", "Der Alarmplan SMSConfig2.dat fehlt"},
        {"plan damaged", {"Nord"}, "damaged", "Der Alarmplan SMSConfig2.dat fehlt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LoopEntry> loops;
        for (const std::string& name : c.loops) loops.push_back(Loop(name));
        const std::string sentence = PlanMismatchSentence(loops, dir.Path(c.planFile));
        // Needs its own branch: find("") matches at position 0 of whatever string it searches, so
        // the checks below could not tell silence from a sentence.
        if (c.expected.empty()) {
            EXPECT_EQ(sentence, "");
            continue;
        }
        EXPECT_NE(sentence.find(c.expected), std::string::npos) << sentence;
        // Whatever is wrong, the sentence must also name the command that puts it right.
        EXPECT_NE(sentence.find("pagora-admin write-config"), std::string::npos) << sentence;
    }
}

}  // namespace
}  // namespace pagora
