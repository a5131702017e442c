#pragma once
// What pagora-admin check and the monitor's modem watch ask a modem (answer, SIM, network,
// operator, signal, SMS centre), asked one way and read one way for both.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pagora {

class ModemPort;

// The answers of one look at a modem. Raw answers are kept where the callers judge them
// differently (the SIM's state: pagora-admin check names the PIN file, the watch raises a fault).
struct ModemAnswers {
    bool answered = false;            // "OK" to AT
    bool refused = false;             // an error line instead of OK
    std::string sim;                  // the answer to AT+CPIN? (ParseSimState reads it)
    std::string simBeforeUnlock;      // the first answer to AT+CPIN? where the PIN was entered
    std::string registrationValue;    // after "+CREG:", e.g. "0,1"; empty: no answer
    std::optional<int> registration;  // its <stat>
    std::string operatorName;         // from AT+COPS?; empty: none known
    std::string signalValue;          // after "+CSQ:"; empty: no answer
    std::optional<int> signalDbm;     // nothing: no answer or not measurable
    std::string centreValue;          // after "+CSCA:"; empty: no answer
    std::string centre;               // the SMS centre's number; empty: none set
    // The look was cut short (the port was wanted elsewhere); the answers are incomplete.
    bool interrupted = false;
};

// The value after prefix on the first line that carries it, blanks in front removed; empty when
// no line does.
std::string AnswerValue(const std::string& answer, const std::string& prefix);

// Signal strength of a +CSQ <rssi> in dBm (0 is -113 dBm or less, 31 is -51 dBm or more);
// nothing for 99 (unknown) and values outside 0..31.
std::optional<int> SignalDbm(int rssi);

// The <stat> of a +CREG answer ("0,1" gives 1, "1" alone too); nothing when there is none.
std::optional<int> RegistrationStat(const std::string& value);
// Registered at home (1) or roaming (5).
bool IsRegistered(std::optional<int> stat);

// The operator's name in a +COPS answer ("0,0,\"Telekom.de\",7"); empty when none.
std::string OperatorName(const std::string& value);

// The quoted number of a +CSCA answer; empty when none.
std::string QuotedNumber(const std::string& value);

// Asks the open port AT and, when it answered OK, AT+CPIN?, AT+CREG?, AT+COPS?, AT+CSQ and
// AT+CSCA?, each within timeoutMs. When the SIM wants its PIN, unlockSim (if given) may enter
// it; the SIM is then asked again. interrupted (if given) is asked between the questions: true
// ends the look at once with Interrupted set.
ModemAnswers AskModem(ModemPort& port, std::uint32_t timeoutMs,
                      const std::function<void()>& unlockSim = {},
                      const std::function<bool()>& interrupted = {});

}  // namespace pagora
