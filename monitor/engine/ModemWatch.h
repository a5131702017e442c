#pragma once
// The modem watch: between alarms the monitor asks every modem what pagora-admin check asks
// (answer, SIM, network, signal, SMS centre) and, once a day when the settings name the modem's
// own number, sends it an SMS and waits for it to come back. A modem that fails is a fault of
// kind "modem" with a sentence that says what to do; its return is a journal line. The watch
// runs on a thread of its own and gives way to every sender run (ModemGate).
//
// On its thread the watch holds every modem's port while no run needs it: the modem announces
// each new SMS (AT+CNMI), the watch reads the store at once, after each open and at least every
// StoreLookEvery, puts every member's message into the spool and only then deletes it from the
// modem. Every ShareEvery it lets the ports go for a moment, so that a run nobody announced
// (pagora-admin test-sms) gets them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/AlarmOutputs.h"
#include "modem/InboxReader.h"
#include "modem/ReceivedSms.h"
#include "modem/SimUnlock.h"
#include "settings/ReplySettings.h"
#include "settings/SystemSettings.h"

namespace pagora {

class GiveWayClock;
class ModemGate;
class ModemPort;
class ReplySpoolFollower;
struct ModemAnswers;

inline constexpr const char* kSelfSmsMissingSentence =
    "SMS an die eigene Nummer kam nicht an: Guthaben, Vertrag oder Netz prüfen";

// The watch's wall clock: when to look, when the day's SMS is due, the looks' time stamps.
class ModemWatchClock {
public:
    virtual ~ModemWatchClock() = default;
    virtual std::chrono::system_clock::time_point Now() = 0;
};
ModemWatchClock& SystemModemWatchClock();

struct ModemWatchOptions {
    ModemWatchSettings settings;
    // The modems' devices, asked before every look (the plan's port may change on a reload).
    std::function<std::vector<std::string>()> devices;
    std::string simPinFile;      // empty: a SIM that wants its PIN is a fault
    std::string stateDirectory;  // where the SIM's rejected-PIN marker lives
    // Where the marker goes when StateDirectory takes none (empty: nowhere).
    std::string spareStateDirectory = SpareSimMarkerDirectory();
    std::uint32_t replyTimeoutMs = 5000;
    // The first look waits this long after the start: a modem that just came up is left alone.
    std::chrono::seconds firstLookAfter{60};
    // The same for the thread's first hold of the ports (what came meanwhile waits in the store).
    std::chrono::milliseconds firstHoldAfter{std::chrono::seconds(60)};
    // While the SMS to the own number is out: how often the modems' stores are looked through,
    // and how long it may take.
    std::chrono::seconds pollEvery{10};
    std::chrono::minutes arrivalLimit{5};
    // The spool of received SMS (empty: members' messages stay in the modem), and the country
    // code that makes a national sender the own number's line.
    std::string spoolPath = {};
    std::string countryCode{kDefaultCountryCode};
    // While the thread holds the ports: the store is read at least this often, a port let go
    // for ShareGap this often, a port that did not open tried again this often.
    std::chrono::milliseconds storeLookEvery{std::chrono::seconds(30)};
    std::chrono::milliseconds shareEvery{std::chrono::seconds(20)};
    std::chrono::milliseconds shareGap{600};
    std::chrono::milliseconds reopenEvery{std::chrono::seconds(10)};
    // A store's whole listing, which may be long.
    std::uint32_t listTimeoutMs = 20000;
};

struct ModemWatchSinks {
    std::function<void(const std::string& subject, const std::string& sentence)> fault = {};
    std::function<void(const std::string& line)> journal = {};
    std::function<void(const std::vector<ModemStatus>& modems)> state = {};
    // The fault told of this subject is over; the line is the journal's.
    std::function<void(const std::string& subject, const std::string& line)> cleared = {};
    // Each received SMS once it is on the disk, from the spool's own thread (with SpoolPath).
    ReceivedSmsSink reply = {};
};

class ModemWatch {
public:
    ModemWatch(ModemWatchOptions options, ModemGate& gate, ModemWatchClock& clock,
               ModemWatchSinks sinks);
    ~ModemWatch();
    ModemWatch(const ModemWatch&) = delete;
    ModemWatch& operator=(const ModemWatch&) = delete;

    // The watch's own thread; Stop ends it (also the destructor).
    void Start();
    void Stop();

    // Does what is due at the clock's now (a look at every modem, the day's SMS, a look for its
    // arrival) and says when the next thing is due.
    std::chrono::system_clock::time_point Step();
    // One look at every modem; false when a run had the ports and nothing was judged.
    bool Look();

