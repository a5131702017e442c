#include "sender/dispatch/ModemPool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/Cp1252.h"
#include "common/SenderProcess.h"
#include "modem/ModemError.h"
#include "modem/ModemPort.h"
#include "modem/SimUnlock.h"
#include "sender/dispatch/RecipientQueue.h"

namespace pagora {

namespace {

constexpr int kProbeAttempts = 5;
// The monitor's modem watch may hold a port for one look (six questions of at most 5 s each);
// a run it was not told of (pagora-admin alarm, test-sms) waits that out instead of failing.
constexpr std::uint32_t kBusyPortWaitMs = 32000;
// How often a failed modem looks whether it is its turn to try again.
constexpr std::uint32_t kRetryLookMs = 500;

// Why a modem stopped, for the operator: what happened and what to do about it (UTF-8).
struct Failure {
    std::string what;
    std::string fix;
    std::string text;  // the transport's own text, Windows-1252, where there is one
    // Nothing in this run can mend it (no such device, a SIM that cannot send): the modem
    // leaves the run and is not tried again.
    bool forGood = false;
};

// The device of a modem does not exist at all: no plugging in during a run brings it.
bool Missing(const std::string& path) {
    if (path.empty()) return true;
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The error code of a "+CMS ERROR: n" or "+CME ERROR: n" line; -1 for any other.
int ErrorCode(const std::string& line, const char* prefix) {
    if (line.rfind(prefix, 0) != 0) return -1;
    const std::string digits = line.substr(std::string(prefix).size());
    char* end = nullptr;
    const long code = std::strtol(digits.c_str(), &end, 10);
    return end == digits.c_str() ? -1 : static_cast<int>(code);
}

// An answer that is the phone's error line, so the network took nothing.
bool IsErrorLine(const std::string& line) {
    return line == "ERROR" || line.rfind("+CMS ERROR:", 0) == 0 ||
           line.rfind("+CME ERROR:", 0) == 0;
}

enum class SimFault { None, Pin, Puk, NotReady };

// What the SIM's answer to AT+CPIN? says; only clear answers count, a phone that does not
// know the question is no fault.
SimFault SimFaultOfState(const std::string& answer) {
    switch (ParseSimState(answer)) {
        case SimState::WantsPin:
            return SimFault::Pin;
        case SimState::WantsPuk:
            return SimFault::Puk;
        default:
            break;
    }
    const std::size_t at = answer.find("+CME ERROR:");
    if (at == std::string::npos) return SimFault::None;
    const int code =
        ErrorCode(answer.substr(at, answer.find_first_of("\r\n", at) - at), "+CME ERROR:");
    // 10: no SIM inserted, 13: SIM failure, 15: wrong SIM.
    return code == 10 || code == 13 || code == 15 ? SimFault::NotReady : SimFault::None;
}

// A submission refused with a SIM error (+CMS ERROR 310 to 318): this modem cannot send.
SimFault SimFaultOfRefusal(const std::string& detail) {
    const int code = ErrorCode(detail, "+CMS ERROR:");
    if (code < 310 || code > 318) return SimFault::None;
    if (code == 311 || code == 312 || code == 317) return SimFault::Pin;
    if (code == 316 || code == 318) return SimFault::Puk;
    return SimFault::NotReady;
}

Failure FromException(const ModemError& error) {
    if (error.GetMessageText() == kNoPhoneAnswerText) {
        return {"antwortet nicht",
                "Bitte Modem, USB-Kabel und Stromversorgung prüfen und ob 'com_device' den "
                "AT-Port des Modems nennt (pagora-admin check).",
                error.GetMessageText()};
    }
    std::string what = "lässt sich nicht öffnen";
    if (!error.Detail().empty()) what += " (" + Cp1252ToUtf8(error.Detail()) + ")";
    return {what, "Bitte den Anschluss des Modems und 'com_device' prüfen (pagora-admin check).",
            error.GetMessageText()};
}

struct Modem {
    Modem(int number, std::string path, SenderClock& clock, const ModemPoolOptions& options)
        : number(number),
          path(std::move(path)),
          port(clock),
          sim(options.simPinFile, options.stateDirectory) {}
    const int number;
    const std::string path;
    ModemPort port;
    SimUnlock sim;
    bool ready = false;
    bool outage = false;              // a failure was reported and the modem has not returned
    bool gone = false;                // out of this run for good
    std::vector<std::size_t> streak;  // unconfirmed in a row, still held
    int refusals = 0;                 // refused in a row (nothing left)
};

class PoolRun {
public:
    PoolRun(const ModemPoolOptions& options, SenderClock& clock, const DispatchSinks& sinks,
            const std::string& text, std::vector<Recipient> recipients)
        : mOptions(options),
          mClock(clock),
          mSinks(sinks),
          mText(text),
          mQueue(std::move(recipients)),
          mStart(clock.TickMs()),
          mTries(mQueue.Size(), 0) {}

    PoolResult Run() {
        std::vector<std::unique_ptr<Modem>> modems;
        for (std::size_t i = 0; i < mOptions.devices.size(); ++i) {
            modems.push_back(std::make_unique<Modem>(static_cast<int>(i) + 1, mOptions.devices[i],
                                                     mClock, mOptions));
        }
        if (modems.size() == 1) {
            Work(*modems.front());
        } else {
            std::vector<std::thread> threads;
            for (auto& modem : modems) threads.emplace_back([this, &modem] { Work(*modem); });
            for (std::thread& thread : threads) thread.join();
        }
        PoolResult result;
        result.due = static_cast<int>(mQueue.Size());
        result.confirmed = mQueue.ConfirmedCount();
        // A test run that reached no modem says so in its message box.
        bool allGone = false;
        {
            std::lock_guard lock(mMutex);
            allGone = mGone == mOptions.devices.size();
        }
        for (std::size_t index : mOptions.testRun ? std::vector<std::size_t>{} : mQueue.Left()) {
            const Recipient& recipient = mQueue.At(index);
            mSinks.log(
                "Fehler: Keine SMS an '" + recipient.displayName + "' (Tel: " + recipient.digits +
                ") gesendet: " +
                (allGone ? "kein Modem kann senden" : "kein Modem bereit bis zum Ende der Frist"));
        }
        std::lock_guard lock(mMutex);
        result.unreachable = !mEverReady;
        result.failureText = mFirstFailureText;
        return result;
    }

private:
    std::string Name(const Modem& modem) const {
        return mOptions.devices.size() == 1
                   ? "Das Modem " + modem.path
                   : "Modem " + std::to_string(modem.number) + " (" + modem.path + ")";
    }

    // " über Modem 2" where several modems send; a single one is named once at the start.
    std::string Via(const Modem& modem) const {
        if (mOptions.devices.size() < 2) return {};
        return " \xFC"
               "ber Modem " +
               std::to_string(modem.number);
    }

    bool PastLimit() { return mClock.TickMs() - mStart >= mOptions.limitMs; }

    std::uint32_t RemainingMs() {
        const std::uint32_t used = mClock.TickMs() - mStart;
        return used >= mOptions.limitMs ? 0 : mOptions.limitMs - used;
    }

    // Never past the run's limit.
    std::uint32_t BusyWaitMs() {
        const std::uint32_t used = mClock.TickMs() - mStart;
        return used >= mOptions.limitMs ? 0 : std::min(kBusyPortWaitMs, mOptions.limitMs - used);
    }

    void Work(Modem& modem) {
        bool firstConnect = true;
        for (;;) {
            if (PastLimit()) {
                mQueue.Close();
                break;
            }
            if (modem.gone) break;
            if (!modem.ready) {
                std::optional<Failure> failure = Connect(modem, firstConnect);
                firstConnect = false;
                if (failure && failure->forGood) {
                    Leave(modem, *failure);
                    break;
                }
                if (failure) {
                    if (!modem.outage) Report(modem, *failure);
                    if (mOptions.testRun || !AwaitRetry()) break;
                    continue;
                }
                Returned(modem);
            }
            const std::optional<std::size_t> index = mQueue.Take(modem.streak.size());
            if (!index) break;
            SendTo(modem, *index);
            // Only a modem that just answered: a silent one would hold the run for the listing.
            if (modem.ready && modem.streak.empty() && mOptions.betweenMessages) {
                mOptions.betweenMessages(modem.port, modem.path, false);
            }
        }
        for (std::size_t held : modem.streak) mQueue.Unconfirmed(held);
        const bool answered = modem.streak.empty();
        modem.streak.clear();
        if (modem.ready && answered && mOptions.betweenMessages) {
            mOptions.betweenMessages(modem.port, modem.path, true);
        }
        if (modem.ready) SetReady(modem, false);
        modem.port.ClosePort();
    }

    // Opens, wakes and probes the modem, enters the SIM's PIN and selects PDU mode. The first
    // time with the probe's re-tries and every error in the log (while another modem sends, the
    // first failure is reported at once); a failed modem tried again quietly, once per turn. A
    // device that does not exist or a SIM that cannot send is a failure for good.
    std::optional<Failure> Connect(Modem& modem, bool firstTime) {
        const int attempts = mOptions.testRun || !firstTime ? 1 : kProbeAttempts;
        std::optional<Failure> failure;
        if (firstTime && Missing(modem.path)) {
            std::lock_guard lock(mMutex);
            if (mFirstFailureText.empty()) mFirstFailureText = kPortOpenErrorText;
            return Failure{
                modem.path.empty()
                    ? "hat keinen Anschluss (" +
                          Cp1252ToUtf8(PortFailureDetail(modem.path, mOptions.port, 0)) + ")"
                    : "ist nicht vorhanden",
                "Bitte 'com_device' in [system] und 'com_port' prüfen und das Modem anschließen "
                "(pagora-admin check).",
                kPortOpenErrorText, true};
        }
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            // The run's limit ends the probes too: the sender must end by itself within it.
            if (attempt > 1 && PastLimit()) break;
            try {
                if (!modem.port.IsOpen() || modem.port.Lost()) {
                    modem.port.OpenDevice(modem.path, mOptions.port, BusyWaitMs());
                    // A late answer meant for the last owner (the monitor's modem watch) is not
                    // taken for ours; a phone that says nothing at all is not asked more.
                    const bool heard = modem.port.TakeOver(mOptions.timeoutMs);
                    // A SIM that waits for its PIN first: some phones answer nothing else until
                    // then.
                    if (!heard && (!modem.sim.Enabled() || modem.sim.Done())) {
                        throw ModemError(kNoPhoneAnswerText);
                    }
                    modem.sim.Unlock(modem.port, mOptions.timeoutMs, mSinks.log);
                    const SimFault sim =
                        SimFaultOfState(modem.port.Exchange("AT+CPIN?\r", mOptions.timeoutMs));
                    if (sim != SimFault::None) return SimFailure(sim, {});
                }
                modem.port.ProbePhone(mOptions.timeoutMs);
                if (!modem.port.PrepareSession(mOptions.timeoutMs)) {
                    mSinks.log(
                        Cp1252OrAsIs(Name(modem) + " bestätigt den PDU-Modus (AT+CMGF=0) nicht"));
                }
                return std::nullopt;
            } catch (const ModemError& error) {
                if (firstTime) LogTransportError(error);
                failure = FromException(error);
                modem.port.ClosePort();
                // While another modem sends, the first clear failure is the news; also when
                // the other one got ready only while this one waited to try again.
                if (OthersLive(modem)) break;
                if (attempt < attempts) mClock.Sleep(std::min(mOptions.waitMs, RemainingMs()));
                if (OthersLive(modem)) break;
            }
        }
        return failure;
    }

    bool OthersLive(const Modem& modem) {
        std::lock_guard lock(mMutex);
        return mLive - (modem.ready ? 1 : 0) > 0;
    }

    // A SIM that cannot send: what it wants and how to give it that, with the PIN file of the
    // settings (never its content).
    Failure SimFailure(SimFault fault, const std::string& detail) const {
        const std::string shown = detail.empty() ? std::string() : " (" + detail + ")";
        const std::string& file = mOptions.simPinFile;
        Failure failure;
        failure.forGood = true;
        switch (fault) {
            case SimFault::Pin: {
                failure.what = "kann nicht senden, weil seine SIM-Karte die PIN verlangt" + shown;
                std::string problem;
                if (file.empty()) {
                    failure.fix =
                        "Bitte die PIN in eine Datei schreiben, die nur ihr Eigentümer und die "
                        "Gruppe lesen dürfen (Rechte 0600 oder 0640), die Datei in [system] "
                        "'sim_pin_file' eintragen und pagora-admin check ausführen.";
                } else if (std::optional<std::string> pin = ReadSimPinFile(file, problem)) {
                    std::fill(pin->begin(), pin->end(), '\0');
                    failure.fix = "Die PIN aus " + file +
                                  " wurde nicht angenommen: bitte die richtige PIN in diese "
                                  "Datei schreiben (Rechte 0600 oder 0640) und pagora-admin "
                                  "check ausführen.";
                } else {
                    failure.fix = problem +
                                  " Bitte das berichtigen ('sim_pin_file' in [system]) "
                                  "und pagora-admin check ausführen.";
                }
                break;
            }
            case SimFault::Puk:
                failure.what =
                    "kann nicht senden, weil seine SIM-Karte gesperrt ist und die PUK verlangt" +
                    shown;
                failure.fix = "Bitte die SIM-Karte in einem Telefon mit der PUK entsperren und " +
                              (file.empty() ? std::string("die PIN für 'sim_pin_file' in [system]")
                                            : "die PIN in " + file) +
                              " prüfen (pagora-admin check).";
                break;
            default:
                failure.what = "kann nicht senden, weil seine SIM-Karte nicht bereit ist" + shown;
                failure.fix = "Bitte prüfen, ob die SIM-Karte richtig steckt (pagora-admin check).";
                break;
        }
        return failure;
    }

    void LogTransportError(const ModemError& error) {
        mSinks.log(error.GetMessageText());
        std::string line = "pagosend: " + Cp1252ToUtf8(error.GetMessageText());
        if (!error.Detail().empty()) {
            // The message alone says neither which device nor why; the operator needs both.
            mSinks.log(error.Detail());
            line += ": " + Cp1252ToUtf8(error.Detail());
        }
        mSinks.error(line);
        std::lock_guard lock(mMutex);
        if (mFirstFailureText.empty()) mFirstFailureText = error.GetMessageText();
    }

    void SendTo(Modem& modem, std::size_t index) {
        const Recipient& recipient = mQueue.At(index);
        const int attempt = ++mTries[index];
        mSinks.log("Sende SMS an '" + recipient.displayName + "' (Tel: " + recipient.digits +
                   ", Nummernformat: " + (recipient.international ? "International" : "National") +
                   ")" + Via(modem) +
                   (attempt > 1 ? ", erneuter Versuch " + std::to_string(attempt - 1) : ""));
        SmsMessage message;
        message.text = mText;
        message.serviceCentreType = kNumberTypeUnknown;
        message.destinationNumber = recipient.digits;
        message.destinationType =
            recipient.international ? kNumberTypeInternational : kNumberTypeUnknown;
        message.useValidityPeriod = false;
        message.requestStatusReport = false;
        message.replacementChar = '_';
        const SubmitResult result =
            modem.port.SendMessage(message, mOptions.timeoutMs, mOptions.waitMs);

        if (result.outcome == SubmitOutcome::Confirmed) {
            mQueue.Confirmed(index);
            // The modem works: the messages it left unanswered after their PDU stay missed (the
            // network may have sent them); the refused ones are in the queue again.
            for (std::size_t held : modem.streak) mQueue.Unconfirmed(held);
            modem.streak.clear();
            modem.refusals = 0;
            mSinks.log("SMS an '" + recipient.displayName + "' best\xE4tigt (Referenz " +
                       result.reference + ")" + Via(modem));
            if (!mOptions.testRun) {
                mSinks.error(
                    ConfirmedLine(mQueue.ConfirmedCount(), static_cast<int>(mQueue.Size())));
            }
            if (mOptions.confirmed) mOptions.confirmed(recipient);
            return;
        }
        std::string line = "Fehler: Keine Best\xE4tigung vom Mobilfunktelefon f\xFCr die SMS an '" +
                           recipient.displayName + "'";
        if (!result.detail.empty()) line += " (" + result.detail + ")";
        mSinks.log(line);
        if (result.outcome == SubmitOutcome::Unencodable) {
            mQueue.Unconfirmed(index);
            return;
        }
        // Refused before or at the prompt, or with an error after the PDU: the network took
        // nothing, so another try cannot send it twice. Only silence after the PDU may.
        const bool notSent = !result.pduWritten || (result.outcome == SubmitOutcome::Refused &&
                                                    IsErrorLine(result.detail));
        if (notSent) {
            Requeue(modem, index, result.detail);
        } else {
            modem.streak.push_back(index);
        }
        const SimFault sim = SimFaultOfRefusal(result.detail);
        if (sim != SimFault::None) {
            Leave(modem, SimFailure(sim, result.detail));
            return;
        }
        std::optional<Failure> failure;
        if (result.outcome == SubmitOutcome::PortLost) {
            failure = Failure{"ist nicht mehr erreichbar (vom USB getrennt?)",
                              "Bitte Modem und USB-Kabel prüfen (pagora-admin check).",
                              {}};
        } else if (modem.streak.size() + static_cast<std::size_t>(modem.refusals) >= 2) {
            failure = Failure{
                "hat zwei SMS nacheinander nicht bestätigt (" + Cp1252ToUtf8(result.detail) + ")",
                "Bitte SIM-Karte (Guthaben, Vertrag), Netz und Empfang prüfen "
                "(pagora-admin check).",
                {}};
        } else {
            mClock.Sleep(std::min(mOptions.waitMs, RemainingMs()));
            // Silence may be a phone that died: its probes tell within one cycle.
            if (result.outcome == SubmitOutcome::NoAnswer) failure = Connect(modem, true);
        }
        if (failure) Fail(modem, *failure);
    }

    // Back to the end of the queue, for this modem or another; the log says so.
    void Requeue(Modem& modem, std::size_t index, const std::string& detail) {
        ++modem.refusals;
        if (!mQueue.Retry(index)) return;
        const Recipient& recipient = mQueue.At(index);
        mSinks.log("Die SMS an '" + recipient.displayName + "' wurde nicht angenommen" +
                   (detail.empty() ? std::string() : " (" + detail + ")") +
                   "; sie wird erneut gesendet");
    }

    void Fail(Modem& modem, const Failure& failure) {
        SetReady(modem, false);
        modem.port.ClosePort();
        for (std::size_t held : modem.streak) mQueue.GiveBack(held);
        modem.streak.clear();
        modem.refusals = 0;
        if (!modem.outage) Report(modem, failure);
    }

    // Out of the run for good: what it held goes to the others, and when no modem is left the
    // run ends now instead of waiting for its limit.
    void Leave(Modem& modem, const Failure& failure) {
        if (modem.ready) SetReady(modem, false);
        modem.port.ClosePort();
        for (std::size_t held : modem.streak) mQueue.GiveBack(held);
        modem.streak.clear();
        modem.gone = true;
        bool allGone = false;
        {
            std::lock_guard lock(mMutex);
            allGone = ++mGone == mOptions.devices.size();
        }
        Report(modem, failure);
        if (allGone) mQueue.Close();
    }

    void Report(Modem& modem, const Failure& failure) {
        modem.outage = true;
        int live = 0;
        {
            std::lock_guard lock(mMutex);
            live = mLive;
        }
        std::size_t gone = 0;
        {
            std::lock_guard lock(mMutex);
            gone = mGone;
        }
        const int confirmed = mQueue.ConfirmedCount();
        std::string sentence = Name(modem) + " " + failure.what + ": bisher " +
                               std::to_string(confirmed) + " von " + std::to_string(mQueue.Size()) +
                               " SMS bestätigt. ";
        const bool othersLeft = gone < mOptions.devices.size();
        if (confirmed == static_cast<int>(mQueue.Size())) {
            // Nothing is left to send: no word about who sends it.
        } else if (live > 0) {
            sentence += "Die übrigen SMS senden die anderen Modems. ";
        } else if (failure.forGood) {
            sentence += othersLeft ? "Die übrigen SMS senden die anderen Modems. "
                                   : "Kein Modem kann die übrigen SMS senden; der Lauf endet. ";
        } else if (!mOptions.testRun) {
            sentence += RemainingMs() >= mOptions.retryMs
                            ? "Der Sender versucht es alle " +
                                  std::to_string(mOptions.retryMs / 1000) + " s erneut. "
                            : std::string("Die Frist des Laufs lässt keinen neuen Versuch zu. ");
        }
        sentence += failure.fix;
        mSinks.log("Fehler: " + Cp1252OrAsIs(sentence));
        // A test run's failure is shown to the one who started it; it is no alarm's fault.
        if (!mOptions.testRun) mSinks.fault(sentence);
    }

    void Returned(Modem& modem) {
        SetReady(modem, true);
        if (!modem.outage) return;
        modem.outage = false;
        const std::string sentence = Name(modem) + " antwortet wieder; die übrigen SMS folgen.";
        mSinks.log(Cp1252OrAsIs(sentence));
        mSinks.error("pagosend: " + sentence);
    }

    void SetReady(Modem& modem, bool ready) {
        modem.ready = ready;
        std::lock_guard lock(mMutex);
        mLive += ready ? 1 : -1;
        if (ready) mEverReady = true;
    }

    // A failed modem waits while others carry the queue; when none is left and recipients
    // still wait, it is tried again every RetryMs. False when there is nothing left to do.
    bool AwaitRetry() {
        std::uint32_t alone = 0;
        for (;;) {
            if (mQueue.Finished() || PastLimit()) return false;
            bool othersLive = false;
            {
                std::lock_guard lock(mMutex);
                othersLive = mLive > 0;
            }
            if (othersLive || !mQueue.HasWaiting()) {
                alone = 0;
            } else if (alone >= mOptions.retryMs) {
                return true;
            }
            const std::uint32_t step =
                std::min({kRetryLookMs, std::max(mOptions.retryMs, 1u), RemainingMs()});
            mClock.Sleep(step);
            alone += step;
        }
    }

    const ModemPoolOptions& mOptions;
    SenderClock& mClock;
    const DispatchSinks& mSinks;
    const std::string& mText;
    RecipientQueue mQueue;
    const std::uint32_t mStart;
    std::vector<int> mTries;  // sendings per recipient, each by one holder at a time
    std::mutex mMutex;
    int mLive = 0;
    std::size_t mGone = 0;  // modems out of the run for good
    bool mEverReady = false;
    std::string mFirstFailureText;
};

}  // namespace

ModemPool::ModemPool(ModemPoolOptions options, SenderClock& clock, DispatchSinks sinks)
    : mOptions(std::move(options)), mClock(clock), mSinks(std::move(sinks)) {}

PoolResult ModemPool::Send(const std::string& text, std::vector<Recipient> recipients) {
    if (mOptions.devices.empty()) mOptions.devices.emplace_back();
    PoolResult empty;
    if (recipients.empty()) return empty;
    PoolRun run(mOptions, mClock, mSinks, text, std::move(recipients));
    return run.Run();
}

}  // namespace pagora
