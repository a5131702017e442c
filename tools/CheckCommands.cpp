/*
 * Adds the check subcommand, which runs five groups of checks in a fixed order over one shared
 * Checklist. Faults counted by one group do not keep the next from running; the total is read once
 * at the end and decides the verdict and exit code.
 */
#include "tools/CheckCommands.h"

#include <iostream>
#include <memory>

#include "common/ProgramDirectory.h"
#include "tools/AdminConfig.h"
#include "tools/Checklist.h"

namespace pagora {

void RegisterCheckCommands(CLI::App& app) {
    auto* command = app.add_subcommand(
        "check",
        "Prüft die Installation: Dateien, Tonquelle, jedes Modem, MQTT-Broker und Webhooks "
        "(Exit-Code 0: bereit)");
    auto options = std::make_shared<CheckOptions>();
    command->add_option("--dir", options->directory,
                        "Verzeichnis der Programme und Konfigurationsdateien "
                        "(Voreinstellung: das Verzeichnis von pagora-admin)");
    command->add_option("--user", options->user,
                        "Benutzer, unter dem der Dienst läuft (Voreinstellung: der aufrufende)");
    command
        ->add_option("--sound-seconds", options->soundSeconds,
                     "Wie lange die Tonquelle gemessen wird, in Sekunden")
        ->check(CLI::Range(1, 60));
    command->add_flag("--send-test", options->sendTest,
                      "Schickt jedem Webhook ein Testereignis (sonst wird nur die Verbindung "
                      "geprüft)");
    command->callback([options] {
        // The default directory is filled into a copy, so the parsed options stay as given and
        // every check sees the same settled directory.
        CheckOptions run = *options;
        if (run.directory.empty()) run.directory = ProgramDirectory();
        if (run.directory.empty()) {
            throw AdminError(
                "Das Verzeichnis von pagora-admin ist nicht zu ermitteln; "
                "geben Sie --dir an.");
        }
        // Flushed at once, so the heading is visible while the sound source is measured, which may
        // take up to 60 seconds.
        std::cout << "Prüfe die Installation in " << run.directory << std::endl;
        Checklist list(std::cout);
        CheckSettings(run, list);
        CheckFiles(run, list);
        CheckSound(run, list);
        CheckModem(run, list);
        CheckOutputs(run, list);
        if (list.Faults() == 0) {
            std::cout << "Ergebnis: bereit" << std::endl;
            return;
        }
        std::cout << "Ergebnis: nicht bereit, " << list.Faults() << " Fehler" << std::endl;
        // CLI11 carries the exit code in this exception: two faults print "nicht bereit, 2 Fehler"
        // and end with 1.
        throw CLI::RuntimeError(1);
    });
}

}  // namespace pagora
