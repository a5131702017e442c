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
#include <vector>

#include "common/Cp1252.h"
#include "sender/dispatch/PlanLoader.h"
#include "sender/dispatch/SimUnlock.h"
#include "sender/transport/ModemError.h"
#include "sender/transport/ModemPort.h"
#include "tools/base/AdminError.h"
#include "tools/base/FileIo.h"
#include "tools/check/Checklist.h"
#include "tools/config/ConfigFiles.h"

namespace pagora {

namespace {

// The answer's first line that starts with prefix, without the prefix; empty when none.
std::string AnswerValue(const std::string& answer, const std::string& prefix) {
    // The colon in the prefix matters: an echoed "AT+CREG?" does not match "+CREG:", only the
    // reply does.
    const std::size_t at = answer.find(prefix);
    if (at == std::string::npos) return {};
    const std::size_t start = at + prefix.size();
    // Without a line end find_first_of gives npos, and the count is still large enough for substr
    // to take the rest. "+CSQ: 17,99" gives "17,99" once the leading blank is gone.
    std::string value = answer.substr(start, answer.find_first_of("\r\n", start) - start);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
}

// Tells a modem that refuses a command from one that stays silent; the text may stand anywhere in
// the reply.
bool Answered(const std::string& answer) {
    return answer.find("OK") != std::string::npos || answer.find("ERROR") != std::string::npos;
}

// Why the device cannot be opened, as the sender would open it; empty when it opens.
std::string OpenProblem(const std::string& path) {
    // O_NONBLOCK keeps open from waiting for a carrier on a serial line, and O_NOCTTY keeps the
    // modem from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENXIO || error == ENODEV) return "fehlt";
        if (error == EACCES || error == EPERM) {
            return "keine Berechtigung (ist der Benutzer in der Gruppe der Schnittstelle, "
                   "meist dialout?)";
        }
        if (error == EBUSY) return "belegt: ein anderes Programm hat sie geöffnet";
        return std::string("kann nicht geöffnet werden: ") + std::strerror(error);
    }
    // LOCK_NB makes a lock held by another program show up at once as EWOULDBLOCK instead of
    // blocking the check. The close below drops the lock again, so this probe does not stand in
    // the way of the real opening.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Saved before close can change errno; it has a meaning only when the lock failed.
    const int error = errno;
    ::close(fd);
    if (!locked) {
        if (error == EWOULDBLOCK) {
            return "belegt: ein anderes Programm (etwa ein laufender pagosend) hält sie";
        }
        return std::string("kann nicht gesperrt werden: ") + std::strerror(error);
    }
    return {};
}

// Clamps to 1000 to 10000 ms: 500 becomes 1000 and 60000 becomes 10000. A negative value also ends
// at 1000, so the cast to unsigned never sees one.
std::uint32_t ReplyTimeout(const AlarmPlan& plan) {
    // The plan's time-out, within reason: a check should neither miss a slow phone nor hang.
    if (plan.TimeoutMs < 1000) return 1000;
    if (plan.TimeoutMs > 10000) return 10000;
    return static_cast<std::uint32_t>(plan.TimeoutMs);
}

// With several modems every line says which one it is about.
std::string Point(const std::string& modem, const char* point) {
    return modem.empty() ? point : modem + ": " + point;
}

// Reports exactly one line for the SIM. Every state but WantsPin is settled inside the switch; a
// wanted PIN goes on to the question whether the sender could supply it.
void CheckSim(const std::string& answer, const std::string& point, const CheckOptions& options,
              Checklist& list) {
    switch (ParseSimState(answer)) {
        case SimState::Ready:
            list.Ok(point, "bereit");
            return;
        case SimState::WantsPuk:
            list.Fault(point,
                       "gesperrt, verlangt die PUK: in einem Telefon mit der PUK "
                       "entsperren");
            return;
        case SimState::NoAnswer:
            list.Fault(point, "keine Antwort");
            return;
        case SimState::Other:
            list.Fault(point, "unerwartete Antwort '" + AnswerValue(answer, "+CPIN:") +
                                  "' (steckt eine SIM-Karte?)");
            return;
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
    // Only whether the file yields a PIN counts here; the PIN itself is dropped, and problem holds
    // the reason for a failure.
    if (!ReadSimPinFile(options.simPinFile, problem)) {
        list.Fault(point, "verlangt die PIN; " + problem);
        return;
    }
    // A warning and not an OK, because the SIM is still locked while the later points of this
    // check run.
    list.Warning(point, "verlangt die PIN; pagosend gibt sie aus " + options.simPinFile +
                            " ein (die Prüfung selbst gibt keine PIN ein)");
}

// The state is the number after the first comma: "+CREG: 0,5" gives 5, registered while roaming. A
// reply without a comma becomes -1 and falls to the default branch, which tells an empty value
// from an unknown state.
void CheckRegistration(const std::string& answer, const std::string& point, Checklist& list) {
    const std::string value = AnswerValue(answer, "+CREG:");
    const std::size_t comma = value.find(',');
    const int stat = comma == std::string::npos ? -1 : std::atoi(value.c_str() + comma + 1);
    switch (stat) {
        case 1:
            list.Ok(point, "im Heimatnetz eingebucht");
            return;
        case 5:
            list.Ok(point, "eingebucht (Roaming)");
            return;
        case 0:
            list.Fault(point, "nicht eingebucht und sucht kein Netz");
            return;
        case 2:
            list.Fault(point, "nicht eingebucht, sucht ein Netz");
            return;
        case 3:
            list.Fault(point, "Einbuchung abgelehnt");
            return;
        default:
            list.Fault(point, value.empty() ? "keine Antwort" : "unbekannter Zustand " + value);
    }
}

// atoi stops at the comma, so "17,99" is read as 17, which SignalDbm turns into -79 dBm. A value
// of 99 has no dBm figure and is reported as not measurable.
void CheckSignal(const std::string& answer, const std::string& point, Checklist& list) {
    const std::string value = AnswerValue(answer, "+CSQ:");
    const std::optional<int> dbm =
        value.empty() ? std::nullopt : SignalDbm(std::atoi(value.c_str()));
    if (!dbm) {
        list.Fault(point, value.empty() ? "keine Antwort" : "kein Signal messbar");
        return;
    }
    const std::string text = std::to_string(*dbm) + " dBm";
    // The limit is inclusive: a reading of 4 gives -105 dBm and a warning, 5 gives -103 dBm and
    // passes.
    if (*dbm <= -105) {
        list.Warning(point, text + ", sehr schwach: Antenne oder Standort verbessern");
    } else {
        list.Ok(point, text);
    }
}

// Takes the text between the first pair of quotes, so a value of "123",145 gives 123. Empty quotes
// count as no centre set, while a missing +CSCA: line counts as no answer.
void CheckCentre(const std::string& answer, const std::string& point, Checklist& list) {
    std::string value = AnswerValue(answer, "+CSCA:");
    const std::size_t open = value.find('"');
    const std::size_t close = value.find('"', open + 1);
    const std::string number = open != std::string::npos && close != std::string::npos
                                   ? value.substr(open + 1, close - open - 1)
                                   : std::string();
    if (number.empty()) {
        list.Fault(point, value.empty() ? "keine Antwort" : "keine SMS-Zentrale eingestellt");
    } else {
        list.Ok(point, number);
    }
}

// One modem: its device, then AT, SIM, network, signal and SMS centre.
void CheckOneModem(const std::string& path, const std::string& target, const std::string& modem,
                   const AlarmPlan& plan, const CheckOptions& options, Checklist& list) {
    const std::string portName = "COM-Port " + std::to_string(plan.ComPort);
    const std::string name = modem.empty() ? portName : modem + ", " + portName;
    // An empty path stands for a port number without a device, so there is nothing to open.
    if (path.empty()) {
        list.Fault(name, "keine gültige Portnummer (ab 1)");
        return;
    }
    // The resolved target is added only when the path is a link, so that the operator sees which
    // device is really meant.
    const std::string shown = target.empty() || target == path ? path : path + " (" + target + ")";
    const std::string point = (modem.empty() ? portName : modem) + " → " + shown;
    // Runs before ModemPort so that the usual causes (missing, no permission, busy) get their own
    // advice. Its descriptor is closed again by the time the port is opened.
    if (const std::string problem = OpenProblem(path); !problem.empty()) {
        list.Fault(point, problem);
        return;
    }
    ModemPort port;
    try {
        port.OpenDevice(path, plan.ComPort);
    } catch (const ModemError& error) {
        // The message arrives as Windows-1252, while the checklist's texts are UTF-8.
        list.Fault(point, Cp1252ToUtf8(error.GetMessageText()));
        return;
    }
    list.Ok(point, "vorhanden und geöffnet");

    const std::uint32_t timeout = ReplyTimeout(plan);
    const std::string hello = port.Exchange("AT\r", timeout);
    const std::string answerPoint = Point(modem, "Antwort auf AT");
    // Without an OK to the plain AT the check stops here, as each of the four queries below could
    // otherwise wait for its full time-out.
    if (hello.find("OK") == std::string::npos) {
        list.Fault(answerPoint, Answered(hello)
                                    ? "Fehlermeldung statt OK"
                                    : "keine Antwort in " + std::to_string(timeout) + " ms");
        return;
    }
    list.Ok(answerPoint, "OK");
    // These four queries do not depend on each other's outcome: a fault at the SIM still lets
    // network, signal and centre be reported.
    CheckSim(port.Exchange("AT+CPIN?\r", timeout), Point(modem, "SIM-Karte (AT+CPIN?)"), options,
             list);
    CheckRegistration(port.Exchange("AT+CREG?\r", timeout), Point(modem, "Netz (AT+CREG?)"), list);
    CheckSignal(port.Exchange("AT+CSQ\r", timeout), Point(modem, "Signal (AT+CSQ)"), list);
    CheckCentre(port.Exchange("AT+CSCA?\r", timeout), Point(modem, "SMS-Zentrale (AT+CSCA?)"),
                list);
}

}  // namespace

// Maps 0 to 31 linearly onto -113 to -51 dBm in steps of 2; anything outside, such as 99 for an
// unknown level, has no value.
std::optional<int> SignalDbm(int rssi) {
    if (rssi < 0 || rssi > 31) return std::nullopt;
    return -113 + 2 * rssi;
}

// The plan comes first because it holds the port number and the time-out. Each device path is then
// checked in turn, and a fault at one modem does not keep the next from being checked.
void CheckModem(const CheckOptions& options, Checklist& list) {
    AlarmPlan plan;
    try {
        // An unreadable file throws and an unparsable one returns another result; both end in the
        // same fault, since neither yields a port number.
        if (ParsePlan(ReadWholeFile(PlanFilePath(options.directory)), plan) !=
            PlanLoadResult::Loaded) {
            list.Fault("Modem", "ohne lesbaren Alarmplan ist der COM-Port unbekannt");
            return;
        }
    } catch (const AdminError&) {
        list.Fault("Modem", "ohne lesbaren Alarmplan ist der COM-Port unbekannt");
        return;
    }
    const std::vector<std::string> paths = ComDevicePaths(plan.ComPort);
    std::vector<std::string> targets;  // where each modem's path leads
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Stays empty with a single modem, which makes Point and CheckOneModem leave out the
        // prefix.
        const std::string modem = paths.size() > 1 ? "Modem " + std::to_string(i + 1) : "";
        std::error_code ignored;
        // With an error_code, canonical returns an empty path for a missing device instead of
        // throwing; CheckOneModem then reports it as missing.
        const std::string target = std::filesystem::canonical(paths[i], ignored).string();
        // One entry is added per path, duplicates included, so an index in targets plus one is the
        // modem's number.
        targets.push_back(target.empty() ? paths[i] : target);
        // Searches only the entries before the one just added; the end of that range means the
        // device is new. Comparing resolved targets also catches two different links to one
        // device.
        const auto same = std::find(targets.begin(), targets.end() - 1, targets.back());
        // Empty paths would all look alike, so they are passed on and each gets its own fault
        // about the port number.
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
