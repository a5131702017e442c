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
        if (interrupted && interrupted()) answers.interrupted = true;
        return answers.interrupted;
    };
    const std::string hello = port.Exchange("AT\r", timeoutMs);
    if (stop()) return answers;
    answers.answered = hello.find("OK") != std::string::npos;
    answers.refused = !answers.answered && hello.find("ERROR") != std::string::npos;
    if (!answers.answered) return answers;

    answers.sim = port.Exchange("AT+CPIN?\r", timeoutMs);
    if (stop()) return answers;
    if (unlockSim && AnswerValue(answers.sim, "+CPIN:").rfind("SIM PIN", 0) == 0 &&
        AnswerValue(answers.sim, "+CPIN:") != "SIM PIN2") {
        answers.simBeforeUnlock = answers.sim;
        unlockSim();
        if (stop()) return answers;
        answers.sim = port.Exchange("AT+CPIN?\r", timeoutMs);
        if (stop()) return answers;
    }
    answers.registrationValue = AnswerValue(port.Exchange("AT+CREG?\r", timeoutMs), "+CREG:");
    answers.registration = RegistrationStat(answers.registrationValue);
    if (stop()) return answers;
    answers.operatorName =
        OperatorName(AnswerValue(port.Exchange("AT+COPS?\r", timeoutMs), "+COPS:"));
    if (stop()) return answers;
    answers.signalValue = AnswerValue(port.Exchange("AT+CSQ\r", timeoutMs), "+CSQ:");
    if (!answers.signalValue.empty()) {
        answers.signalDbm = SignalDbm(std::atoi(answers.signalValue.c_str()));
    }
    if (stop()) return answers;
    answers.centreValue = AnswerValue(port.Exchange("AT+CSCA?\r", timeoutMs), "+CSCA:");
    answers.centre = QuotedNumber(answers.centreValue);
    stop();
    return answers;
}

}  // namespace pagora
