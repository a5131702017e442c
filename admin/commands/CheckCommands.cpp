/*
 * Defines the check command and runs its points one after another on a single Checklist. Parsing
 * fills the shared options; the callback then completes a copy with the directory and hands it to
 * each check. The checks return nothing: what they find collects in the list, and its number of
 * faults decides the verdict and the exit code.
 */
#include "admin/commands/CheckCommands.h"

#include <ctime>
#include <iostream>
#include <memory>

#include "admin/check/Checklist.h"
#include "admin/commands/DirOption.h"

namespace pagora {

void RegisterCheckCommands(CLI::App& app) {
    auto* command = app.add_subcommand(
        "check",
        "Prüft die Installation: Dateien, Tonquelle, jedes Modem, MQTT-Broker und Webhooks "
        "(Exit-Code 0: bereit)");
    // CLI11 keeps references to these fields and the callback runs after this function has
    // returned, so the shared pointers held by the callback keep them alive.
    auto options = std::make_shared<CheckOptions>();
    auto dir = std::make_shared<DirOption>();
    dir->Add(command,
             "Verzeichnis der Konfigurationsdateien und Protokolle "
             "(Voreinstellung: das Datenverzeichnis der Installation, /opt/pagora beim Paket)");
    command->add_option("--user", options->user,
                        "Benutzer, unter dem der Dienst läuft (Voreinstellung: der aufrufende)");
    // A value outside 1 to 60 is refused while parsing, before any check runs.
    command
        ->add_option("--sound-seconds", options->soundSeconds,
                     "Wie lange die Tonquelle gemessen wird, in Sekunden")
        ->check(CLI::Range(1, 60));
    command->add_flag("--send-test", options->sendTest,
                      "Schickt jedem Webhook ein Testereignis (sonst wird nur die Verbindung "
                      "geprüft)");
    command->callback([options, dir] {
        CheckOptions run = *options;
        run.directory = dir->Get();
        std::cout << "Prüfe die Installation in " << run.directory << std::endl;
        Checklist list(std::cout);
        // A fault does not stop the sequence, so the operator sees the findings of the later
        // points too.
        CheckSettings(run, list);
        CheckFiles(run, list);
        CheckReplies(run, list);
        CheckSound(run, list);
        CheckModem(run, list);
        CheckOutputs(run, list);
        CheckSirens(run, list);
        CheckExpectedAlarms(run, list, std::time(nullptr));
        if (list.Faults() == 0) {
            std::cout << "Ergebnis: bereit" << std::endl;
            return;
        }
        std::cout << "Ergebnis: nicht bereit, " << list.Faults() << " Fehler" << std::endl;
        // Becomes exit code 1 in RunAdmin, which tells "not ready" apart from the 2 of a command
        // that failed.
        throw CLI::RuntimeError(1);
    });
}

}  // namespace pagora
