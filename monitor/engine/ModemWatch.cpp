#include "monitor/engine/ModemWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string_view>

#include "common/Cp1252.h"
#include "common/FormatConstants.h"
#include "common/LocalTime.h"
#include "common/MessageReporter.h"
#include "modem/ModemError.h"
#include "modem/ModemPort.h"
#include "modem/ModemQuestions.h"
#include "modem/NumberMatching.h"
#include "modem/SimUnlock.h"
#include "modem/SmsMessage.h"
#include "monitor/engine/ModemGate.h"
#include "monitor/engine/ReplySpoolFollower.h"
#include "plan/PlanLoader.h"

namespace pagora {

namespace {

using SystemTime = std::chrono::system_clock::time_point;

// A look that a run cut short, or a port another program holds, is tried again this soon.
constexpr std::chrono::minutes kRetryAfterRun{1};
// The thread looks at the clock at least this often (a changed wall clock, a late day's SMS).
constexpr std::chrono::seconds kLongestWait{60};
// After a store pass that took messages, the next one comes this soon.
constexpr std::chrono::milliseconds kSoonAfterTaking{1000};
// The day's SMS is not sent more than this long after its time (a monitor started late).
constexpr int kSelfSmsLateMinutes = 60;
// Our own SMS, recognised by its start also when it comes back too late; a nonce follows, so
// nobody can send the day's text before it went out.
constexpr const char* kSelfSmsPrefix = kSelfTestSmsPrefix;

// How long the answer of an aborted command is waited for; a modem that aborts answers at once.
constexpr std::uint32_t kAbortAnswerMs = 250;

// Before the watch lets a run have the port: a command whose answer it stopped waiting for is
// aborted (a modem ends an abortable command on any byte) and its answer taken here, so that
// the command is over before the run opens the port. One that cannot be aborted is left for the
// run's take-over to wait out.
void AbortCutCommand(ModemPort& port, GiveWayClock& clock) {
    if (!clock.CutShort() || !port.IsOpen()) return;
    GiveWayClock::Finishing finishing(clock);
    port.Exchange("\x1B", kAbortAnswerMs);
}

std::string Nonce() {
    std::random_device random;
    char text[20];
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return text;
}

class SystemClock final : public ModemWatchClock {
public:
    SystemTime Now() override { return std::chrono::system_clock::now(); }
};

CivilDateTime LocalTime(SystemTime when) {
    return LocalDateTimeOf(std::chrono::system_clock::to_time_t(when))
        .value_or(CivilDateTime{1900, 1, 0});
}

std::string ClockText(SystemTime when) {
    const CivilDateTime local = LocalTime(when);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", local.hour, local.minute);
    return text;
}

std::string Name(const std::string& device) { return "Modem " + device; }

constexpr std::string_view kSimPrefix = "Die SIM-Karte ";

// What is wrong with a modem that answered, as the operator's sentence; nothing when all is well.
std::optional<std::string> Problem(const std::string& device, const ModemAnswers& answers,
                                   const SimUnlock& sim, int minDbm) {
    const std::string name = Name(device);
    switch (ParseSimState(answers.sim)) {
        case SimState::Ready:
            break;
        case SimState::WantsPin:
            if (const std::string& why = sim.Problem(); why.rfind(kSimPrefix, 0) == 0) {
                // "Die SIM-Karte hat die PIN abgelehnt …" names its modem here.
                return "Die SIM-Karte im " + name + why.substr(kSimPrefix.size() - 1);
            }
            return "Die SIM-Karte im " + name +
                   " verlangt die PIN: in [system] 'sim_pin_file' mit der richtigen PIN "
                   "einstellen (pagora-admin check).";
        case SimState::WantsPuk:
            return "Die SIM-Karte im " + name +
                   " ist gesperrt und verlangt die PUK: in einem Telefon mit der PUK entsperren.";
        default:
            return "Die SIM-Karte im " + name +
                   " ist nicht bereit: prüfen, ob sie richtig steckt (pagora-admin check).";
    }
    if (!IsRegistered(answers.registration)) {
        return name +
               " ist nicht im Mobilfunknetz eingebucht: Antenne, Empfang und SIM-Vertrag prüfen "
               "(pagora-admin check).";
    }
    if (!answers.signalDbm || *answers.signalDbm < minDbm) {
        const std::string level =
            answers.signalDbm ? std::to_string(*answers.signalDbm) + " dBm" : "nicht messbar";
        return "Das Signal am " + name + " ist zu schwach (" + level + ", Grenze " +
               std::to_string(minDbm) + " dBm): Antenne oder Standort verbessern.";
    }
    if (answers.centre.empty()) {
        return name +
               " kennt keine SMS-Zentrale: die SIM-Karte in einem Telefon prüfen oder die Nummer "
               "des Anbieters mit AT+CSCA eintragen.";
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> PlanModemDevices(const std::string& dataDirectory,
                                          const std::vector<std::string>& patterns) {
    AlarmPlan plan;
    SilentReporter silent;
    if (LoadPlan(dataDirectory + "/" + kPlanFileName, plan, silent) != PlanLoadResult::Loaded) {
        return {};
    }
    std::vector<std::string> devices;
    for (const std::string& pattern : patterns.empty() ? std::vector<std::string>{""} : patterns) {
        const std::string path = ComDevicePath(pattern, plan.comPort);
        if (!path.empty()) devices.push_back(path);
    }
    return devices;
}

ModemWatchClock& SystemModemWatchClock() {
    static SystemClock clock;
    return clock;
}

ModemWatch::ModemWatch(ModemWatchOptions options, ModemGate& gate, ModemWatchClock& clock,
                       ModemWatchSinks sinks)
    : mOptions(std::move(options)),
      mGate(gate),
      mClock(clock),
      mSinks(std::move(sinks)),
      mHeldClock(std::make_unique<GiveWayClock>(gate)) {
    if (::pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0) mWake[0] = mWake[1] = -1;
    if (!mOptions.spoolPath.empty() && mSinks.reply) {
        mFollower = std::make_unique<ReplySpoolFollower>(mOptions.spoolPath, mSinks.reply);
    }
}

ModemWatch::~ModemWatch() {
    Stop();
    Release();
    mFollower.reset();
    for (int fd : mWake) {
        if (fd >= 0) ::close(fd);
    }
}

void ModemWatch::Wake() {
    const char byte = 1;
    if (mWake[1] >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(mWake[1], &byte, 1);
    }
}

void ModemWatch::Start() {
    if (mThread.joinable()) return;
    if (mFollower) mFollower->Start();
    mHoldFrom = std::chrono::steady_clock::now() + mOptions.firstHoldAfter;
    mThread = std::thread([this] {
        std::unique_lock lock(mStopMutex);
        while (!mStopping) {
            lock.unlock();
            Hold();
            const SystemTime next = Step();
            ServeHeld();
            WaitForWork(next);
            lock.lock();
        }
        lock.unlock();
        Release();
    });
}

void ModemWatch::SetDevices(std::function<std::vector<std::string>()> devices) {
    {
        std::lock_guard lock(mDevicesMutex);
        mOptions.devices = std::move(devices);
        mDevicesChanged = true;
    }
    Wake();
}

std::vector<std::string> ModemWatch::Devices() {
    std::function<std::vector<std::string>()> devices;
    {
        std::lock_guard lock(mDevicesMutex);
        devices = mOptions.devices;
    }
    return devices ? devices() : std::vector<std::string>{};
}

void ModemWatch::ForgetOldDevices(const std::vector<std::string>& devices) {
    const auto gone = [&devices](const std::string& device) {
        return std::find(devices.begin(), devices.end(), device) == devices.end();
    };
    std::erase_if(mStatus, [&](const ModemStatus& status) { return gone(status.device); });
    std::erase_if(mConditions, [&](const auto& entry) { return gone(entry.first); });
    PublishState();
}

void ModemWatch::Stop() {
    {
        std::lock_guard lock(mStopMutex);
        mStopping = true;
    }
    mStopChanged.notify_all();
    Wake();
    if (!mThread.joinable()) return;
    // The end is a run that takes the ports for good: a look in progress ends at once.
    mGate.RunComing();
    mThread.join();
    mGate.RunEnded();
}

SystemTime ModemWatch::Step() {
    const SystemTime now = mClock.Now();
    const ModemWatchSettings& settings = mOptions.settings;
    SystemTime next = now + std::chrono::hours(24);
    bool devicesChanged = false;
    {
        std::lock_guard lock(mDevicesMutex);
        std::swap(devicesChanged, mDevicesChanged);
    }
    if (devicesChanged) {
        ForgetOldDevices(Devices());
        mNextLook = now;
    }
    if (settings.checkMinutes > 0) {
        if (!mNextLook) mNextLook = now + mOptions.firstLookAfter;
        if (now >= *mNextLook) {
            mNextLook =
                Look() ? now + std::chrono::minutes(settings.checkMinutes) : now + kRetryAfterRun;
        }
        next = std::min(next, *mNextLook);
    }
    if (mSelfSms) {
        if (now >= mSelfSms->nextPoll) PollSelfSms(now);
    } else if (SelfSmsDue(now) && !SendSelfSms(now)) {
        next = std::min(next, now + kRetryAfterRun);
    }
    if (mSelfSms) {
        next = std::min(next, mSelfSms->nextPoll);
    } else if (!settings.selfNumber.empty()) {
        next = std::min(next, now + kLongestWait);  // the day's time is looked for each minute
    }
    return next;
}

bool ModemWatch::OpenPort(ModemPort& port, const std::string& device, std::string& problem) {
    try {
        port.OpenDevice(device, 0);
        return true;
    } catch (const ModemError& error) {
        problem = Cp1252ToUtf8(error.Detail().empty() ? error.GetMessageText() : error.Detail());
        return false;
    }
}

bool ModemWatch::Look() {
    if (!BeginLook()) return false;
    const std::vector<std::string> devices = Devices();
    GiveWayClock clock(mGate);
    bool complete = true;
    std::vector<ModemStatus> status;
    for (const std::string& device : devices) {
        if (mGate.RunWaiting()) {
            complete = false;
            break;
        }
        const SystemTime now = mClock.Now();
        ModemPort own(clock);
        ModemPort* held = HeldOpen(device);
        ModemPort& port = held != nullptr ? *held : own;
        std::string problem;
        if (held == nullptr && !OpenPort(port, device, problem)) {
            // Held by another program (pagora-admin test-sms, a run we were not told of): the
            // modem is busy, not broken.
            if (problem.find("belegt") != std::string::npos) {
                complete = false;
                continue;
            }
            Judge(device, ModemAnswers{}, Sim(device));
            ModemStatus silent;
            silent.device = device;
            silent.checkedAt = now;
            status.push_back(silent);
            continue;
        }
        SimUnlock& unlock = Sim(device);
        const std::function<void()> enterPin = [&] {
            // A PIN entry under way is finished: cut short, its outcome would be unknown.
            GiveWayClock::Finishing finishing(clock);
            unlock.Enter(port, mOptions.replyTimeoutMs, [this](const std::string& line) {
                if (mSinks.journal) mSinks.journal("Modemwache: " + Cp1252ToUtf8(line));
            });
            // A marker that cannot be written is a fault of its own, told once (also when a
            // run cuts the look short right after).
            if (!unlock.MarkerProblem().empty()) {
                Failed(unlock.MarkerPath(), unlock.MarkerProblem());
            }
        };
        const ModemAnswers answers = AskModem(port, mOptions.replyTimeoutMs,
                                              unlock.Enabled() ? enterPin : std::function<void()>(),
                                              [this] { return mGate.RunWaiting(); });
        // A held port is the thread's to give back (Release), the command cut short with it.
        if (held == nullptr) {
            AbortCutCommand(port, clock);
            port.ClosePort();
        }
        if (answers.interrupted) {
            complete = false;
            break;
        }
        Judge(device, answers, unlock);
        ModemStatus seen;
        seen.device = device;
        seen.answered = answers.answered;
        seen.registered = IsRegistered(answers.registration);
        seen.operatorName = answers.operatorName;
        seen.signalDbm = answers.signalDbm;
        seen.checkedAt = now;
        status.push_back(seen);
    }
    EndLook();
    if (!status.empty()) {
        // Modems of this look replace their earlier entries; a modem skipped keeps its own.
        std::vector<ModemStatus> merged;
        for (const std::string& device : devices) {
            const auto in = [&](const std::vector<ModemStatus>& list) {
                return std::find_if(list.begin(), list.end(),
                                    [&](const ModemStatus& s) { return s.device == device; });
            };
            if (auto found = in(status); found != status.end()) {
                merged.push_back(*found);
            } else if (auto kept = in(mStatus); kept != mStatus.end()) {
                merged.push_back(*kept);
            }
        }
        mStatus = std::move(merged);
        PublishState();
    }
    return complete;
}

SimUnlock& ModemWatch::Sim(const std::string& device) {
    auto found = mSims.find(device);
    if (found == mSims.end()) {
        found = mSims
                    .try_emplace(device, mOptions.simPinFile, mOptions.stateDirectory,
                                 mOptions.spareStateDirectory)
                    .first;
    }
    return found->second;
}

void ModemWatch::Judge(const std::string& device, const ModemAnswers& answers,
                       const SimUnlock& sim) {
    Condition& condition = mConditions[device];
    if (!answers.answered) {
        // Once may be a modem busy with the network; twice in a row is a fault.
        if (++condition.silentLooks < 2) return;
        Failed(device, Name(device) +
                           " antwortet nicht (zweimal nacheinander): Modem, USB-Kabel und "
                           "Stromversorgung prüfen und ob 'com_device' den AT-Port nennt "
                           "(pagora-admin check).");
        return;
    }
    condition.silentLooks = 0;
    // The refusal told, the looks after it find the same version withheld: no news.
    if (sim.Outcome() == PinOutcome::TriedBefore && condition.pinTried) return;
    condition.pinTried =
        sim.Outcome() == PinOutcome::Refused || sim.Outcome() == PinOutcome::Unconfirmed;
    if (std::optional<std::string> problem =
            Problem(device, answers, sim, mOptions.settings.minDbm)) {
        Failed(device, *problem);
        return;
    }
    std::string how = "eingebucht";
    if (!answers.operatorName.empty()) how += " (" + answers.operatorName + ")";
    if (answers.signalDbm) how += ", " + std::to_string(*answers.signalDbm) + " dBm";
    Passed(device, how);
}

void ModemWatch::Failed(const std::string& device, const std::string& sentence) {
    Condition& condition = mConditions[device];
    // The same fault again is no news; a different one is.
    if (condition.fault == sentence) return;
    condition.fault = sentence;
    if (mSinks.fault) mSinks.fault(device, sentence);
}

void ModemWatch::Passed(const std::string& device, const std::string& how) {
    Condition& condition = mConditions[device];
    if (condition.fault.empty()) return;
    condition.fault.clear();
    const std::string line = Name(device) + " ist wieder bereit: " + how + ".";
    if (mSinks.journal) mSinks.journal(line);
    if (mSinks.cleared) mSinks.cleared(device, line);
}

bool ModemWatch::SelfSmsDue(SystemTime now) const {
    const ModemWatchSettings& settings = mOptions.settings;
    if (settings.selfNumber.empty()) return false;
    const std::optional<int> at = ParseTimeOfDay(settings.selfSmsTime);
    if (!at) return false;
    const CivilDateTime local = LocalTime(now);
    const int day = local.year * 10000 + local.month * 100 + local.day;
    const int minute = local.hour * 60 + local.minute;
    return day != mSelfSmsDay && minute >= *at && minute < *at + kSelfSmsLateMinutes;
}

bool ModemWatch::SendSelfSms(SystemTime now) {
    const std::vector<std::string> devices = Devices();
    if (devices.empty()) return true;
    if (!BeginLook()) return false;
    GiveWayClock clock(mGate);
    ModemPort own(clock);
    ModemPort* held = HeldOpen(devices.front());
    ModemPort& port = held != nullptr ? *held : own;
    std::string problem;
    const CivilDateTime local = LocalTime(now);
    const int day = local.year * 10000 + local.month * 100 + local.day;
    const std::string text = kSelfSmsPrefix + Nonce();
    SmsMessage message;
    message.text = text;
    bool international = false;
    message.destinationNumber = ExtractDigits(mOptions.settings.selfNumber, international);
    message.destinationType = international ? kNumberTypeInternational : kNumberTypeUnknown;
    message.serviceCentreType = kNumberTypeUnknown;
    std::optional<SubmitResult> result;
    if (held != nullptr || OpenPort(port, devices.front(), problem)) {
        port.PrepareSession(mOptions.replyTimeoutMs);
        if (!mGate.RunWaiting()) {
            // Started, it is finished (bounded): no prompt left open, no confirmation left for
            // the run to read.
            GiveWayClock::Finishing finishing(held != nullptr ? *mHeldClock : clock);
            result = port.SendMessage(message, mOptions.replyTimeoutMs,
                                      std::max<std::uint32_t>(mOptions.replyTimeoutMs, 30000));
        }
        // A held port is the thread's to give back (Release), the command cut short with it.
        if (held == nullptr) {
            AbortCutCommand(port, clock);
            port.ClosePort();
        }
    }
    const bool confirmed = result && result->outcome == SubmitOutcome::Confirmed;
    const bool interrupted =
        (!confirmed && mGate.RunWaiting()) || problem.find("belegt") != std::string::npos;
    EndLook();
    if (interrupted) return false;
    mSelfSmsDay = day;
    if (confirmed) {
        mSelfArrivedOn.clear();
        mSelfSms = SelfSms{text, now, now + mOptions.pollEvery};
        return true;
    }
    if (mSinks.journal) {
        mSinks.journal("Modemwache: SMS an die eigene Nummer " + mOptions.settings.selfNumber +
                       " nicht gesendet (" + (result ? Cp1252ToUtf8(result->detail) : problem) +
                       ").");
    }
    mSelfSmsFault = true;
    mSelfSmsFaultSubject = Name(devices.front());
    if (mSinks.fault) mSinks.fault(mSelfSmsFaultSubject, kSelfSmsMissingSentence);
    return true;
}

void ModemWatch::PollSelfSms(SystemTime now) {
    SelfSms& pending = *mSelfSms;
    pending.nextPoll = now + mOptions.pollEvery;
    // Only a look through every store may judge the arrival late: a run that holds the ports
    // (for longer than the limit, too) ends nothing.
    bool lookedEverywhere = false;
    const std::vector<std::string> devices = Devices();
    // A store pass of the held ports may have found it already.
    if (mSelfArrivedOn.empty() && BeginLook()) {
        lookedEverywhere = true;
        GiveWayClock clock(mGate);
        for (const std::string& device : devices) {
            ModemPort own(clock);
            ModemPort* held = HeldOpen(device);
            std::string problem;
            if (mGate.RunWaiting() || (held == nullptr && !OpenPort(own, device, problem))) {
                lookedEverywhere = false;
                continue;
            }
            ModemPort& port = held != nullptr ? *held : own;
            port.Exchange("AT+CMGF=0\r", mOptions.replyTimeoutMs);
            StorePass(device, port);
            if (held == nullptr) {
                AbortCutCommand(port, clock);
                port.ClosePort();
            }
        }
        if (mGate.RunWaiting()) lookedEverywhere = false;
        EndLook();
    }
    const bool arrived = !mSelfArrivedOn.empty();
    const std::string where = mSelfArrivedOn;
    if (arrived) {
        mSelfArrivedOn.clear();
        mRoundTrip =
            std::chrono::duration_cast<std::chrono::milliseconds>(mSelfArrivedAt - pending.sentAt);
        mRoundTripAt = pending.sentAt;
        const long long seconds = (mRoundTrip->count() + 500) / 1000;
        const std::string line = std::string(mSelfSmsFault ? "Wieder angekommen: " : "") +
                                 "SMS an die eigene Nummer " + mOptions.settings.selfNumber +
                                 " kam nach " + std::to_string(seconds) + " s an (" + Name(where) +
                                 ", gesendet " + ClockText(pending.sentAt) + ").";
        if (mSinks.journal) mSinks.journal(line);
        // The fault of a day whose SMS did not arrive ends with one that does.
        if (mSelfSmsFault && mSinks.cleared) mSinks.cleared(mSelfSmsFaultSubject, line);
        mSelfSmsFault = false;
        mSelfSms.reset();
        PublishState();
        return;
    }
    if (lookedEverywhere && now - pending.sentAt >= mOptions.arrivalLimit) {
        mSelfSms.reset();
        mSelfSmsFault = true;
        mSelfSmsFaultSubject =
            devices.empty() ? mOptions.settings.selfNumber : Name(devices.front());
        if (mSinks.fault) mSinks.fault(mSelfSmsFaultSubject, kSelfSmsMissingSentence);
    }
}

bool ModemWatch::BeginLook() { return mHolding ? !mGate.RunWaiting() : mGate.TryLook(); }

void ModemWatch::EndLook() {
    if (!mHolding) mGate.LookEnded();
}

ModemPort* ModemWatch::HeldOpen(const std::string& device) {
    const auto found = mHeld.find(device);
    if (!mHolding || found == mHeld.end() || !found->second.port || !found->second.port->IsOpen() ||
        found->second.port->Lost()) {
        return nullptr;
    }
    return found->second.port.get();
}

InboxReader& ModemWatch::Reader(const std::string& device) {
    auto found = mReaders.find(device);
    if (found == mReaders.end()) {
        found = mReaders.try_emplace(device, device, mOptions.spoolPath).first;
    }
    return found->second;
}

int ModemWatch::StorePass(const std::string& device, ModemPort& port) {
    const auto choose = [this, &device](const JoinedSms& sms) {
        if (sms.text.rfind(kSelfSmsPrefix, 0) != 0) {
            // Without a spool a member's message stays where it is safe: in the modem.
            return mOptions.spoolPath.empty() ? StoredChoice::Leave : StoredChoice::Reply;
        }
        if (!SameLine(sms.sender, mOptions.settings.selfNumber, mOptions.countryCode)) {
            // Our text from someone else: no proof of the own line, and nobody's SMS.
            if (mSinks.journal) {
                mSinks.journal("Modemwache: SMS mit dem Text des Selbsttests von " + sms.sender +
                               " nicht gezählt, sie kam nicht von der eigenen Nummer " +
                               mOptions.settings.selfNumber + ".");
            }
        } else if (mSelfSms && sms.text == mSelfSms->text && mSelfArrivedOn.empty()) {
            mSelfArrivedOn = device;
            mSelfArrivedAt = mClock.Now();
            mSelfSms->nextPoll = mSelfArrivedAt;
        }
        // Ours, also one of an earlier day that came too late: read, then deleted.
        return StoredChoice::Drop;
    };
    const std::uint32_t timeoutMs = std::max(mOptions.listTimeoutMs, mOptions.replyTimeoutMs);
    const InboxPass pass = Reader(device).Read(
        port, timeoutMs, choose,
        std::chrono::duration_cast<std::chrono::seconds>(mClock.Now().time_since_epoch()).count(),
        std::chrono::steady_clock::now());
    for (const std::string& note : pass.notes) {
        if (mSinks.journal) mSinks.journal("Modemwache: " + note);
    }
    if (!pass.kept.empty() && mFollower) mFollower->Notify();
    return pass.listed ? pass.deleted : -1;
}

void ModemWatch::Hold() {
    if (mGate.RunWaiting()) {
        Release();
        return;
    }
    if (!mHolding) {
        if (std::chrono::steady_clock::now() < mHoldFrom || !mGate.TryLook()) return;
        mHolding = true;
    }
    const std::vector<std::string> devices = Devices();
    std::erase_if(mHeld, [&devices](const auto& entry) {
        return std::find(devices.begin(), devices.end(), entry.first) == devices.end();
    });
    const auto now = std::chrono::steady_clock::now();
    for (const std::string& device : devices) {
        HeldPort& held = mHeld[device];
        if (!held.port) held.port = std::make_unique<ModemPort>(*mHeldClock);
        ModemPort& port = *held.port;
        if (port.IsOpen() && port.Lost()) port.ClosePort();
        // Let go for a moment now and then: a sender the monitor was not told of waits for it.
        if (port.IsOpen() && now - held.openedAt >= mOptions.shareEvery) {
            port.ClosePort();
            held.nextOpen = now + mOptions.shareGap;
        }
        if (port.IsOpen() || now < held.nextOpen || mGate.RunWaiting()) continue;
        std::string problem;
        if (!OpenPort(port, device, problem)) {
            held.nextOpen = now + mOptions.reopenEvery;
            continue;
        }
        held.openedAt = now;
        held.prepared = false;
        held.nextPass = now;  // what came while nobody listened
    }
}

void ModemWatch::Release() {
    for (auto& [device, held] : mHeld) {
        if (held.port && held.port->IsOpen()) {
            AbortCutCommand(*held.port, *mHeldClock);
            held.port->ClosePort();
        }
        held.port.reset();
        held.nextOpen = {};
    }
    // A fresh clock for the next hold: only a wait of that hold may count as cut short.
    mHeldClock = std::make_unique<GiveWayClock>(mGate);
    if (!mHolding) return;
    mHolding = false;
    mGate.LookEnded();
}

void ModemWatch::ServeHeld() {
    if (!mHolding) return;
    for (auto& [device, held] : mHeld) {
        if (mGate.RunWaiting()) return;
        if (!held.port || !held.port->IsOpen()) continue;
        ModemPort& port = *held.port;
        port.ReadWaiting();
        if (port.Lost()) {
            port.ClosePort();
            held.nextOpen = std::chrono::steady_clock::now() + mOptions.reopenEvery;
            continue;
        }
        const bool announced = port.TakeNewSmsNotice();
        if (!announced && std::chrono::steady_clock::now() < held.nextPass) continue;
        if (!held.prepared) {
            // PDU mode, and each new SMS announced with its place (+CMTI: "SM",<index>).
            held.prepared =
                port.PrepareSession(mOptions.replyTimeoutMs) &&
                port.Exchange("AT+CNMI=2,1,0,0,0\r", mOptions.replyTimeoutMs).find("OK") !=
                    std::string::npos;
        }
        // A modem that does not take PDU mode is no store to read (a silent one is the look's).
        const int taken = held.prepared ? StorePass(device, port) : -1;
        if (taken < 0) held.prepared = false;
        // What the modem announced during the pass (a full store refilled while we deleted) is
        // read right after it; after a pass that took something the store is looked at again
        // soon, as the network sends what it held back for a full store in bursts.
        const auto now = std::chrono::steady_clock::now();
        held.nextPass = port.TakeNewSmsNotice() ? now
                        : taken > 0 ? now + std::min(mOptions.storeLookEvery, kSoonAfterTaking)
                                    : now + mOptions.storeLookEvery;
    }
}

void ModemWatch::WaitForWork(SystemTime next) {
    using namespace std::chrono;
    auto wait = std::clamp<system_clock::duration>(next - mClock.Now(), seconds(0), kLongestWait);
    const auto now = steady_clock::now();
    std::vector<pollfd> fds;
    fds.push_back({mWake[0], POLLIN, 0});
    if (mHolding) {
        fds.push_back({mGate.WakeDescriptor(), POLLIN, 0});
        for (const auto& [device, held] : mHeld) {
            if (held.port && held.port->IsOpen()) {
                fds.push_back({held.port->Descriptor(), POLLIN, 0});
                wait = std::min<system_clock::duration>(wait, held.nextPass - now);
                wait = std::min<system_clock::duration>(wait,
                                                        held.openedAt + mOptions.shareEvery - now);
            } else {
                wait = std::min<system_clock::duration>(wait, held.nextOpen - now);
            }
        }
    } else if (now < mHoldFrom) {
        wait = std::min<system_clock::duration>(wait, mHoldFrom - now);
    } else {
        // While a run has the ports: its end is looked for every second.
        wait = std::min<system_clock::duration>(wait, seconds(1));
    }
    const auto ms = std::max<long long>(0, duration_cast<milliseconds>(wait).count());
    {
        std::lock_guard lock(mDevicesMutex);
        if (mDevicesChanged) return;
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(ms));
    if (ready > 0 && fds[0].revents != 0) {
        char sink[64];
        while (::read(mWake[0], sink, sizeof sink) > 0) {
        }
    }
}

void ModemWatch::PublishState() {
    if (!mSinks.state) return;
    std::vector<ModemStatus> modems = mStatus;
    if (mRoundTrip) {
        if (modems.empty()) modems.push_back({});
        modems.front().roundTrip = mRoundTrip;
        modems.front().roundTripAt = mRoundTripAt;
    }
    mSinks.state(modems);
}

std::string ModemStatusLine(const std::vector<ModemStatus>& modems) {
    std::string line;
    for (const ModemStatus& modem : modems) {
        if (!line.empty()) line += "; ";
        line += modems.size() > 1 ? "Modem " + modem.device + ": " : "Modem: ";
        if (!modem.answered) {
            line += "antwortet nicht";
        } else {
            line += modem.registered ? "eingebucht" : "nicht eingebucht";
            if (!modem.operatorName.empty()) line += " (" + modem.operatorName + ")";
            if (modem.signalDbm) line += ", " + std::to_string(*modem.signalDbm) + " dBm";
        }
        if (modem.checkedAt != SystemTime{}) line += ", geprüft " + ClockText(modem.checkedAt);
        if (modem.roundTrip) {
            line += ", SMS an sich selbst " +
                    std::to_string((modem.roundTrip->count() + 500) / 1000) + " s (" +
                    ClockText(modem.roundTripAt) + ")";
        }
    }
    return line;
}

}  // namespace pagora
