#pragma once
// A SIM that asks for its PIN: the PIN comes from a file that only its owner (and the
// installation's group) may read, is entered at most once per run, and is never entered again
// after the SIM rejected it (three wrong PINs lock a SIM) or while the SIM asks for its PUK. The
// PIN itself is never logged or shown.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pagora {

class ModemPort;

// Remembers, beside the programs, which PIN file the SIM has rejected.
inline constexpr const char* kSimPinRejectedFileName = "PagoraSimPinRejected";

// The PIN of the file at path: 4 to 8 digits, blanks and line ends around it ignored. The file
// must be a regular file that neither others nor the group may write and others may not read
// (0600, 0640 or stricter). On failure returns nothing and sets problem to a German sentence
// (UTF-8) that names the path and never holds the file's content.
std::optional<std::string> ReadSimPinFile(const std::string& path, std::string& problem);

enum class SimState { Ready, WantsPin, WantsPuk, Other, NoAnswer };

// The state in an answer to "AT+CPIN?".
SimState ParseSimState(const std::string& answer);

// Once per run, before the first probe: asks the SIM on the open port for its state and enters
// the PIN from pinFile when it wants one. log receives Windows-1252 lines for the run log.
// stateDirectory holds the rejection marker.
class SimUnlock {
public:
    SimUnlock(std::string pinFile, std::string stateDirectory)
        : mPinFile(std::move(pinFile)), mStateDirectory(std::move(stateDirectory)) {}

    bool Enabled() const { return !mPinFile.empty(); }
    bool Done() const { return mDone; }
    void Unlock(ModemPort& port, std::uint32_t timeoutMs,
                const std::function<void(const std::string&)>& log);

private:
    std::string mPinFile;
    std::string mStateDirectory;
    bool mDone = false;
};

}  // namespace pagora
