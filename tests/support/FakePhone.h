#pragma once
// A GSM phone on a pseudo-terminal for tests: the code under test opens SlavePath() like a
// serial port and talks AT commands to it. The phone answers "OK" to AT, AT+CSMS=0 and
// AT+CMGF=0, "> " to AT+CMGS=n, and "+CMGS: <ref>" and "OK" after the PDU and Ctrl-Z. It knows
// its SIM (AT+CPIN? and AT+CPIN="..."; a SIM with a PIN, locked to its PUK after three wrong
// ones), its registration (AT+CREG?), operator (AT+COPS?), signal (AT+CSQ) and SMS centre
// (AT+CSCA?). An SMS to its own number comes back into its store (+CMTI; AT+CMGL, AT+CMGR,
// AT+CMGD in PDU mode), unless told to lose it. A SIM that waits for its PIN or PUK refuses
// AT+CMGS with +CMS ERROR 311 or 316. Members' SMS come in from the test (Inject, SMS-DELIVER
// PDUs): into the store while it has room (StoreSize), each announced with +CMTI once AT+CNMI
// asked for it; while the store is full they wait in the network, which says
// "+CMS ERROR: 322" (memory full) once, and come in as soon as places are free again. It can refuse
// the first messages as the network does, and answer its first commands late, as a modem still busy
// with them. It records every byte it receives.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pagora::test {

enum class PhoneReply {
    Ok,        // a working phone
    Error,     // "ERROR" to every command
    CmsError,  // "+CMS ERROR: 500" to every command
    Silent,    // never answers
};

struct FakePhoneOptions {
    bool echo = false;  // echo every received byte, as a phone with ATE1 does
    PhoneReply reply = PhoneReply::Ok;
    std::chrono::milliseconds trickleDelay{0};  // pause before each byte of a reply
    int messageReference = 1;                   // first +CMGS reference, counted up per PDU
    std::string simPin = {};   // the PIN the SIM waits for; empty: the SIM is ready
    bool simWantsPuk = false;  // the SIM is locked and asks for its PUK
    int registration = 1;      // the <stat> of +CREG: 1 home, 5 roaming, 0 or 2 not registered
    int signalQuality = 20;    // the <rssi> of +CSQ: 0..31, 99 unknown
    std::string serviceCentre = "+491710760000";  // empty: no SMS centre set
    // The network's time to confirm an SMS: the phone says nothing between Ctrl-Z and +CMGS.
    std::chrono::milliseconds networkDelay{0};
    // A port that keeps talking: an unsolicited line this often (0: never), as a modem's GPS or
    // diagnostic port does, or a modem repeating its indications.
    std::chrono::milliseconds chatterEvery{0};
    // An unsolicited "+CMTI" (a member's reply arriving) between +CMGS and OK.
    bool indicationBeforeOk = false;
    // Unplugged right after confirming this many SMS (0: never): the pty goes away.
    int vanishAfterPdus = 0;
    std::string operatorName = "Telekom.de";  // the network's name in +COPS; empty: none
    // The SIM's own number: an SMS sent to it arrives back in the store, unless DeliverOwn is
    // false (no credit, a network that loses it). Empty: nothing ever arrives.
    std::string ownNumber = {};
    bool deliverOwn = true;
    // The network refuses the first RefuseSubmissions messages after their PDU with
    // "+CMS ERROR: <RefuseCode>" (42: congestion) and takes the ones after them.
    int refuseSubmissions = 0;
    int refuseCode = 42;
    bool refuseAtPrompt = false;  // the refusal answers AT+CMGS instead of the PDU
    // A modem busy with a command: the answers to the first LateAnswers commands come
    // LateAnswerDelay after the command. As a modem aborts a command in progress on any
    // character it receives, the next byte cuts such a command short: its answer comes at once,
    // before the byte is taken. LateHoldsInput: a command that cannot be aborted, and what
    // arrives meanwhile waits behind the answer, one command at a time.
    int lateAnswers = 0;
    std::chrono::milliseconds lateAnswerDelay{0};
    bool lateHoldsInput = false;
    // The number the network shows as the sender of that SMS (empty: the own number), as if
    // someone else had sent the same text.
    std::string ownArrivesFrom = {};
    // The answer to every command that starts with LateCommand (upper case, e.g. "AT+CSQ")
    // comes LateBy late; cut short by the next byte as above, unless LateHoldsInput.
    std::string lateCommand = {};
    std::chrono::milliseconds lateBy{0};
    // The store's places for members' SMS (0: no limit), and whether a new one is announced
    // (+CMTI) once AT+CNMI asked for it; a modem that announces nothing only keeps them.
    int storeSize = 0;
    bool announceNew = true;
};

class FakePhone {
public:
    explicit FakePhone(FakePhoneOptions options = {});
    ~FakePhone();
    FakePhone(const FakePhone&) = delete;
    FakePhone& operator=(const FakePhone&) = delete;

