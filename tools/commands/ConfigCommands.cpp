/*
 * Registers write-config, which turns one TOML file into the installation's files, and
 * show-config, which reads them back and prints TOML. Registering only declares options and
 * callbacks; the work happens when CLI11 runs the callback of the chosen command. Both commands
 * compute their complete result before handing it on, so a bad input ends in an exception rather
 * than half an output. Warnings and notes go to standard error, which leaves standard output to
 * the TOML.
 */
#include "tools/commands/ConfigCommands.h"

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <memory>

#include "common/Cp1252.h"
#include "common/ProgramDirectory.h"
#include "common/Zvei.h"
#include "tools/base/FileIo.h"
#include "tools/commands/DirOption.h"
#include "tools/commands/ListenCommands.h"
#include "tools/config/ConfigFiles.h"
#include "tools/config/SystemToml.h"
#include "tools/config/TomlConfig.h"
#include "tools/picture/SpectrogramImage.h"
#include "tools/scan/RasterlessPainter.h"
#include "tools/scan/Scanner.h"
#include "tools/scan/Tones.h"

namespace pagora {

void PrintNotes(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) std::cerr << "Hinweis: " << note << "\n";
}

namespace {

void AddWriteConfig(CLI::App& app) {
    auto* command = app.add_subcommand(
        "write-config",
        "SMSConfig1.dat, SMSConfig2.dat und PagoraSystem.toml aus einer TOML-Konfiguration "
        "schreiben");
    // CLI11 stores values through references to these objects and runs the callback after this
    // function has returned. The callback's copies of the shared pointers keep the objects alive
    // until then; plain locals would dangle.
    auto toml = std::make_shared<std::string>();
    auto dir = std::make_shared<DirOption>();
    command->add_option("FILE", *toml, "Die Konfiguration (UTF-8, TOML)")->required();
    dir->Add(command, kConfigFilesDirHelp);
    command->callback([toml, dir] {
        const std::string text = ReadWholeFile(*toml);
        // The same text is parsed twice, once for each half of the configuration. Both parsers
        // finish before WriteInstallation is entered, so an error thrown by either leaves the
        // installed files untouched.
        for (const std::string& warning : WriteInstallation(
                 ParseAdminToml(text, *toml), ParseSystemToml(text, *toml), dir->Get())) {
            std::cerr << "Warnung: " << warning << "\n";
        }
    });
}

// Where the package puts the complete example configuration.
constexpr char kExampleConfiguration[] = "/usr/share/doc/pagora/examples/pagora.example.toml";

// Any error except ENOENT counts as existing: with EACCES the file may well be there, and calling
// the installation fresh would mislead.
bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT;
}

// A fresh installation has neither file: say how to begin instead of naming a missing file.
void RequireSomeConfiguration(const std::string& dir) {
    // One file is enough to go on, so a half-present configuration does not get the beginner's
    // advice.
    if (Exists(MonitorFilePath(dir)) || Exists(PlanFilePath(dir))) return;
    throw AdminError("In " + dir +
                     " gibt es noch keine Konfiguration (SMSConfig1.dat und SMSConfig2.dat "
                     "fehlen). Zum Beginnen das Beispiel kopieren, anpassen und schreiben:\n"
                     "  cp " +
                     std::string(kExampleConfiguration) +
                     " pagora.toml\n"
                     "  nano pagora.toml\n"
                     "  pagora-admin write-config pagora.toml");
}

void AddShowConfig(CLI::App& app) {
    auto* command = app.add_subcommand(
        "show-config", "SMSConfig1.dat und SMSConfig2.dat als TOML-Konfiguration ausgeben");
    struct Options {
        std::string output;
        DirOption dir;
    };
    auto options = std::make_shared<Options>();
    command->add_option("-o,--output", options->output,
                        "Das TOML in diese Datei schreiben (Modus 0640, erst wenn vollständig) "
                        "statt auf die Standardausgabe");
    options->dir.Add(command, kConfigFilesDirHelp);
    command->callback([options] {
        const std::string dir = options->dir.Get();
        RequireSomeConfiguration(dir);
        std::vector<std::string> notes;
        const AdminConfig config = ReadConfigFiles(dir, notes);
        PrintNotes(notes);
        const SystemSettings system = ReadSystemSettingsFile(dir);
        // The text is complete before the output is chosen, so a failed read prints no partial
        // TOML.
        const std::string toml = FormatAdminToml(config) + "\n" + FormatSystemToml(system);
        // Names and numbers of members: a file of ours is as private as the configuration.
        if (!options->output.empty()) {
            ReplaceFiles({{options->output, toml}});
        } else {
            std::cout << toml << std::flush;
        }
    });
}

}  // namespace

void RegisterConfigCommands(CLI::App& app) {
    AddWriteConfig(app);
    AddShowConfig(app);
}

}  // namespace pagora
