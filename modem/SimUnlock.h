#pragma once
// A SIM that asks for its PIN: the PIN comes from a file that only its owner (and the
// installation's group) may read and is entered at most once per version of that file, whatever
// becomes of the try (refused, no answer, cut short): three wrong PINs lock a SIM. The try is
// recorded before the PIN goes out, in this process's memory and in a marker beside the programs
// (or, where that cannot be written, in the user's own state directory), so neither the modem
// watch's next look nor the next run enters it again. Only a PIN the SIM took may be entered
// again (a modem that restarted). No PIN is entered while the SIM asks for its PUK. The PIN
// itself is never logged or shown.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pagora {

class ModemPort;

// Remembers, beside the programs, which PIN file's version was tried and not taken.
inline constexpr const char* kSimPinRejectedFileName = "PagoraSimPinRejected";

// The PIN of the file at path: 4 to 8 digits, blanks and line ends around it ignored. The file
// must be a regular file that neither others nor the group may write and others may not read
// (0600, 0640 or stricter). On failure returns nothing and sets problem to a German sentence
// (UTF-8) that names the path and never holds the file's content.
std::optional<std::string> ReadSimPinFile(const std::string& path, std::string& problem);

enum class SimState { Ready, WantsPin, WantsPuk, Other, NoAnswer };

// The state in an answer to "AT+CPIN?".
SimState ParseSimState(const std::string& answer);

// What became of the SIM's PIN at one asking.
enum class PinOutcome {
    NotWanted,    // no PIN file set, or the SIM did not ask for its PIN
    Accepted,     // entered and taken: the SIM is ready
    Refused,      // entered and refused
    Unconfirmed,  // entered, but the SIM never said whether it took it
    TriedBefore,  // wanted, but this version was refused or left unconfirmed before
    Withheld,     // wanted but not entered (PUK, a bad PIN file, no marker)
};

// The second place for the marker, the user's own: $XDG_STATE_HOME/pagora, else
// ~/.local/state/pagora; empty without a home.
std::string SpareSimMarkerDirectory();

// Asks the SIM on an open port for its state and enters the PIN from pinFile when it wants one
// and this version of the file was never tried without success. log receives Windows-1252 lines
// for the run log. stateDirectory holds the marker; spareDirectory takes it when stateDirectory
// cannot (empty: none).
class SimUnlock {
public:
    SimUnlock(std::string pinFile, std::string stateDirectory,
              std::string spareDirectory = SpareSimMarkerDirectory())
        : mPinFile(std::move(pinFile)),
          mStateDirectory(std::move(stateDirectory)),
          mSpareDirectory(std::move(spareDirectory)) {}

    bool Enabled() const { return !mPinFile.empty(); }
    // Once per run, before the first probe.
    bool Done() const { return mDone; }
    void Unlock(ModemPort& port, std::uint32_t timeoutMs,
                const std::function<void(const std::string&)>& log);
    // At every asking (the modem watch's looks); the record above keeps it to one try per
    // version of the PIN file all the same.
    PinOutcome Enter(ModemPort& port, std::uint32_t timeoutMs,
                     const std::function<void(const std::string&)>& log);

    // Of the last asking: what became of the PIN, and, unless it was taken or not wanted, the
    // operator's sentence (UTF-8) that names the PIN file and the fix.
    PinOutcome Outcome() const { return mOutcome; }
    const std::string& Problem() const { return mProblem; }
    // The marker beside the programs could not be written where it mattered (UTF-8); empty
    // otherwise.
    const std::string& MarkerProblem() const { return mMarkerProblem; }
    std::string MarkerPath() const;

private:
    PinOutcome Withhold(const std::string& problem);
    bool RecordTry(const std::string& identity);

    std::string mPinFile;
    std::string mStateDirectory;
    std::string mSpareDirectory;
    bool mDone = false;
    PinOutcome mOutcome = PinOutcome::NotWanted;
    std::string mProblem;
    std::string mMarkerProblem;
};

}  // namespace pagora
