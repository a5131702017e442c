#include "modem/ModemQuestions.h"

#include <cstdlib>

#include "modem/ModemPort.h"

namespace pagora {

std::string AnswerValue(const std::string& answer, const std::string& prefix) {
    const std::size_t at = answer.find(prefix);
    if (at == std::string::npos) return {};
    const std::size_t start = at + prefix.size();
    std::string value = answer.substr(start, answer.find_first_of("\r\n", start) - start);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

std::optional<int> SignalDbm(int rssi) {
    if (rssi < 0 || rssi > 31) return std::nullopt;
    return -113 + 2 * rssi;
}

std::optional<int> RegistrationStat(const std::string& value) {
    if (value.empty()) return std::nullopt;
    // "<n>,<stat>[,...]" as asked; a modem with unsolicited reports on answers "<stat>" alone
    // only in its indications, but some send it here too.
    const std::size_t comma = value.find(',');
    const char* stat = comma == std::string::npos ? value.c_str() : value.c_str() + comma + 1;
    char* end = nullptr;
    const long number = std::strtol(stat, &end, 10);
    if (end == stat) return std::nullopt;
    return static_cast<int>(number);
}

bool IsRegistered(std::optional<int> stat) { return stat == 1 || stat == 5; }

std::string QuotedNumber(const std::string& value) {
    const std::size_t open = value.find('"');
    if (open == std::string::npos) return {};
    const std::size_t close = value.find('"', open + 1);
    if (close == std::string::npos) return {};
    return value.substr(open + 1, close - open - 1);
}

std::string OperatorName(const std::string& value) { return QuotedNumber(value); }

ModemAnswers AskModem(ModemPort& port, std::uint32_t timeoutMs,
                      const std::function<void()>& unlockSim,
                      const std::function<bool()>& interrupted) {
    ModemAnswers answers;
    const auto stop = [&] {
        if (interrupted && interrupted()) answers.Interrupted = true;
        return answers.Interrupted;
    };
    const std::string hello = port.Exchange("AT\r", timeoutMs);
    if (stop()) return answers;
    answers.Answered = hello.find("OK") != std::string::npos;
    answers.Refused = !answers.Answered && hello.find("ERROR") != std::string::npos;
    if (!answers.Answered) return answers;

    answers.Sim = port.Exchange("AT+CPIN?\r", timeoutMs);
    if (stop()) return answers;
    if (unlockSim && AnswerValue(answers.Sim, "+CPIN:").rfind("SIM PIN", 0) == 0 &&
        AnswerValue(answers.Sim, "+CPIN:") != "SIM PIN2") {
        answers.SimBeforeUnlock = answers.Sim;
        unlockSim();
        if (stop()) return answers;
        answers.Sim = port.Exchange("AT+CPIN?\r", timeoutMs);
        if (stop()) return answers;
    }
    answers.RegistrationValue = AnswerValue(port.Exchange("AT+CREG?\r", timeoutMs), "+CREG:");
    answers.Registration = RegistrationStat(answers.RegistrationValue);
    if (stop()) return answers;
    answers.Operator = OperatorName(AnswerValue(port.Exchange("AT+COPS?\r", timeoutMs), "+COPS:"));
    if (stop()) return answers;
    answers.SignalValue = AnswerValue(port.Exchange("AT+CSQ\r", timeoutMs), "+CSQ:");
    if (!answers.SignalValue.empty()) {
        answers.SignalDbm = SignalDbm(std::atoi(answers.SignalValue.c_str()));
    }
    if (stop()) return answers;
    answers.CentreValue = AnswerValue(port.Exchange("AT+CSCA?\r", timeoutMs), "+CSCA:");
    answers.Centre = QuotedNumber(answers.CentreValue);
    stop();
    return answers;
}

}  // namespace pagora
