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

struct ModemPoolOptions {
    int Port = 0;                      // the plan's COM port, for names and messages
    std::vector<std::string> Devices;  // one device path per modem
    std::uint32_t TimeoutMs = 5000;    // each reply of the phone
    std::uint32_t WaitMs = 6000;       // pause after a failure; the network's confirmation
    bool TestRun = false;              // one try per modem, no re-tries
    std::uint32_t RetryMs = 10000;     // a lost modem is tried again this often
    std::uint32_t LimitMs = 0;         // from the start of Send: nothing is sent after it
    std::string SimPinFile;            // empty: the SIM's state is not asked
    std::string StateDirectory;        // where the SIM's rejected-PIN marker lives
};

// Where a run's words go: the run log (Windows-1252), the sender's standard error (UTF-8; the
// monitor's journal) and the fault report of a modem (UTF-8 sentence with count, cause, fix).
struct DispatchSinks {
    std::function<void(const std::string&)> Log;
    std::function<void(const std::string&)> Error;
    std::function<void(const std::string&)> Fault;
};

struct PoolResult {
    int Confirmed = 0;
    int Due = 0;
    // No modem could be reached at all; FailureText is the transport's first error text.
    bool Unreachable = false;
    std::string FailureText;  // Windows-1252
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
