/*
 * Turns a loop or code into a WAV file, and runs the tone detector over a recording. The scan has
 * four ways: listing codes, drawing a spectrogram with codes or alarms printed beside it, cutting
 * recordings after alarms, or printing the alarms alone. Outside the cutting, a code or alarm
 * opens the wait of a DoubleToneScan, which prints the siren's result, and that scan must be
 * finished after whatever still calls into it. Configuration is read before the input is opened,
 * and its loop names are Windows-1252 while the output and the settings file are UTF-8.
 */
#include "admin/commands/ScanCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>

#include "admin/base/FileIo.h"
#include "admin/commands/ConfigCommands.h"
#include "admin/commands/DirOption.h"
#include "admin/commands/ListenCommands.h"
#include "admin/config/ConfigFiles.h"
#include "admin/config/SystemToml.h"
#include "admin/config/TomlConfig.h"
#include "admin/picture/SpectrogramImage.h"
#include "admin/scan/DoubleToneScan.h"
#include "admin/scan/RasterlessPainter.h"
#include "admin/scan/RecordingScan.h"
#include "admin/scan/Scanner.h"
#include "admin/scan/Tones.h"
#include "common/Cp1252.h"
#include "common/ProgramDirectory.h"
#include "common/Zvei.h"

namespace pagora {

namespace {

// A loop of the configuration by its name, or else a code as brigades write it: a code plays
// without any configuration, and a loop that happens to be named like a code wins.
std::vector<AdminTone> LoopOrCodeTones(const DirOption& dir, const std::string& loopOrCode) {
    const std::optional<std::vector<int>> code = ZveiFrequencies(loopOrCode);
    const std::optional<std::string> name = Utf8ToCp1252(loopOrCode);
    // Text that is no code can only be a loop name, so here an error from LoopTones reaches the
    // operator. A name that Windows-1252 cannot express cannot stand in the file either.
    if (!code) {
        if (!name) throw AdminError("Es gibt keine Schleife '" + loopOrCode + "'.");
        return LoopTones(dir.Get(), *name);
    }
    // The directory is asked for only when one was given or an installation is known; otherwise
    // the code needs no configuration. For "21534", a loop of that name supplies its tones, and
    // failing that the code's own frequencies are used.
    if (name && (dir.Given() || !DataDirectory().empty())) {
        try {
            return LoopTones(dir.Get(), *name);
        } catch (const AdminError&) {
            // no such loop, or no configuration at all: the code stands for itself
        }
    }
    std::vector<AdminTone> tones;
    // A plain code has one frequency per tone, so the alternative stays empty.
    for (int hz : *code) tones.push_back({hz, std::nullopt});
    return tones;
}

// A signal of the pair table: the default pairs with those of the settings file, when there is
// an installation to read.
DoubleToneSignal SirenPair(const DirOption& dir, const std::string& name) {
    // Left at its defaults, this yields the default pairs, so the lookup also works without an
    // installation.
    DoubleToneSettings settings;
    if (dir.Given() || !DataDirectory().empty()) {
        try {
            settings = ReadSystemSettingsFile(dir.Get()).doubleTone;
        } catch (const AdminError&) {
            // no installation: the default pairs
        }
    }
    const DoubleToneOptions options = ScanDoubleToneOptions(settings);
    std::string known;
    // The name must match exactly, including case. The names passed on the way are joined with ",
    // ", so after a miss the message lists the whole table.
    for (const DoubleToneSignal& signal : options.table) {
        if (signal.name == name) return signal;
        known += (known.empty() ? "" : ", ") + signal.name;
    }
    throw AdminError("Es gibt kein Sirenensignal '" + name + "' (bekannt: " + known + ").");
}

void AddTones(CLI::App& app) {
    auto* command = app.add_subcommand(
        "tones", "Den Alarm einer Schleife erzeugen, wie das Funknetz ihn sendet (WAV, 44100 Hz)");
    struct Options {
        std::string loop, output, doubleTone;
        int repeat = 1;
        DirOption dir;
    };
    auto options = std::make_shared<Options>();
    command
        ->add_option("LOOP", options->loop,
                     "Name einer Schleife in SMSConfig1.dat, oder ein ZVEI-Code wie 21534")
        ->required();
    command->add_option("-o,--output", options->output, "Zu schreibende WAV-Datei")->required();
    command->add_option("--repeat", options->repeat, "Wie oft der Code gesendet wird")
        ->check(CLI::Range(1, 1000));
    command
        ->add_option("--double-tone", options->doubleTone,
                     "Nach dem Ruf den Doppelton dieses Sirenensignals senden (5 s), etwa "
                     "Feueralarm oder Probealarm; eigene Paare aus [[double_tone]]")
        ->type_name("SIGNAL");
    options->dir.Add(command, kConfigFilesDirHelp);
    command->callback([options] {
        const std::vector<AdminTone> tones = LoopOrCodeTones(options->dir, options->loop);
        std::vector<std::int16_t> samples = SynthesizeAlarm(tones, options->repeat);
        // The pair is looked up before anything is written, so a misspelt signal name ends the
        // command without leaving a WAV file behind.
        if (!options->doubleTone.empty()) {
            const DoubleToneSignal pair = SirenPair(options->dir, options->doubleTone);
            AppendDoubleTone(samples, pair.firstHz, pair.secondHz);
        }
        WriteWav(options->output, samples);
    });
}

void PrintDoubleTone(const ScanDoubleTone& tone) {
    std::cout << FormatScanDoubleTone(tone) << std::endl;
}

// The spectrogram picture's title: the recording's file name.
std::string RecordingTitle(const std::string& input) {
    if (input == "-") return "Standardeingabe";
    // "/srv/audio/test.wav" becomes "test.wav"; a name without a slash is kept whole.
    const std::size_t slash = input.find_last_of('/');
    return slash == std::string::npos ? input : input.substr(slash + 1);
}

// Runs the detector over the recording and draws the picture: the code decoder listens along,
// and the picture shows codes, alarms and the sound itself. Prints each alarm, or, given
// `printCode`, each heard code through it instead (scan --codes).
void ScanWithPicture(AudioInput& input, const Configuration& configuration,
                     const DoubleToneOptions& doubleTone, const std::string& inputName,
                     const std::string& picturePath,
                     const std::function<void(const HeardCode&)>& printCode = {},
                     const DoubleToneSettings* sirenLoops = nullptr) {
    // Decides for the whole run whether codes or alarms are printed and which of the two opens the
    // siren's wait. The picture gets both in either mode.
    const bool listCodes = static_cast<bool>(printCode);
    // ScanRecording needs a painter, but the picture here does not come from it:
    // SpectrogramPicture is fed the samples itself.
    RasterlessPainter discard(kSpectrogramHeight);
    SpectrogramPicture picture(picturePath, RecordingTitle(inputName));
    // The codes' list follows the decoder's 16-bit sound, the alarms the detector's own blocks.
    DoubleToneScan sirens(doubleTone, listCodes ? 32768.0 : kScanFullScale, PrintDoubleTone);
    // The decoder runs in both modes because the picture shows the codes; without printCode they
    // go to the picture alone.
    CodeDecoder decoder([&](const HeardCode& code) {
        if (listCodes) {
            printCode(code);
            sirens.CallHeard();
        }
        picture.AddCode(code);
    });
    // The siren scan is fed by one source only: the 16-bit samples when codes are listed, the
    // detector's transforms otherwise. That matches the full scale chosen above; feeding it from
    // both would count the same sound twice, on two scales.
    ScanRecording(
        input, configuration, discard,
        [&](const ScanAlarm& alarm) {
            if (!listCodes) {
                std::cout << FormatScanAlarm(alarm) << std::endl;
                // The argument tells the scan whether the settings name this alarm's loop as a
                // siren's. Without sirenLoops it is false for each alarm.
                sirens.CallHeard(sirenLoops != nullptr &&
                                 FindDoubleToneLoop(*sirenLoops, Cp1252ToUtf8(alarm.name)));
            }
            picture.AddAlarm(alarm);
        },
        [&](const std::int16_t* samples, std::size_t count) {
            // The scan gets the block before the decoder, whose callback may open the wait for a
            // code within this same block.
            if (listCodes) sirens.Feed(samples, count);
            decoder.Feed(samples, count);
            picture.Feed(samples, count);
        },
        [&](const SpectrumTransform& transform, std::int64_t endMs) {
            if (!listCodes) sirens.Analyze(transform, endMs);
        });
    // The decoder goes first because its last code may still reach the siren scan and the picture;
    // the picture is written last, when codes and alarms are complete.
    decoder.Finish();
    sirens.Finish();
    const std::vector<std::string> written = picture.Finish();
    if (written.size() > 1) {
        // The hint goes to stderr, so that standard output carries only the list of codes or
        // alarms.
        std::cerr << "Hinweis: Die Aufnahme ist länger als "
                  << spectrogram_layout::kSingleImageSeconds << " s; das Spektrogramm steht in "
                  << written.size() << " Bildern zu je " << spectrogram_layout::kStretchSeconds
                  << " s: " << written.front() << " bis " << written.back() << ".\n";
    }
}

// scan --recordings: one line per recording; a lost one ends the command with its sentence.
void CutRecordings(AudioInput& input, const Configuration& configuration,
                   const std::string& inputName, const std::string& folder,
                   const RecordingSettings& settings) {
    struct stat status {};
    // The file's modification time stands for the start of the recording, and times within it are
    // added to that. Standard input, or a file whose status cannot be read, starts at the present
    // time.
    const auto start = inputName != "-" && ::stat(inputName.c_str(), &status) == 0
                           ? std::chrono::system_clock::from_time_t(status.st_mtime)
                           : std::chrono::system_clock::now();
    // Guards the list so that failures may be reported from another thread. The check at the end
    // reads it without the lock and so relies on no callback still running once ScanRecordings has
    // returned.
    std::mutex mutex;
    std::vector<std::string> lost;
    ScanRecordings(
        input, configuration, folder, settings, start,
        [start](const RecordingDone& done) {
            std::cout << FormatScanRecording(done, start) << std::endl;
        },
        [&](const RecordingFailure& failure) {
            std::lock_guard lock(mutex);
            lost.push_back(failure.sentence);
        });
    // The whole recording is worked through before a loss ends the command; of several losses, the
    // first one reported is named.
    if (!lost.empty()) throw AdminError(lost.front());
}

void AddScan(CLI::App& app) {
    auto* command = app.add_subcommand(
        "scan",
        "Den Tonfolgen-Detektor über eine Aufnahme laufen lassen und seine Alarme ausgeben");
    struct Options {
        std::string input, spectrogram, recordings;
        bool codes = false;
        DirOption dir;
    };
    auto options = std::make_shared<Options>();
    command
        ->add_option("FILE", options->input,
                     "Aufnahme, oder - für eine WAV-Datei auf der Standardeingabe")
        ->required();
    command
        ->add_option(
            "--spectrogram", options->spectrogram,
            "Außerdem das Spektrogramm der Aufnahme als PNG schreiben: Pegel je Frequenz in dBFS "
            "(Farbskala rechts), Zeit- und Frequenzachse, die ZVEI-Töne mit ihrer Ziffer, jeder "
            "gehörte Code und jeder Alarm zu seiner Zeit, darunter der Pegel in dBFS. Bis " +
                std::to_string(spectrogram_layout::kSingleImageSeconds) +
                " s Aufnahme ein Bild; längere Aufnahmen in nummerierten Bildern zu je " +
                std::to_string(spectrogram_layout::kStretchSeconds) +
                " s (aus bild.png werden bild-001.png, bild-002.png, ...)")
        ->type_name("BILD.png");
    auto* codes =
        command->add_flag("--codes", options->codes,
                          "Jeden gehörten Fünfton-Code auflisten, konfiguriert oder nicht");
    // The exclusion by name needs "--spectrogram" to be registered already, so this option has to
    // stay below it. Both exclusions also mean the callback never has to combine cutting with
    // another way of scanning.
    command
        ->add_option("--recordings", options->recordings,
                     "Nach jedem Alarm die Durchsage mitschneiden wie der Monitor (Pegel, "
                     "Haltezeit und Höchstdauer aus [system.recording]) und als Ogg Opus in "
                     "ORDNER schreiben; benannt nach dem Änderungszeitpunkt der Aufnahme plus "
                     "der Zeit des Alarms darin")
        ->type_name("ORDNER")
        ->excludes(codes)
        ->excludes("--spectrogram");
    options->dir.Add(command, kConfigFilesDirHelp);
    command->callback([options] {
        // Opening is put off until the configuration has been read, so a configuration error shows
        // before standard input or the file is touched. Each way of scanning calls this once.
        auto openInput = [&options] {
            return options->input == "-" ? OpenWavStream(STDIN_FILENO, "Die Standardeingabe")
                                         : OpenAudioFile(options->input);
        };
        // The sirens' pairs as the settings file has them (the default pairs without one).
        const DoubleToneSettings sirenSettings =
            ReadSystemSettingsFile(options->dir.Get()).doubleTone;
        const DoubleToneOptions doubleTone = ScanDoubleToneOptions(sirenSettings);
        if (options->codes) {
            // Listing codes works without a monitor file: the lines then say that there is none.
            // The ways below need the file, because alarms come from its loops.
            const std::optional<Configuration> loops = OptionalLoops(options->dir.Get());
            const std::unique_ptr<AudioInput> input = openInput();
            if (options->spectrogram.empty()) {
                ListCodes(*input, loops, std::cout, doubleTone);
            } else {
                // Without a configuration the detector has no loops: codes only.
                ScanWithPicture(*input, loops.value_or(Configuration{}), doubleTone, options->input,
                                options->spectrogram, [&loops](const HeardCode& code) {
                                    std::cout << FormatHeardCode(code, loops) << std::endl;
                                });
            }
            return;
        }
        std::vector<std::string> notes;
        const Configuration configuration = ReadMonitorFile(options->dir.Get(), notes);
        PrintNotes(notes);
        const std::unique_ptr<AudioInput> input = openInput();
        if (!options->spectrogram.empty()) {
            // The empty printCode selects the printing of alarms, and the settings tell which of
            // their loops wait for a double tone.
            ScanWithPicture(*input, configuration, doubleTone, options->input, options->spectrogram,
                            {}, &sirenSettings);
            return;
        }
        if (!options->recordings.empty()) {
            CutRecordings(*input, configuration, options->input, options->recordings,
                          ReadSystemSettingsFile(options->dir.Get()).recording);
            return;
        }
        // Plain scan: the painter's result is not used, and the siren scan works on the detector's
        // own blocks, hence kScanFullScale instead of 32768.
        RasterlessPainter discard(kSpectrogramHeight);
        DoubleToneScan sirens(doubleTone, kScanFullScale, PrintDoubleTone);
        ScanRecording(
            *input, configuration, discard,
            [&sirens, &sirenSettings](const ScanAlarm& alarm) {
                std::cout << FormatScanAlarm(alarm) << std::endl;
                // The alarm's name is converted first because the settings file holds loop names
                // in UTF-8; unconverted, a name with an umlaut would not be found.
                sirens.CallHeard(FindDoubleToneLoop(sirenSettings, Cp1252ToUtf8(alarm.name)));
            },
            {},
            [&sirens](const SpectrumTransform& transform, std::int64_t endMs) {
                sirens.Analyze(transform, endMs);
            });
        // Ends a wait that is still open when the recording stops, after the last alarm has been
        // delivered.
        sirens.Finish();
    });
}

}  // namespace

void RegisterScanCommands(CLI::App& app) {
    AddTones(app);
    AddScan(app);
}

}  // namespace pagora
