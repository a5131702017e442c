/*
 * Builds the command line, runs the chosen command and turns its outcome into the exit code. Each
 * Register function adds its commands with a callback, and CLI11 calls the chosen one from within
 * app.parse. All the work of a command thus happens inside the try block, and what it throws ends
 * up in the handlers below.
 */
#include "admin/commands/AdminProgram.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "admin/base/AdminError.h"
#include "admin/commands/CheckCommands.h"
#include "admin/commands/ConfigCommands.h"
#include "admin/commands/LaunchCommands.h"
#include "admin/commands/ListenCommands.h"
#include "admin/commands/ReportCommands.h"
#include "admin/commands/ScanCommands.h"
#include "common/ProcessGuards.h"
#include "common/Version.h"

namespace pagora {

int RunAdmin(int argc, char** argv) {
    IgnoreBrokenPipes();
    CLI::App app{"Pagora-Verwaltung: Konfigurationsdateien, Testtöne, Aufnahmen"};
    app.set_version_flag("--version", std::string("pagora-admin ") + kPagoraVersion);
    app.require_subcommand(1);
    RegisterConfigCommands(app);
    RegisterScanCommands(app);
    RegisterLaunchCommands(app);
    RegisterCheckCommands(app);
    RegisterListenCommand(app);
    RegisterReportCommand(app);
    try {
        // RuntimeError derives from ParseError in CLI11, so its handler must come first; otherwise
        // a command's own exit code would be turned into 2.
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& error) {
        return error.get_exit_code();
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        // exit prints the help, version or error text. Help and version give 0; CLI11's various
        // codes for a wrong command line all become 2.
        return code == 0 ? 0 : 2;
    } catch (const AdminError& error) {
        std::cerr << error.what() << std::endl;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "pagora-admin ist gescheitert: " << error.what() << "." << std::endl;
        return 2;
    }
    return 0;
}

}  // namespace pagora
