// pagosend: one dispatch run per start. The monitor passes the scrambled loop name (or the
// scrambled test marker and a number); the run ends the process itself when it is complete.

#include "common/ProcessGuards.h"
#include "common/ProgramInfo.h"
#include "sender/app/CommandLineHelp.h"
#include "sender/app/SenderProgram.h"

int main(int argc, char** argv) {
    pagora::IgnoreBrokenPipes();
    if (const auto info = pagora::FindInfoRequest(argc, argv, true);
        info != pagora::InfoRequest::None) {
        return pagora::PrintProgramInfo(info, "pagosend", pagora::kSenderHelp);
    }
    return pagora::SenderProgram(argc, argv).Run();
}
