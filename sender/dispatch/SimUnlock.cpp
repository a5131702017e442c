/*
 * Asks the SIM for its state over the port's AT exchange and, only when it wants its PIN, enters
 * the one from the PIN file. Unlock drives the rest: it compares the file's stat identity with the
 * marker, reads and checks the digits, sends them and asks for the state again. An ERROR answer
 * stores the identity in the marker, which blocks the same file in later runs; READY after the
 * entry removes the marker. The comparison therefore has to come before the PIN is sent.
 */
#include "sender/dispatch/SimUnlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/Cp1252.h"
#include "common/FileText.h"
#include "common/PrivateFile.h"
#include "common/SecretFile.h"
#include "sender/transport/ModemPort.h"

namespace pagora {

namespace {

// Entering a PIN can take a SIM a few seconds; a short reply time-out must not cut it off.
constexpr std::uint32_t kMinimumPinAnswerMs = 10000;
constexpr std::size_t kPinFileLimit = 64;

// Identifies one version of the PIN file: a changed file earns one more try.
std::string FileIdentity(const std::string& path) {
    struct stat info {};
    // An empty identity means stat failed; Unlock does not compare it with the marker.
    if (::stat(path.c_str(), &info) != 0) return {};
    std::ostringstream identity;
    // Size and modification time show an edit in place, device and inode a file that was replaced.
    identity << info.st_dev << ' ' << info.st_ino << ' ' << info.st_size << ' '
             << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec;
    return identity.str();
}

// The data directory is the group's: a link planted at the marker's name is not followed, so
// the sender never truncates a file of the monitor's user elsewhere.
bool WriteMarker(const std::string& path, const std::string& identity) {
    const int fd = OpenPrivateFile(path, O_WRONLY | O_TRUNC);
    if (fd < 0) return false;
    const bool written = WriteFully(fd, identity + "\n");
    // close may overwrite errno, and Unlock logs the value left here as the reason.
    const int error = errno;
    ::close(fd);
    errno = error;
    return written;
}

std::string ReadMarker(const std::string& path) {
    // A FIFO planted under the marker's name must not hold the watch or the run.
    std::string text;
    int error = 0;
    // A missing or unreadable marker gives an empty text, which blocks no PIN file.
    if (ReadDataFile(path, text, error) != FileRead::Ok) return {};
    return text.substr(0, text.find('\n'));
}

}  // namespace

std::optional<std::string> ReadSimPinFile(const std::string& path, std::string& problem) {
    std::optional<std::string> bytes =
        ReadSecretBytes(path, "Die PIN-Datei", kPinFileLimit, problem);
    if (!bytes) return std::nullopt;
    const std::string& buffer = *bytes;
    const std::size_t count = buffer.size();
    std::string pin;
    bool valid = count <= kPinFileLimit;
    // A non-empty pin means i is at least 1, so buffer[i - 1] exists. "12 34" fails at the 3,
    // which follows a blank with digits already taken; " 1234\n" passes.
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
    // Wipes the raw bytes ahead of both returns; buffer refers to the same string.
    std::fill(bytes->begin(), bytes->end(), '\0');
    if (!valid || pin.size() < 4 || pin.size() > 8) {
        problem = "Die PIN-Datei " + path + " enthält keine PIN aus 4 bis 8 Ziffern.";
        return std::nullopt;
    }
    return pin;
}

SimState ParseSimState(const std::string& answer) {
    // The colon keeps an echoed "AT+CPIN?" from matching.
    const std::size_t at = answer.find("+CPIN:");
    if (at == std::string::npos) {
        return answer.find("ERROR") != std::string::npos ? SimState::Other : SimState::NoAnswer;
    }
    // Takes the rest of the line after the six characters of "+CPIN:". For "+CPIN: SIM PIN\r\n"
    // the line end is at 14, so 8 characters remain: " SIM PIN". Without a line end, substr stops
    // at the end of the answer.
    std::string state = answer.substr(at + 6, answer.find_first_of("\r\n", at) - at - 6);
    while (!state.empty() && state.front() == ' ') state.erase(0, 1);
    if (state.rfind("READY", 0) == 0) return SimState::Ready;
    // These are prefix tests, so "SIM PIN2" would match "SIM PIN" too; it asks for a different
    // code.
    if (state.rfind("SIM PIN", 0) == 0 && state.rfind("SIM PIN2", 0) != 0) {
        return SimState::WantsPin;
    }
    if (state.rfind("SIM PUK", 0) == 0 && state.rfind("SIM PUK2", 0) != 0) {
        return SimState::WantsPuk;
    }
    return SimState::Other;
}

void SimUnlock::Unlock(ModemPort& port, std::uint32_t timeoutMs,
                       const std::function<void(const std::string&)>& log) {
    if (mDone || !Enabled()) return;
    // Set before the first exchange, so no outcome below leads to a second attempt with this
    // object.
    mDone = true;
    const SimState state = ParseSimState(port.Exchange("AT+CPIN?\r", timeoutMs));
    if (state == SimState::WantsPuk) {
        log("Fehler: Die SIM-Karte ist gesperrt und verlangt die PUK; es wird keine PIN "
            "eingegeben");
        return;
    }
    if (state != SimState::WantsPin) return;

    const std::string markerPath = mStateDirectory + "/" + kSimPinRejectedFileName;
    // Taken before the file is read: if the file changes in between, a rejection is noted against
    // the older version and the newer one still gets its try.
    const std::string identity = FileIdentity(mPinFile);
    if (!identity.empty() && ReadMarker(markerPath) == identity) {
        log("Fehler: Die SIM-Karte verlangt die PIN, aber die PIN dieser PIN-Datei wurde schon "
            "abgelehnt; sie wird erst nach einer \xC4nderung der Datei wieder eingegeben");
        return;
    }
    std::string problem;
    std::optional<std::string> pin = ReadSimPinFile(mPinFile, problem);
    if (!pin) {
        log("Fehler: Die SIM-Karte verlangt die PIN. " + Cp1252OrAsIs(problem));
        return;
    }
    std::string command = "AT+CPIN=\"" + *pin + "\"\r";
    const std::string answer =
        port.Exchange(command, timeoutMs > kMinimumPinAnswerMs ? timeoutMs : kMinimumPinAnswerMs);
    std::fill(command.begin(), command.end(), '\0');
    std::fill(pin->begin(), pin->end(), '\0');
    if (answer.find("ERROR") != std::string::npos) {
        // Kept across runs: every further try would bring the SIM closer to its PUK.
        const bool kept = WriteMarker(markerPath, identity);
        // Saved before the first log call, which may change errno.
        const int error = errno;
        log("Fehler: Die SIM-Karte hat die PIN abgelehnt; sie wird erst nach einer \xC4nderung "
            "der PIN-Datei wieder eingegeben");
        if (!kept) {
            log(Cp1252OrAsIs("Fehler: Der Vermerk " + markerPath +
                             " kann nicht geschrieben werden (" + ErrnoReason(error) +
                             "); der nächste Lauf gibt die PIN erneut ein. Bitte die PIN-Datei "
                             "sofort berichtigen, sonst sperrt sich die SIM-Karte."));
        }
        return;
    }
    // An answer without ERROR is not yet success: only a fresh READY clears the marker.
    if (ParseSimState(port.Exchange("AT+CPIN?\r", timeoutMs)) == SimState::Ready) {
        std::remove(markerPath.c_str());
        log("SIM-PIN eingegeben, SIM-Karte bereit");
        return;
    }
    log("Fehler: Die SIM-Karte hat die PIN-Eingabe nicht best\xE4tigt");
}

}  // namespace pagora
