/*
 * Converts the installation's configuration between one TOML text and the files the programs read.
 * Writing parses the text twice, once for the loops, groups and persons and once for the system
 * settings, gathers the mistakes of both and writes only when there are none. Showing goes the
 * other way: it reads the files, joins the system settings to the configuration and formats both
 * as one TOML text. Results go to standard output, notes and warnings to standard error.
 */
#include "admin/commands/ConfigCommands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <set>

#include "admin/base/FileIo.h"
#include "admin/commands/DirOption.h"
#include "admin/commands/ListenCommands.h"
#include "admin/config/ConfigFiles.h"
#include "admin/config/ReplyConfig.h"
#include "admin/config/SystemToml.h"
#include "admin/config/TomlConfig.h"
#include "admin/picture/SpectrogramImage.h"
#include "admin/scan/RasterlessPainter.h"
#include "admin/scan/Scanner.h"
#include "admin/scan/Tones.h"
#include "common/Cp1252.h"
#include "common/FormatConstants.h"
#include "common/ProgramDirectory.h"
#include "common/Zvei.h"

namespace pagora {

// Outside the unnamed namespace because the header offers it to other commands.
void PrintNotes(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) std::cerr << "Hinweis: " << note << "\n";
}

namespace {

// Only 1 takes the singular; 0 takes the plural, as in "0 Gruppen".
std::string Counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "2 Schleifen, 3 Gruppen, 20 Personen → /opt/pagora (…)": what the monitor and the sender
// will work with. A person in two groups is one person.
std::string WrittenSummary(const AdminConfig& config, const std::string& dir) {
    std::set<std::int32_t> persons;
    for (const AdminGroup& group : config.groups) {
        for (const AdminPerson& person : group.persons) persons.insert(person.personId);
    }
    return Counted(config.loops.size(), "Schleife", "Schleifen") + ", " +
           Counted(config.groups.size(), "Gruppe", "Gruppen") + ", " +
           Counted(persons.size(), "Person", "Personen") + " \u2192 " + dir + " (" +
           kMonitorConfigFileName + ", " + kPlanFileName + ", " + kSystemSettingsFileName + ")";
}

// The line a sentence "file:12: …" names; 0 when it names none.
int LineOfSentence(const std::string& sourceName, const std::string& sentence) {
    // For source "pagora.toml" and "pagora.toml:12: …" the prefix is "pagora.toml:", and atoi
    // reads 12 and stops at the next colon. Text without a number there gives 0 as well.
    const std::string prefix = sourceName + ":";
    if (sentence.compare(0, prefix.size(), prefix) != 0) return 0;
    return std::atoi(sentence.c_str() + prefix.size());
}

void AddWriteConfig(CLI::App& app) {
    auto* command = app.add_subcommand(
        "write-config",
        "SMSConfig1.dat, SMSConfig2.dat und PagoraSystem.toml aus einer TOML-Konfiguration "
        "schreiben");
    // Shared with the callback, which CLI11 runs only after this function has returned.
    auto toml = std::make_shared<std::string>();
    auto dir = std::make_shared<DirOption>();
    command->add_option("FILE", *toml, "Die Konfiguration (UTF-8, TOML)")->required();
    dir->Add(command, kConfigFilesDirHelp);
    command->callback([toml, dir] {
        const std::string text = ReadWholeFile(*toml);
        // A file that is no TOML stops at its first mistake; after that every mistake is told.
        const toml::table root = ParseTomlText(text, *toml);
        // Collects from three sources: reading the TOML, the system settings, and the rules in
        // ValidateConfig. The operator gets the mistakes together instead of one per run.
        ConfigProblems problems;
        const AdminConfig config = ReadAdminToml(root, *toml, problems);
        SystemSettings system;
        try {
            system = ParseSystemToml(text, *toml);
        } catch (const AdminError& error) {
            // ParseSystemToml throws instead of adding to the list, so its error is caught and
            // entered by hand with the line taken from its text. The default settings left in
            // system are not written, as the problem stops the command below.
            problems.Add("system", LineOfSentence(*toml, error.what()), error.what());
        }
        ValidateConfig(config, problems);
        // Has to stay ahead of WriteInstallation, since its message promises that nothing was
        // written.
        problems.ThrowIfAny(*toml, "es wurde nichts geschrieben");
        const std::string directory = dir->Get();
        std::vector<std::string> warnings = WriteInstallation(config, system, directory);
        // These warnings join those of the writing and are printed after it; they do not hold the
        // files back.
        for (std::string& missing : MissingComDeviceWarnings(text, *toml, config.comPort)) {
            warnings.push_back(std::move(missing));
        }
        for (const std::string& warning : warnings) std::cerr << "Warnung: " << warning << "\n";
        std::cout << WrittenSummary(config, directory) << std::endl;
    });
}

// Where the package puts the complete example configuration.
constexpr char kExampleConfiguration[] = "/usr/share/doc/pagora/examples/pagora.example.toml";

// Only ENOENT counts as absent. If access fails for another reason, such as a directory without
// permission, the file is taken to exist, so the operator is not told to start afresh over a
// configuration that may be there. errno is read only after access has failed.
bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT;
}

// A fresh installation has neither file: say how to begin instead of naming a missing file.
void RequireSomeConfiguration(const std::string& dir) {
    // One of the two files is enough to go on; the reading that follows then deals with the other.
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
    // Holds both option targets in one object that lives until the callback has run.
    auto options = std::make_shared<Options>();
    command->add_option("-o,--output", options->output,
                        "Das TOML in diese Datei schreiben (Modus 0640, erst wenn vollständig) "
                        "statt auf die Standardausgabe");
    options->dir.Add(command, kConfigFilesDirHelp);
    command->callback([options] {
        const std::string dir = options->dir.Get();
        // Comes before the reading, so that a fresh installation gets the instructions and not a
        // reading error.
        RequireSomeConfiguration(dir);
        std::vector<std::string> notes;
        AdminConfig config = ReadConfigFiles(dir, notes);
        const SystemSettings system = ReadSystemSettingsFile(dir);
        // Replies and double tones come from the system settings file. Both calls must precede
        // FormatAdminToml, which sees only config, and the first must precede PrintNotes, as it
        // may add notes.
        ShowConfigReplies(config, system.replies, notes);
        TakeDoubleToneSettings(system.doubleTone, config);
        PrintNotes(notes);
        // The whole text is ready before any output begins, so a failure while reading or
        // formatting leaves an existing output file as it was.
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
