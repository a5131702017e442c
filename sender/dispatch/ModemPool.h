#pragma once
// The sending part of a run: every modem on a thread of its own, all taking recipients from one
// queue in the plan's order. A modem is opened, woken, probed and prepared once and then sends
// message after message without a pause while the network confirms them. A modem that fails
// (does not open, does not answer its probes, leaves two messages in a row unconfirmed, or
// goes away) is reported at once and leaves the queue to the others; when no modem is left,
// the failed ones are tried again at a fixed interval until the run's limit. A modem whose
// device does not exist or whose SIM cannot send leaves the run for good; a refused message goes
// to the end of the queue and is sent again.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "modem/SenderClock.h"
#include "modem/SmsMessage.h"
#include "plan/DispatchPlanning.h"

namespace pagora {

class ModemPort;

struct ModemPoolOptions {
    int port = 0;                      // the plan's COM port, for names and messages
    std::vector<std::string> devices;  // one device path per modem
    std::uint32_t timeoutMs = 5000;    // each reply of the phone
    std::uint32_t waitMs = 6000;       // pause after a failure; the network's confirmation
    bool testRun = false;              // one try per modem, no re-tries
    std::uint32_t retryMs = 10000;     // a lost modem is tried again this often
    std::uint32_t limitMs = 0;         // from the start of Send: nothing is sent after it
    std::string simPinFile;            // empty: the SIM's state is not asked
    std::string stateDirectory;        // where the SIM's rejected-PIN marker lives
    // Called on a modem's thread after each of its SMS and once before it closes (last: true),
    // with its open port: the members' replies are read there during a run.
    std::function<void(ModemPort& port, const std::string& device, bool last)> betweenMessages = {};
    // Each recipient whose SMS a modem confirmed, on that modem's thread; may be empty.
    std::function<void(const Recipient&)> confirmed;
};

// Where a run's words go: the run log (Windows-1252), the sender's standard error (UTF-8; the
// monitor's journal) and the fault report of a modem (UTF-8 sentence with count, cause, fix).
struct DispatchSinks {
    std::function<void(const std::string&)> log;
    std::function<void(const std::string&)> error;
    std::function<void(const std::string&)> fault;
};

struct PoolResult {
    int confirmed = 0;
    int due = 0;
    // No modem could be reached at all; FailureText is the transport's first error text.
    bool unreachable = false;
    std::string failureText;  // Windows-1252
};

class ModemPool {
public:
    ModemPool(ModemPoolOptions options, SenderClock& clock, DispatchSinks sinks);

    // Sends text to every recipient; returns when every recipient is settled or the limit has
    // passed.
    PoolResult Send(const std::string& text, std::vector<Recipient> recipients);

private:
    ModemPoolOptions mOptions;
    SenderClock& mClock;
    DispatchSinks mSinks;
};

}  // namespace pagora
