// The modem points of pagora-admin check: from the plan's port number to the SMS centre.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "admin/base/AdminError.h"
#include "admin/base/FileIo.h"
#include "admin/check/Checklist.h"
#include "admin/config/ConfigFiles.h"
#include "common/Cp1252.h"
#include "modem/ModemError.h"
#include "modem/ModemPort.h"
#include "modem/ModemQuestions.h"
#include "modem/SimUnlock.h"
#include "plan/PlanLoader.h"

namespace pagora {

namespace {

// Why the device cannot be opened, as the sender would open it; empty when it opens.
std::string OpenProblem(const std::string& path) {
    // A trial opening only. O_NONBLOCK keeps it from waiting for a carrier signal on the line, and
    // O_NOCTTY keeps the device from becoming the controlling terminal of this process.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the texts below may change errno.
        const int error = errno;
        // ENXIO and ENODEV mean that the path exists but no device stands behind it, which calls
        // for the same advice as a missing path.
        if (error == ENOENT || error == ENXIO || error == ENODEV) {
            return "fehlt: Modem anstecken oder in 'com_device' das Gerät des Modems eintragen "
                   "(ls /dev/serial/by-id/)";
        }
        if (error == EACCES || error == EPERM) {
            return "keine Berechtigung: den Benutzer des Dienstes in die Gruppe der "
                   "Schnittstelle aufnehmen (meist dialout: sudo adduser BENUTZER dialout, dann "
                   "neu anmelden)";
        }
        if (error == EBUSY) {
            return "belegt: ein anderes Programm hat sie geöffnet (oft ModemManager: die "
                   "udev-Regel 99-pagora-modem.rules einrichten, 2.3)";
        }
        return std::string("kann nicht geöffnet werden: ") + std::strerror(error);
    }
    // The lock is advisory: it reveals another program only if that one locks the device too.
    // LOCK_NB makes the call return at once instead of waiting for the holder.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Taken before close, which may overwrite errno, and used only when the lock failed. Closing
    // also gives up a lock obtained here, so the trial does not block the real opening that
    // follows.
    const int error = errno;
    ::close(fd);
    if (!locked) {
        // Only this error means that someone else holds the lock; others mean that locking itself
        // failed and are shown with the system's text.
        if (error == EWOULDBLOCK) {
            return "belegt: ein anderes Programm (etwa ein laufender pagosend) hält sie; nach "
                   "dessen Ende erneut prüfen";
        }
        return std::string("kann nicht gesperrt werden: ") + std::strerror(error);
    }
    return {};
}

// Limits the time-out to 1000..10000 ms: 500 becomes 1000 and 30000 becomes 10000. Zero and
// negative values also end at 1000, so the cast to unsigned never meets a negative number.
std::uint32_t ReplyTimeout(const AlarmPlan& plan) {
    // The plan's time-out, within reason: a check should neither miss a slow phone nor hang.
    if (plan.timeoutMs < 1000) return 1000;
    if (plan.timeoutMs > 10000) return 10000;
    return static_cast<std::uint32_t>(plan.timeoutMs);
}

// With several modems every line says which one it is about.
std::string Point(const std::string& modem, const char* point) {
    return modem.empty() ? point : modem + ": " + point;
}

// Judges the SIM's state as it is after any attempt to unlock it; simBeforeUnlock and unlockLine
// tell what happened on the way there.
void CheckSim(const ModemAnswers& answers, const std::string& point, const CheckOptions& options,
              const std::string& unlockLine, Checklist& list) {
    switch (ParseSimState(answers.sim)) {
        case SimState::Ready:
            // An earlier state is present only if the PIN was entered in this run. A SIM that is
            // ready with one has therefore accepted the PIN from the file, which the operator is
            // told.
            if (answers.simBeforeUnlock.empty()) {
                list.Ok(point, "bereit");
            } else {
                list.Ok(point, "bereit, nimmt die PIN aus " + options.simPinFile);
            }
            return;
        case SimState::WantsPuk:
            list.Fault(point,
                       "gesperrt, verlangt die PUK: in einem Telefon mit der PUK "
                       "entsperren");
            return;
        case SimState::NoAnswer:
            list.Fault(point,
                       "keine Antwort: Modem aus- und wieder einstecken, dann erneut prüfen");
            return;
        case SimState::Other:
            list.Fault(point, "unerwartete Antwort '" + AnswerValue(answers.sim, "+CPIN:") +
                                  "' (steckt eine SIM-Karte?): SIM-Karte richtig einlegen");
            return;
        // The one state that leaves the switch. The code below finds the reason in order: no PIN
        // file set, file not readable, or PIN not accepted.
        case SimState::WantsPin:
            break;
    }
    if (options.simPinFile.empty()) {
        list.Fault(point,
                   "verlangt die PIN, aber keine PIN-Datei ist eingestellt "
                   "(sim_pin_file in [system])");
        return;
    }
    std::string problem;
    // The file is read again just for its error text, because CheckOneModem passes on only the
    // unlocking message and not why its own attempt to read the file failed.
    if (!ReadSimPinFile(options.simPinFile, problem)) {
        list.Fault(point, "verlangt die PIN; " + problem);
        return;
    }
    // Entered and not taken: what the unlocking said (rejected, or rejected before).
    list.Fault(point, "verlangt die PIN und nimmt die aus " + options.simPinFile + " nicht: " +
                          (unlockLine.empty() ? std::string("keine Bestätigung")
                                              : Cp1252ToUtf8(unlockLine)) +
                          ". Die richtige PIN in die Datei schreiben.");
}

void CheckRegistration(const ModemAnswers& answers, const std::string& point, Checklist& list) {
    // A missing state becomes -1 and lands in the default branch, where the raw value separates a
    // modem that gave no answer from one that reported an unknown state.
    switch (answers.registration.value_or(-1)) {
        case 1:
            list.Ok(point,
                    "im Heimatnetz eingebucht" +
                        (answers.operatorName.empty() ? "" : " (" + answers.operatorName + ")"));
            return;
        case 5:
            list.Ok(point, "eingebucht (Roaming" +
                               (answers.operatorName.empty() ? "" : ", " + answers.operatorName) +
                               ")");
            return;
        case 0:
            list.Fault(point,
                       "nicht eingebucht und sucht kein Netz: SIM-Karte und Vertrag beim "
                       "Anbieter prüfen, Modem neu starten");
            return;
        case 2:
            // Right after its PIN a SIM needs a moment for the network.
            list.Fault(point, answers.simBeforeUnlock.empty()
                                  ? "nicht eingebucht, sucht ein Netz: Antenne anschließen, "
                                    "Empfang am Standort prüfen"
                                  : "nicht eingebucht, sucht ein Netz: die SIM-Karte hat eben "
                                    "ihre PIN bekommen, in einer Minute erneut prüfen");
            return;
        case 3:
            list.Fault(point,
                       "Einbuchung abgelehnt: SIM-Karte gesperrt oder Vertrag beendet, beim "
                       "Anbieter nachfragen");
            return;
        default:
            list.Fault(point, answers.registrationValue.empty()
                                  ? "keine Antwort: Modem aus- und wieder einstecken"
                                  : "unbekannter Zustand " + answers.registrationValue +
                                        ": Modem neu starten und erneut prüfen");
    }
}

// No dBm value has two causes, told apart by the raw text: empty means no answer came, anything
// else that the modem could not measure a signal.
void CheckSignal(const ModemAnswers& answers, const std::string& point, Checklist& list) {
    if (!answers.signalDbm) {
        list.Fault(point, answers.signalValue.empty()
                              ? "keine Antwort: Modem aus- und wieder einstecken"
                              : "kein Signal messbar: Antenne anschließen, Standort prüfen");
        return;
    }
    const std::string text = std::to_string(*answers.signalDbm) + " dBm";
    // On the +CSQ scale, 2 dB a step from -113 dBm, the limit lies at 4: a reading of 4 is -105
    // dBm and gives a warning, while 5 is -103 dBm and passes. A weak signal is no fault, as
    // messages may still get through.
    if (*answers.signalDbm <= -105) {
        list.Warning(point, text + ", sehr schwach: Antenne oder Standort verbessern");
    } else {
        list.Ok(point, text);
    }
}

// An empty number alone does not say why: with raw text present the modem did answer but has no
// centre stored, without it the answer is missing.
void CheckCentre(const ModemAnswers& answers, const std::string& point, Checklist& list) {
    if (answers.centre.empty()) {
        list.Fault(point, answers.centreValue.empty()
                              ? "keine Antwort: Modem aus- und wieder einstecken"
                              : "keine SMS-Zentrale eingestellt: die Nummer des Anbieters "
                                "mit AT+CSCA eintragen oder die SIM-Karte in einem Telefon "
                                "prüfen");
    } else {
        list.Ok(point, answers.centre);
    }
}

// One modem: its device, then AT, SIM, network, signal and SMS centre.
void CheckOneModem(const std::string& path, const std::string& target, const std::string& modem,
                   const AlarmPlan& plan, const CheckOptions& options, Checklist& list) {
    const std::string portName = "COM-Port " + std::to_string(plan.comPort);
    const std::string name = modem.empty() ? portName : modem + ", " + portName;
    // Has to come before the path is used. It is reported under the port's number, since there is
    // no device to name.
    if (path.empty()) {
        list.Fault(name,
                   "keine gültige Portnummer (ab 1): 'ComPort' im Alarmplan setzen und "
                   "pagora-admin write-config ausführen");
        return;
    }
    // The resolved device is added only when it differs, so a stable link name is shown together
    // with the device it leads to at the moment.
    const std::string shown = target.empty() || target == path ? path : path + " (" + target + ")";
    const std::string point = (modem.empty() ? portName : modem) + " → " + shown;
    // Tried before ModemPort opens the device, because the system's error codes allow separate
    // advice for a missing, forbidden or busy device.
    if (const std::string problem = OpenProblem(path); !problem.empty()) {
        list.Fault(point, problem);
        return;
    }
    ModemPort port;
    try {
        port.OpenDevice(path, plan.comPort);
    } catch (const ModemError& error) {
        // The modem code's messages are in Windows-1252 and need converting for the UTF-8 output.
        list.Fault(point, Cp1252ToUtf8(error.GetMessageText()));
        return;
    }
    list.Ok(point, "vorhanden und geöffnet");

    const std::uint32_t timeout = ReplyTimeout(plan);
    // A SIM that takes the PIN of the settings is ready, as a run will find it: the PIN is
    // entered as pagosend enters it, never again after the SIM refused it.
    std::string problem;
    std::string unlockLine;
    SimUnlock unlock(options.simPinFile, options.directory);
    // Without a readable PIN, AskModem gets an empty function and no unlocking takes place. That
    // is not reported here: CheckSim does so, and only if the SIM really asks for a PIN.
    const bool pinReadable =
        !options.simPinFile.empty() && ReadSimPinFile(options.simPinFile, problem);
    const ModemAnswers answers = AskModem(
        port, timeout,
        pinReadable ? std::function<void()>([&] {
            // Each message replaces the one before, so CheckSim sees the last one. The captured
            // references require port, unlock and unlockLine to outlive the call to AskModem.
            unlock.Unlock(port, timeout, [&](const std::string& line) { unlockLine = line; });
        })
                    : std::function<void()>());
    const std::string answerPoint = Point(modem, "Antwort auf AT");
    // Ends the check of this modem, as the four points below would only repeat the same fault. A
    // refusal is kept apart from silence, because it shows that something at the port did reply.
    if (!answers.answered) {
        list.Fault(answerPoint,
                   answers.refused
                       ? "Fehlermeldung statt OK: ist 'com_device' der AT-Port des Modems?"
                       : "keine Antwort in " + std::to_string(timeout) +
                             " ms: Modem, USB-Kabel und Stromversorgung prüfen und ob "
                             "'com_device' den AT-Port des Modems nennt");
        return;
    }
    list.Ok(answerPoint, "OK");
    // These four points judge answers already collected and do not depend on each other, so a
    // locked SIM does not hide a missing centre or a weak signal.
    CheckSim(answers, Point(modem, "SIM-Karte (AT+CPIN?)"), options, unlockLine, list);
    CheckRegistration(answers, Point(modem, "Netz (AT+CREG?)"), list);
    CheckSignal(answers, Point(modem, "Signal (AT+CSQ)"), list);
    CheckCentre(answers, Point(modem, "SMS-Zentrale (AT+CSCA?)"), list);
}

}  // namespace

