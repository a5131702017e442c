/*
 * Prints the five-tone codes a decoder hears, live from a sound device or from a recording, and
 * after them what came of the siren's double tone. Both paths push the same 16-bit blocks into a
 * DoubleToneScan and a CodeDecoder; the decoder's callback prints the code's line and then opens
 * the scan's wait through CallHeard. The scan therefore gets each block before the decoder, and at
 * the end the decoder finishes first, since its last code may still call into the scan. The live
 * command measures time in samples, not by the clock.
 */
#include "admin/commands/ListenCommands.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "admin/base/AdminError.h"
#include "admin/commands/DirOption.h"
#include "admin/config/ConfigFiles.h"
#include "admin/scan/DoubleToneScan.h"
#include "admin/scan/SoundCapture.h"
#include "common/Cp1252.h"
#include "settings/SystemSettings.h"

namespace pagora {

namespace {

// Set by the signal handler and by the --seconds limit; the capture loop looks at it between
// reads. The handler only stores to an atomic because little else is allowed inside a signal
// handler.
std::atomic<bool> gStop{false};

void OnStopSignal(int) { gStop = true; }

std::string Decibels(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", value);
    return text;
}

}  // namespace

std::string FormatHeardCode(const HeardCode& code, const std::optional<Configuration>& loops) {
    char time[48];
    // Whole seconds and the remainder: startMs 12045 gives "12.045 s", where %03 keeps the leading
    // zero.
    std::snprintf(time, sizeof time, "%lld.%03lld s", static_cast<long long>(code.startMs / 1000),
                  static_cast<long long>(code.startMs % 1000));
    std::string line =
        std::string(time) + "  Code " + code.digits + "  " + Decibels(code.levelDbfs) + "  ";
    if (!loops) {
        line += "(keine Überwachungsdatei)";
    } else {
        // An empty name from MatchingLoop counts as no match. Loop names are Windows-1252 bytes
        // and the rest of the line is UTF-8, hence the conversion.
        const std::string loop = MatchingLoop(code.digits, *loops);
        line +=
            loop.empty() ? "keine konfigurierte Schleife" : "Schleife '" + Cp1252ToUtf8(loop) + "'";
    }
    // The level that counts is the code's: between codes a quiet channel is as it should be.
    if (code.levelDbfs < kQuietDbfs) {
        line += "  WARNUNG: unter " + Decibels(kQuietDbfs) +
                ", zu leise: den Empfänger lauter stellen oder den Aufnahmepegel anheben "
                "(alsamixer)";
    }
    return line;
}

std::optional<Configuration> OptionalLoops(const std::string& dir) {
    // Only a file that does not exist gives nullopt; one that exists goes through ReadMonitorFile,
    // whose notes are dropped here.
    if (!std::filesystem::exists(MonitorFilePath(dir))) return std::nullopt;
    std::vector<std::string> notes;
    return ReadMonitorFile(dir, notes);
}

int ListCodes(AudioInput& input, const std::optional<Configuration>& loops, std::ostream& out,
              const DoubleToneOptions& doubleTone) {
    int count = 0;
    // 32768 is full scale for the 16-bit samples fed below. The scan is declared before the
    // decoder because the decoder's callback holds a reference to it.
    DoubleToneScan sirens(doubleTone, 32768.0, [&out](const ScanDoubleTone& tone) {
        out << FormatScanDoubleTone(tone) << std::endl;
    });
    CodeDecoder decoder([&](const HeardCode& code) {
        out << FormatHeardCode(code, loops) << std::endl;
        sirens.CallHeard();
        ++count;
    });
    MonoPcm16 mono(input, kCaptureRate);
    std::vector<std::int16_t> samples(8192);
    // A read of 0 samples ends the recording; a shorter last block is passed on with its own
    // length.
    for (std::size_t read; (read = mono.Read(samples.data(), samples.size())) > 0;) {
        // The double tone's wait opens where the decoder has heard the code.
        sirens.Feed(samples.data(), read);
        decoder.Feed(samples.data(), read);
    }
    // Finishing may still deliver a code, which raises the count and calls the scan, so the scan
    // finishes after it.
    decoder.Finish();
    sirens.Finish();
    return count;
}

void RegisterListenCommand(CLI::App& app) {
    auto* command = app.add_subcommand(
        "listen",
        "Hört an der Tonquelle der Überwachung mit: jeder Fünfton-Code mit Zeit, Pegel "
        "und Schleife, danach der Doppelton einer Sirene (Signal, Töne, Dauer, Pegel), dazu jede "
        "Sekunde der Pegel (Ende mit Strg+C)");
    struct Options {
        DirOption dir;
        std::string device;
        // 0 means no limit. The range check refuses 0 on the command line, so it stands only for
        // an option not given.
        int seconds = 0;
    };
    auto options = std::make_shared<Options>();
    options->dir.Add(
        command,
        "Verzeichnis von SMSConfig1.dat (Voreinstellung: das Datenverzeichnis der Installation)");
    command->add_option("--device", options->device,
                        "ALSA-Gerät (Voreinstellung: PAGORA_AUDIO_DEVICE oder default)");
    command->add_option("--seconds", options->seconds, "Nach so vielen Sekunden enden")
        ->check(CLI::Range(1, 86400));
    // The callback runs after this function has returned, so it holds the options by shared
    // pointer.
    command->callback([options] {
        const std::string dir = options->dir.Get();
        const std::optional<Configuration> loops = OptionalLoops(dir);
        SystemSettings settings;
        std::string settingsError;
        if (!LoadSystemSettings(dir, settings, settingsError)) throw AdminError(settingsError);
        const std::string device =
            options->device.empty() ? CaptureDeviceName(settings.audioDevice) : options->device;
        SoundCapture capture;
        if (const std::string problem = capture.Open(device); !problem.empty()) {
            throw AdminError("Die Tonquelle '" + device + "' " + problem + ".");
        }
        std::cout << "Höre an '" << device << "' mit" << std::endl;
        // Cleared before the handlers are installed: in the other order a Ctrl+C arriving in
        // between would be wiped out.
        gStop = false;
        ::signal(SIGINT, OnStopSignal);
        ::signal(SIGTERM, OnStopSignal);
        DoubleToneScan sirens(ScanDoubleToneOptions(settings.doubleTone), 32768.0,
                              [](const ScanDoubleTone& tone) {
                                  std::cout << FormatScanDoubleTone(tone) << std::endl;
                              });
        CodeDecoder decoder([&](const HeardCode& code) {
            std::cout << FormatHeardCode(code, loops) << std::endl;
            sirens.CallHeard();
        });
        std::vector<std::int16_t> samples, second;
        std::int64_t total = 0;
        std::string error;
        while (!gStop) {
            samples.clear();
            if (!capture.Read(samples, 200, error)) {
                throw AdminError("Die Aufnahme von '" + device + "' bricht ab: " + error + ".");
            }
            sirens.Feed(samples.data(), samples.size());
            decoder.Feed(samples.data(), samples.size());
            second.insert(second.end(), samples.begin(), samples.end());
            // One line per full second of sound, whatever the size of the reads: with 1.3 s
            // gathered, one line is printed and 0.3 s stays for the next.
            while (second.size() >= static_cast<std::size_t>(kCaptureRate)) {
                const SoundLevel level = MeasureLevel(second.data(), kCaptureRate);
                total += kCaptureRate;
                std::string line =
                    std::to_string(total / kCaptureRate) + " s  Pegel " +
                    (level.rmsDbfs <= -200.0 ? std::string("Stille") : Decibels(level.rmsDbfs));
                if (level.clipped) {
                    line += "  WARNUNG: übersteuert, Aufnahmepegel senken";
                }
                std::cout << line << std::endl;
                second.erase(second.begin(), second.begin() + kCaptureRate);
                // Widened to 64 bits before multiplying: at 44100 Hz, for example, 86400 s are
                // 3,810,240,000 samples, more than a 32-bit int holds.
                if (options->seconds > 0 &&
                    total >= std::int64_t{options->seconds} * kCaptureRate) {
                    gStop = true;
                }
            }
        }
        decoder.Finish();
        sirens.Finish();
    });
}

}  // namespace pagora
