/*
 * Adds the pagora-admin subcommands that write and show the configuration, synthesise a loop's
 * alarm and scan a recording. Each registration binds its options to a heap object that the
 * callback shares, so the values CLI11 stores while parsing are still there when the callback
 * runs. The callbacks settle the directory, read or write the files, and report failure by
 * throwing. Results go to standard output or the named file.
 */
#include "tools/AdminCommands.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>

#include "common/Cp1252.h"
#include "common/ProgramDirectory.h"
#include "tools/ConfigFiles.h"
#include "tools/FileIo.h"
#include "tools/GrowingSpectrogram.h"
#include "tools/RasterlessPainter.h"
#include "tools/Scanner.h"
#include "tools/SystemToml.h"
#include "tools/TomlConfig.h"
#include "tools/Tones.h"

namespace pagora {

namespace {

// The programs read their files beside their executables, and so does pagora-admin by default.
struct DirOption {
    std::string dir;
    // CLI11 keeps a reference to dir and fills it during parsing, so this object must neither move
    // nor die before then.
    void Add(CLI::App* command) {
        command->add_option("--dir", dir,
                            "Directory of SMSConfig1.dat and SMSConfig2.dat "
                            "(default: the directory of pagora-admin)");
    }
    // Called from the callbacks, not at registration, so failing to find the program's own
    // directory matters only to a run without --dir. An empty --dir counts as not given.
    std::string Get() const {
        if (!dir.empty()) return dir;
        const std::string own = ProgramDirectory();
        if (own.empty()) throw AdminError("Cannot tell the directory of pagora-admin; give --dir.");
        return own;
    }
};

// Standard error keeps notes out of a TOML configuration or alarm list redirected from standard
// output.
void PrintNotes(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) std::cerr << "Note: " << note << "\n";
}

void AddWriteConfig(CLI::App& app) {
    auto* command = app.add_subcommand(
        "write-config",
        "Write SMSConfig1.dat, SMSConfig2.dat and PagoraSystem.toml from a TOML configuration");
    auto toml = std::make_shared<std::string>();
    auto dir = std::make_shared<DirOption>();
    command->add_option("FILE", *toml, "The configuration (UTF-8 TOML)")->required();
    dir->Add(command);
    command->callback([toml, dir] {
        const std::string text = ReadWholeFile(*toml);
        // Both parsers get the same text, so the two parts cannot come from different states of
        // the file. The arguments are evaluated before the call, so a parser that throws leaves
        // the installation unwritten.
        WriteInstallation(ParseAdminToml(text, *toml), ParseSystemToml(text, *toml), dir->Get());
    });
}

// Where the package puts the complete example configuration.
constexpr char kExampleConfiguration[] = "/usr/share/doc/pagora/examples/pagora.example.toml";

// Only ENOENT counts as absent. A file in a directory that may not be searched gives EACCES and
// counts as present, so the caller goes on to read it instead of advising how to begin.
bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT;
}

// A fresh installation has neither file: say how to begin instead of naming a missing file.
void RequireSomeConfiguration(const std::string& dir) {
    // One file is enough to pass; a single missing one is left to the reading that follows.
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
        "show-config", "Print SMSConfig1.dat and SMSConfig2.dat as a TOML configuration");
    struct Options {
        std::string output;
        DirOption dir;
    };
    auto options = std::make_shared<Options>();
    command->add_option("-o,--output", options->output,
                        "Write the TOML to this file (mode 0640, only when complete) "
                        "instead of the standard output");
    options->dir.Add(command);
    command->callback([options] {
        const std::string dir = options->dir.Get();
        RequireSomeConfiguration(dir);
        std::vector<std::string> notes;
        const AdminConfig config = ReadConfigFiles(dir, notes);
        PrintNotes(notes);
        const SystemSettings system = ReadSystemSettingsFile(dir);
        // The whole text is built before any output, so a failed read leaves nothing half printed.
        const std::string toml = FormatAdminToml(config) + "\n" + FormatSystemToml(system);
        // Names and numbers of members: a file of ours is as private as the configuration.
        if (!options->output.empty()) {
            ReplaceFiles({{options->output, toml}});
        } else {
            std::cout << toml << std::flush;
        }
    });
}

void AddTones(CLI::App& app) {
    auto* command = app.add_subcommand(
        "tones", "Synthesise a loop's alarm as the radio network sends it (44100 Hz WAV)");
    struct Options {
        std::string loop, output;
        int repeat = 1;
        DirOption dir;
    };
    auto options = std::make_shared<Options>();
    command->add_option("LOOP", options->loop, "Name of a loop in SMSConfig1.dat")->required();
    command->add_option("-o,--output", options->output, "WAV file to write")->required();
    command->add_option("--repeat", options->repeat, "How many times the code is sent")
        ->check(CLI::Range(1, 1000));
    options->dir.Add(command);
    command->callback([options] {
        const auto name = Utf8ToCp1252(options->loop);
        // A name with a character outside CP1252, such as a Cyrillic letter, is rejected here,
        // before the files are read.
        if (!name) throw AdminError("There is no loop '" + options->loop + "'.");
        const std::vector<AdminTone> tones = LoopTones(options->dir.Get(), *name);
        WriteWav(options->output, SynthesizeAlarm(tones, options->repeat));
    });
}

void AddScan(CLI::App& app) {
    auto* command =
        app.add_subcommand("scan", "Run the tone detector over a recording and print its alarms");
    struct Options {
        std::string input, spectrogram;
        DirOption dir;
    };
    auto options = std::make_shared<Options>();
    command->add_option("FILE", options->input, "Recording to scan, or - for a WAV on stdin")
        ->required();
    command->add_option("--spectrogram", options->spectrogram,
                        "Also write the full-length spectrogram as a PNG");
    options->dir.Add(command);
    command->callback([options] {
        std::vector<std::string> notes;
        const Configuration configuration = ReadMonitorFile(options->dir.Get(), notes);
        PrintNotes(notes);
        const std::unique_ptr<AudioInput> input =
            options->input == "-" ? OpenWavStream(STDIN_FILENO, "The standard input")
                                  : OpenAudioFile(options->input);
        GrowingSpectrogram spectrogram(kScanHeight);
        RasterlessPainter discard(kScanHeight);
        // The cast gives both branches the base type, so the conditional yields a reference to one
        // of the two painters, not a copy. Both are declared before it and outlive the scan.
        SpectrogramPainter& painter =
            options->spectrogram.empty() ? static_cast<SpectrogramPainter&>(discard) : spectrogram;
        ScanRecording(*input, configuration, painter, [](const ScanAlarm& alarm) {
            // The flush shows each alarm as it is found, even while a stream on standard input is
            // still running. An alarm for Nord at 1001 ms prints as "1.001 ALARMIERUNG: Nord".
            std::cout << FormatScanAlarm(alarm) << std::endl;
        });
        // Reached only when the scan returns: one that throws writes no picture, though its
        // earlier alarms are already printed.
        if (!options->spectrogram.empty()) spectrogram.WritePng(options->spectrogram);
    });
}

}  // namespace

void RegisterAdminCommands(CLI::App& app) {
    AddWriteConfig(app);
    AddShowConfig(app);
    AddTones(app);
    AddScan(app);
}

}  // namespace pagora