    // The modems changed (a reload with another com_device; any thread): the next look, at
    // once, asks the new ones, and the old ones leave the status and their faults are dropped.
    void SetDevices(std::function<std::vector<std::string>()> devices);

    // The ports' holding on the thread: takes them when no run waits (a store pass after each
    // open), gives them all back when one does, and reads the stores that are due. Public for
    // the tests, which drive it without the thread.
    void Hold();
    void Release();
    void ServeHeld();
    bool Holding() const { return mHolding; }

private:
    struct HeldPort {
        std::unique_ptr<ModemPort> port;
        std::chrono::steady_clock::time_point nextPass{};
        std::chrono::steady_clock::time_point openedAt{};
        std::chrono::steady_clock::time_point nextOpen{};
        bool prepared = false;  // PDU mode and the announcements asked for
    };
    struct Condition {
        int silentLooks = 0;
        std::string fault;      // the sentence of the fault reported and not yet gone
        bool pinTried = false;  // that fault is the SIM's answer to our PIN
    };
    struct SelfSms {
        std::string text;  // what was sent, with its nonce; the arrival is recognised by it
        std::chrono::system_clock::time_point sentAt;
        std::chrono::system_clock::time_point nextPoll;
    };

    bool OpenPort(ModemPort& port, const std::string& device, std::string& problem);
    SimUnlock& Sim(const std::string& device);
    void Judge(const std::string& device, const ModemAnswers& answers, const SimUnlock& sim);
    void Failed(const std::string& device, const std::string& sentence);
    void Passed(const std::string& device, const std::string& how);
    bool SelfSmsDue(std::chrono::system_clock::time_point now) const;
    // Sends the day's SMS; false when a run had the ports (it is tried again).
    bool SendSelfSms(std::chrono::system_clock::time_point now);
    void PollSelfSms(std::chrono::system_clock::time_point now);
    void PublishState();
    // A look takes the gate unless the thread holds the ports already.
    bool BeginLook();
    void EndLook();
    // The port the thread holds open for device, or nothing.
    ModemPort* HeldOpen(const std::string& device);
    // One pass through a store on an open port: members' messages to the spool, the day's own
    // SMS recognised. How many messages left the store; -1 when the modem gave no listing.
    int StorePass(const std::string& device, ModemPort& port);
    InboxReader& Reader(const std::string& device);
    // Waits until next, a port speaks, a store pass or an open is due, a run waits or the
    // watch is told something.
    void WaitForWork(std::chrono::system_clock::time_point next);
    void Wake();
    std::vector<std::string> Devices();
    // After SetDevices: drops what belongs to modems no longer in the list.
    void ForgetOldDevices(const std::vector<std::string>& devices);

    ModemWatchOptions mOptions;
    ModemGate& mGate;
    ModemWatchClock& mClock;
    ModemWatchSinks mSinks;

    std::map<std::string, Condition> mConditions;
    // One per modem for the watch's life: its PIN is entered once per version of the PIN file.
    std::map<std::string, SimUnlock> mSims;
    std::mutex mDevicesMutex;  // guards mOptions.Devices and mDevicesChanged
    bool mDevicesChanged = false;
    std::vector<ModemStatus> mStatus;
    std::optional<std::chrono::system_clock::time_point> mNextLook;
    std::optional<SelfSms> mSelfSms;
    int mSelfSmsDay = -1;  // yyyymmdd of the last day's SMS
    bool mSelfSmsFault = false;
    std::string mSelfSmsFaultSubject;  // whom that fault named
    std::optional<std::chrono::milliseconds> mRoundTrip;
    std::chrono::system_clock::time_point mRoundTripAt{};

    std::map<std::string, HeldPort> mHeld;
    std::map<std::string, InboxReader> mReaders;
    std::unique_ptr<GiveWayClock> mHeldClock;
    bool mHolding = false;
    std::chrono::steady_clock::time_point mHoldFrom{};  // no hold before (set by Start)
    std::string mSelfArrivedOn;  // the modem the day's SMS came back to, not yet told
    std::chrono::system_clock::time_point mSelfArrivedAt{};
    std::unique_ptr<ReplySpoolFollower> mFollower;

    std::mutex mStopMutex;
    std::condition_variable mStopChanged;
    bool mStopping = false;
    int mWake[2] = {-1, -1};
    std::thread mThread;
};

// The main window's status line from the watch's last look (UTF-8).
std::string ModemStatusLine(const std::vector<ModemStatus>& modems);

// The modems a run would use: the plan's port in every device pattern of the settings (none:
// /dev/ttyS(n-1)); nothing when the plan cannot be read.
std::vector<std::string> PlanModemDevices(const std::string& dataDirectory,
                                          const std::vector<std::string>& patterns);

}  // namespace pagora