    // The pty slave, e.g. /dev/pts/7; empty after Disappear().
    std::string SlavePath() const { return mSlavePath; }

    // Every byte received so far.
    std::string Received() const;
    // The hex PDUs received so far (the bytes between the prompt and Ctrl-Z).
    std::vector<std::string> Pdus() const;
    // How often text occurs among the bytes received so far.
    int ReceivedCount(const std::string& text) const;
    // Waits until the received bytes hold text, at most timeout; true when they do.
    bool WaitForReceived(const std::string& text, std::chrono::milliseconds timeout) const;

    void SetEcho(bool echo);
    void SetReply(PhoneReply reply);
    void SetTrickleDelay(std::chrono::milliseconds delay);
    // Called on the phone's thread for every PDU as it arrives.
    void SetPduListener(std::function<void(const std::string&)> listener);

    // Answers nothing at all from now on (true), or again (false), keeping every other option.
    void SetDead(bool dead);
    // The next count commands are answered delay late (see LateAnswers); holdsInput: they
    // cannot be aborted.
    void SetLateAnswers(int count, std::chrono::milliseconds delay, bool holdsInput);
    // How many late commands a received byte cut short so far.
    int AbortedCommands() const;

    // How many messages the store holds (read or unread).
    int StoredMessages() const;
    // A member's SMS from the network (an SMS-DELIVER PDU as hex, service centre in front).
    void Inject(const std::string& deliverPdu);
    // How many injected SMS the network still holds because the store was full.
    int WaitingInNetwork() const;

    // Sends bytes of our own choosing to the port, as if the phone had said them.
    void Send(const std::string& bytes) { Write(bytes); }

    // The phone is unplugged: the pty goes away, the slave path no longer opens.
    void Disappear();

private:
    void Run();
    void HandleByte(char byte, bool recorded = false);
    // Takes bytes that arrived; they wait while a late answer is due and may not cut it.
    void Take(const char* bytes, std::size_t count);
    // Writes a late answer that is due (or at once when now is set); then takes what waited.
    void FlushLate(bool now);
    void HandleCommand(const std::string& command);
    void AnswerCommand(const std::string& command);
    // Answers the SIM and network queries; false for any other command.
    bool HandleStatusCommand(const std::string& command, const std::string& upper);
    // Answers the store's commands (AT+CMGL, AT+CMGR, AT+CMGD, AT+CNMI); false for others.
    bool HandleStoreCommand(const std::string& upper);
    // An SMS to the own number arrives: into the store; its index, or -1 when it is not ours.
    int DeliverToSelf(const std::string& submitPdu);
    // The phone's answer: written now, or held as a late one.
    void Reply(const std::string& text);
    void Write(const std::string& text);
    void CloseAll();
    void Chatter();

    mutable std::mutex mMutex;
    mutable std::condition_variable mReceivedChanged;
    FakePhoneOptions mOptions;
    std::string mReceived;
    std::vector<std::string> mPdus;
    std::function<void(const std::string&)> mPduListener;

    // Only the phone's thread touches these.
    std::string mLine;
    std::string mPdu;
    bool mInPdu = false;
    int mNextReference = 1;
    int mPinAttemptsLeft = 3;
    bool mSimUnlocked = false;
    std::chrono::steady_clock::time_point mNextChatter{};
    bool mDead = false;  // guarded by mMutex
    int mPdusAnswered = 0;
    int mRefused = 0;
    // A late answer: held here until mLateDue; bytes that arrived meanwhile wait in mHeld.
    bool mDeferring = false;
    bool mLatePending = false;
    std::string mLateAnswer;
    std::chrono::steady_clock::time_point mLateDue{};
    std::string mHeld;
    int mAborted = 0;  // guarded by mMutex
    bool mVanishing = false;
    struct StoredSms {
        int index = 0;
        bool read = false;
        std::string pdu;
    };
    std::vector<StoredSms> mStore;      // guarded by mMutex
    std::vector<std::string> mNetwork;  // injected, not yet stored; guarded by mMutex
    bool mAnnouncing = false;           // AT+CNMI asked for +CMTI; guarded by mMutex
    bool mFullTold = false;             // only the phone's thread
    // Moves what the network holds into the store while there is room (the phone's thread).
    void DeliverFromNetwork();
    // A free place of the store: the lowest index no message holds (guarded by mMutex).
    int FreeIndex() const;

    int mMaster = -1;
    int mSlaveKeeper = -1;  // keeps the slave side alive between the sender's opens
    int mWakeRead = -1;
    int mWakeWrite = -1;
    int mNetworkRead = -1;  // readable when Inject brought an SMS
    int mNetworkWrite = -1;
    std::string mSlavePath;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

}  // namespace pagora::test
