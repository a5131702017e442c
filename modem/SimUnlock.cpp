/*
 * Enters the SIM's PIN while making sure that a version of the PIN file that was refused or not
 * confirmed is not sent again, since a SIM locks itself after a few wrong tries. Enter asks for
 * the SIM's state, reads the PIN, looks the file's version up in the process-wide record and in
 * two marker files, and has RecordTry note the try before the PIN goes out. Only a SIM that then
 * reports ready clears the markers. Unlock runs Enter at most once per object; outcome and problem
 * sentences stay in the object's members.
 */
#include "modem/SimUnlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "common/Cp1252.h"
#include "common/FileText.h"
#include "common/PrivateFile.h"
#include "common/SecretFile.h"
#include "modem/ModemPort.h"

namespace pagora {

namespace {

// Entering a PIN can take a SIM a few seconds; a short reply time-out must not cut it off.
constexpr std::uint32_t kMinimumPinAnswerMs = 10000;
constexpr std::size_t kPinFileLimit = 64;
constexpr const char* kFewTriesLeft =
    " Vorsicht: die SIM-Karte hat nur noch wenige Versuche, danach verlangt sie die PUK.";

// Identifies one version of the PIN file: a changed file earns one more try.
std::string FileIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    std::ostringstream identity;
    identity << info.st_dev << ' ' << info.st_ino << ' ' << info.st_size << ' '
             << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec;
    return identity.str();
}

// The versions this process has tried, by PIN file and identity: every asking of every modem
// (the watch's looks, a run's modems) consults the same record.
struct TriedVersions {
    std::mutex mutex;
    // True means the SIM was ready afterwards; such a version may be entered again.
    std::map<std::string, bool> taken;  // false: tried and not taken
};

TriedVersions& Tried() {
    // Built at first use and shared by all SimUnlock objects; hold its mutex while touching the
    // map.
    static TriedVersions tried;
    return tried;
}

// The path is part of the key, so each PIN file has its own tries.
std::string VersionKey(const std::string& pinFile, const std::string& identity) {
    return pinFile + '\n' + identity;
}

// The data directory is the group's: a link, a FIFO or a directory planted at the marker's name
// is neither followed nor waited for, so the sender never truncates a file of the monitor's user
// elsewhere and never hangs on the open.
bool WriteMarker(const std::string& path, const std::string& identity) {
    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody reads it; one that has
    // a reader is turned away by the S_ISREG check.
    const int fd = OpenPrivateFile(path, O_WRONLY | O_TRUNC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool written = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // errno must say something useful here, because RecordTry puts it into its sentence.
    if (!written) errno = EINVAL;
    // Synced because the marker has to be on disk before the PIN is sent: a crash right after
    // sending must not make the try forgotten.
    written = written && WriteFully(fd, identity + "\n") && ::fdatasync(fd) == 0;
    // Kept across close for the caller's message.
    const int error = errno;
    ::close(fd);
    errno = error;
    return written;
}

std::string ReadMarker(const std::string& path) {
    // A FIFO planted under the marker's name must not hold the watch or the run.
    std::string text;
    int error = 0;
    // A missing or unreadable marker reads as empty. Enter has turned away an empty identity
    // before it compares, so that never counts as a match.
    if (ReadDataFile(path, text, error) != FileRead::Ok) return {};
    return text.substr(0, text.find('\n'));
}

// The spare marker's directory, the user's own (0700): nobody else can plant anything there.
bool MakeOwnDirectory(const std::string& path) {
    // Makes each level in turn, "/a", "/a/b", "/a/b/c"; the search starts at 1 to pass over the
    // root. Levels that exist are fine, and the last round, with no slash left, takes the whole
    // path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

}  // namespace

// Only absolute values count, since a relative one would mean another place for each working
// directory. Empty when neither variable gives one.
std::string SpareSimMarkerDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/pagora";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/pagora";
    return {};
}

std::optional<std::string> ReadSimPinFile(const std::string& path, std::string& problem) {
    std::optional<std::string> bytes =
        ReadSecretBytes(path, "Die PIN-Datei", kPinFileLimit, problem);
    if (!bytes) return std::nullopt;
    const std::string& buffer = *bytes;
    const std::size_t count = buffer.size();
    std::string pin;
    // Blanks may stand around the digits but not between them: "1234\n" gives "1234", while in "12
    // 34" the 3 follows a blank with pin already begun, and the file is refused. A filled pin also
    // means that i is at least 1, so buffer[i - 1] exists.
    bool valid = count <= kPinFileLimit;
    for (std::size_t i = 0; valid && i < count; ++i) {
        const char c = buffer[i];
        if (c >= '0' && c <= '9') {
            // Digits after a blank would be a second word: not a PIN.
            valid = pin.empty() || std::strchr(" \t\r\n", buffer[i - 1]) == nullptr;
            pin += c;
        } else if (std::strchr(" \t\r\n", c) == nullptr) {
            valid = false;
        }
    }
    // Wiped before either exit; buffer refers to these same bytes, so nothing may read it from
    // here on.
    std::fill(bytes->begin(), bytes->end(), '\0');
    if (!valid || pin.size() < 4 || pin.size() > 8) {
        problem = "Die PIN-Datei " + path + " enthält keine PIN aus 4 bis 8 Ziffern.";
        return std::nullopt;
    }
    return pin;
}

SimState ParseSimState(const std::string& answer) {
    const std::size_t at = answer.find("+CPIN:");
    // An error line still shows a modem that talks, which is kept apart from silence.
    if (at == std::string::npos) {
        return answer.find("ERROR") != std::string::npos ? SimState::Other : SimState::NoAnswer;
    }
    // The 6 is the length of "+CPIN:". In "\r\n+CPIN: SIM PIN\r\n" the prefix is at 2 and the line
    // end at 16, which leaves 8 characters, " SIM PIN". Without a line end the count is huge and
    // substr takes the rest.
    std::string state = answer.substr(at + 6, answer.find_first_of("\r\n", at) - at - 6);
    while (!state.empty() && state.front() == ' ') state.erase(0, 1);
    if (state.rfind("READY", 0) == 0) return SimState::Ready;
    // "SIM PIN2" begins the same way but asks for another code, so it must not be answered with
    // this PIN.
    if (state.rfind("SIM PIN", 0) == 0 && state.rfind("SIM PIN2", 0) != 0) {
        return SimState::WantsPin;
    }
    // Likewise "SIM PUK2" is not the PUK of a locked SIM.
    if (state.rfind("SIM PUK", 0) == 0 && state.rfind("SIM PUK2", 0) != 0) {
        return SimState::WantsPuk;
    }
    return SimState::Other;
}

std::string SimUnlock::MarkerPath() const {
    return mStateDirectory + "/" + kSimPinRejectedFileName;
}

// The flag is set before Enter, so later calls do nothing whatever came of the first. Calling
// Enter directly is not held back by it.
void SimUnlock::Unlock(ModemPort& port, std::uint32_t timeoutMs,
                       const std::function<void(const std::string&)>& log) {
    if (mDone || !Enabled()) return;
    mDone = true;
    Enter(port, timeoutMs, log);
}

// Stores the sentence and returns the outcome in one step, so that callers can leave with it.
PinOutcome SimUnlock::Withhold(const std::string& problem) {
    mProblem = problem;
    return mOutcome = PinOutcome::Withheld;
}

// Before the PIN goes out: in the marker beside the programs, else in the spare one, and then
// in memory. False, and nothing recorded, when neither marker could be written.
bool SimUnlock::RecordTry(const std::string& identity) {
    const auto remember = [&] {
        TriedVersions& tried = Tried();
        std::lock_guard lock(tried.mutex);
        // Starts as not taken; Enter turns it to true only once the SIM is ready.
        tried.taken[VersionKey(mPinFile, identity)] = false;
        return true;
    };
    if (WriteMarker(MarkerPath(), identity)) return remember();
    // Read at once, before the attempt at the spare marker overwrites errno.
    const std::string reason = ErrnoReason(errno);
    const std::string spare =
        mSpareDirectory.empty() ? std::string() : mSpareDirectory + "/" + kSimPinRejectedFileName;
    if (!spare.empty() && MakeOwnDirectory(mSpareDirectory) && WriteMarker(spare, identity)) {
        remember();
        // The try is recorded, so the PIN may go out, but the sentence is kept: Enter logs it if
        // the PIN fails and drops it if the SIM accepts.
        mMarkerProblem = "Der Vermerk " + MarkerPath() + " kann nicht geschrieben werden (" +
                         reason + "); die PIN wird nicht erneut eingegeben, bis die PIN-Datei " +
                         mPinFile + " geändert wird (vermerkt in " + spare +
                         "). Bitte Platz und Schreibrechte im Datenverzeichnis prüfen.";
        return true;
    }
    // Nothing holds the try now, and Enter answers the false by keeping the PIN back.
    mMarkerProblem = "Der Vermerk " + MarkerPath() + " kann nicht geschrieben werden (" + reason +
                     "); ohne ihn wird die PIN nicht eingegeben, und sie wird nicht erneut "
                     "eingegeben, bis der Vermerk geschrieben werden kann oder die PIN-Datei " +
                     mPinFile +
                     " geändert wird: jede Eingabe ohne Vermerk könnte die SIM-Karte "
                     "sperren. Bitte Platz und Schreibrechte im Datenverzeichnis prüfen.";
    return false;
}

PinOutcome SimUnlock::Enter(ModemPort& port, std::uint32_t timeoutMs,
                            const std::function<void(const std::string&)>& log) {
    // Results of an earlier call are cleared first, so the members describe this call alone.
    mOutcome = PinOutcome::NotWanted;
    mProblem.clear();
    mMarkerProblem.clear();
    if (!Enabled()) return mOutcome;
    const auto fault = [&log](const std::string& sentence) {
        log(Cp1252OrAsIs("Fehler: " + sentence));
    };
    // Logs the sentence and keeps it as the problem, for the exits that send no PIN.
    const auto withhold = [&](const std::string& sentence) {
        fault(sentence);
        return Withhold(sentence);
    };
    const SimState state = ParseSimState(port.Exchange("AT+CPIN?\r", timeoutMs));
    if (state == SimState::WantsPuk) {
        return withhold(
            "Die SIM-Karte ist gesperrt und verlangt die PUK; es wird keine PIN "
            "eingegeben: die SIM-Karte in einem Telefon mit der PUK entsperren.");
    }
    // A SIM that is ready, gives no answer or reports something else needs no PIN from here, and
    // none of this is logged as a fault.
    if (state != SimState::WantsPin) return mOutcome;

    const std::string identity = FileIdentity(mPinFile);
    std::string problem;
    std::optional<std::string> pin = ReadSimPinFile(mPinFile, problem);
    // An empty identity has to stop here: it would equal what ReadMarker returns for a marker that
    // does not exist.
    if (!pin || identity.empty()) {
        return withhold("Die SIM-Karte verlangt die PIN. " + problem);
    }
    const std::string key = VersionKey(mPinFile, identity);
    bool triedBefore = false;
    {
        TriedVersions& tried = Tried();
        std::lock_guard lock(tried.mutex);
        const auto found = tried.taken.find(key);
        // Only a version on record as not taken blocks; an accepted one may be sent again. The
        // lock covers the lookup alone and is not held while the modem is asked.
        triedBefore = found != tried.taken.end() && !found->second;
    }
    const std::string spare =
        mSpareDirectory.empty() ? std::string() : mSpareDirectory + "/" + kSimPinRejectedFileName;
    // The markers carry the record over a restart and to other processes. Either one is enough,
    // because RecordTry writes the spare only when the first cannot be written.
    triedBefore = triedBefore || ReadMarker(MarkerPath()) == identity ||
                  (!spare.empty() && ReadMarker(spare) == identity);
    // The order matters: a version tried before is not recorded anew, and an untried one goes on
    // only if RecordTry succeeded. Past this point the try counts as used, whatever the SIM
    // answers.
    if (triedBefore || !RecordTry(identity)) {
        std::fill(pin->begin(), pin->end(), '\0');
        // Not tried before means that RecordTry failed, so its sentence about the marker is logged
        // and the PIN stays unsent.
        if (!triedBefore) {
            fault(mMarkerProblem);
            return Withhold(
                "Die SIM-Karte verlangt die PIN; sie wird nicht eingegeben, weil der "
                "Vermerk " +
                MarkerPath() + " nicht geschrieben werden kann.");
        }
        withhold("Die SIM-Karte verlangt die PIN, aber die PIN aus " + mPinFile +
                 " wurde schon abgelehnt oder nicht bestätigt; sie wird erst nach einer "
                 "Änderung dieser Datei wieder eingegeben: die richtige PIN eintragen." +
                 kFewTriesLeft);
        // withhold has just set Withheld; the more exact outcome replaces it while the problem
        // sentence stays.
        return mOutcome = PinOutcome::TriedBefore;
    }

    std::string command = "AT+CPIN=\"" + *pin + "\"\r";
    // A timeoutMs of 3000 becomes 10000 here, while 15000 stays as it is.
    const std::string answer =
        port.Exchange(command, timeoutMs > kMinimumPinAnswerMs ? timeoutMs : kMinimumPinAnswerMs);
    // Both copies of the PIN held here are wiped as soon as the exchange is over, before the
    // answer is judged.
    std::fill(command.begin(), command.end(), '\0');
    std::fill(pin->begin(), pin->end(), '\0');
    // Matches a plain ERROR as well as "+CME ERROR: ...". The markers stay in place, which keeps
    // this version from being sent again.
    if (answer.find("ERROR") != std::string::npos) {
        mOutcome = PinOutcome::Refused;
        mProblem = "Die SIM-Karte hat die PIN abgelehnt (aus " + mPinFile +
                   "); sie wird erst nach einer Änderung dieser Datei wieder "
                   "eingegeben: die richtige PIN eintragen (Rechte 0600 oder 0640)." +
                   kFewTriesLeft;
    } else if (ParseSimState(port.Exchange("AT+CPIN?\r", timeoutMs)) == SimState::Ready) {
        {
            TriedVersions& tried = Tried();
            std::lock_guard lock(tried.mutex);
            // Reached only when a second AT+CPIN? says READY; an OK to the PIN alone does not
            // count. Together with removing both markers this lets the same file be used again the
            // next time the SIM asks.
            tried.taken[key] = true;
        }
        std::remove(MarkerPath().c_str());
        if (!spare.empty()) std::remove(spare.c_str());
        mMarkerProblem.clear();
        log("SIM-PIN eingegeben, SIM-Karte bereit");
        return mOutcome = PinOutcome::Accepted;
    } else {
        // Neither an error nor a ready SIM, silence included: the try may have counted at the SIM,
        // so the record and the marker stay as after a refusal.
        mOutcome = PinOutcome::Unconfirmed;
        mProblem = "Die SIM-Karte hat die PIN aus " + mPinFile +
                   " nicht bestätigt; sie wird erst nach einer Änderung dieser Datei wieder "
                   "eingegeben: die SIM-Karte mit pagora-admin check prüfen und die PIN-Datei "
                   "neu schreiben." +
                   kFewTriesLeft;
    }
    fault(mProblem);
    // Set here only when the spare marker had to stand in for the first one.
    if (!mMarkerProblem.empty()) fault(mMarkerProblem);
    return mOutcome;
}

}  // namespace pagora