// Reads the plan itself and so does not depend on CheckFiles, but the device patterns must already
// have been set by CheckSettings.
void CheckModem(const CheckOptions& options, Checklist& list) {
    AlarmPlan plan;
    try {
        // A damaged plan ends here by its result and an unreadable one by the exception; both give
        // the same fault, as either way the port is unknown.
        if (ParsePlan(ReadWholeFile(PlanFilePath(options.directory)), plan) !=
            PlanLoadResult::Loaded) {
            list.Fault("Modem",
                       "ohne lesbaren Alarmplan ist der COM-Port unbekannt: die Konfiguration "
                       "mit pagora-admin write-config schreiben");
            return;
        }
    } catch (const AdminError&) {
        list.Fault("Modem",
                   "ohne lesbaren Alarmplan ist der COM-Port unbekannt: die Konfiguration mit "
                   "pagora-admin write-config schreiben");
        return;
    }
    const std::vector<std::string> paths = ComDevicePaths(plan.comPort);
    std::vector<std::string> targets;  // where each modem's path leads
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // With a single modem the name stays empty, and the lines further down then leave out the
        // prefix.
        const std::string modem = paths.size() > 1 ? "Modem " + std::to_string(i + 1) : "";
        std::error_code ignored;
        // With an error code given, canonical does not throw but returns an empty path, for
        // instance when the modem is unplugged. The path as configured then serves for the
        // comparison.
        const std::string target = std::filesystem::canonical(paths[i], ignored).string();
        // Added on every pass, also for a device that is skipped below, so positions here match
        // those in paths and give the right modem number.
        targets.push_back(target.empty() ? paths[i] : target);
        // The search leaves out the entry just added, so reaching end() - 1 means no earlier
        // match. If the first and third of three paths lead to the same device, the third pass
        // finds index 0 and the message names modem 1.
        const auto same = std::find(targets.begin(), targets.end() - 1, targets.back());
        // Empty paths would all look equal, so they are let through to CheckOneModem, which
        // reports the invalid port number instead.
        if (!paths[i].empty() && same != targets.end() - 1) {
            // The sender would find it busy, held by itself.
            list.Fault(modem + " → " + paths[i],
                       "dasselbe Gerät wie Modem " + std::to_string(same - targets.begin() + 1) +
                           ": jedes Modem gehört nur einmal in com_device");
            continue;
        }
        CheckOneModem(paths[i], target, modem, plan, options, list);
    }
}

}  // namespace pagora
