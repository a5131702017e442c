#include "sender/dispatch/ModemPool.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/Cp1252.h"
#include "common/SenderProcess.h"
#include "sender/dispatch/RecipientQueue.h"
#include "sender/dispatch/SimUnlock.h"
#include "sender/transport/ModemError.h"
#include "sender/transport/ModemPort.h"

namespace pagora {

namespace {

constexpr int kProbeAttempts = 5;
// A modem's port needs a moment after it opens before it listens; a fixed short pause, not a
// share of the plan's wait.
constexpr std::uint32_t kSettleAfterOpenMs = 250;
// The monitor's modem watch may hold a port for one look (six questions of at most 5 s each);
// a run it was not told of (pagora-admin alarm, test-sms) waits that out instead of failing.
constexpr std::uint32_t kBusyPortWaitMs = 32000;
// How often a failed modem looks whether it is its turn to try again.
constexpr std::uint32_t kRetryLookMs = 500;

// Why a modem stopped, for the operator: what happened and what to do about it (UTF-8).
struct Failure {
    std::string What;
    std::string Fix;
    std::string Text;  // the transport's own text, Windows-1252, where there is one
};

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
        : Number(number),
          Path(std::move(path)),
          Port(clock),
          Sim(options.SimPinFile, options.StateDirectory) {}
    const int Number;
    const std::string Path;
    ModemPort Port;
    SimUnlock Sim;
    bool Ready = false;
    bool Outage = false;              // a failure was reported and the modem has not returned
    std::vector<std::size_t> Streak;  // unconfirmed in a row, still held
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
          mStart(clock.TickMs()) {}

    PoolResult Run() {
        std::vector<std::unique_ptr<Modem>> modems;
        for (std::size_t i = 0; i < mOptions.Devices.size(); ++i) {
            modems.push_back(std::make_unique<Modem>(static_cast<int>(i) + 1, mOptions.Devices[i],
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
        result.Due = static_cast<int>(mQueue.Size());
        result.Confirmed = mQueue.ConfirmedCount();
        // A test run that reached no modem says so in its message box.
        for (std::size_t index : mOptions.TestRun ? std::vector<std::size_t>{} : mQueue.Left()) {
            const Recipient& recipient = mQueue.At(index);
            mSinks.Log("Fehler: Keine SMS an '" + recipient.DisplayName + "' (Tel: " +
                       recipient.Digits + ") gesendet: kein Modem bereit bis zum Ende der Frist");
        }
        std::lock_guard lock(mMutex);
        result.Unreachable = !mEverReady;
        result.FailureText = mFirstFailureText;
        return result;
    }

private:
    std::string Name(const Modem& modem) const {
        return mOptions.Devices.size() == 1
                   ? "Das Modem " + modem.Path
                   : "Modem " + std::to_string(modem.Number) + " (" + modem.Path + ")";
    }

    // " über Modem 2" where several modems send; a single one is named once at the start.
    std::string Via(const Modem& modem) const {
        if (mOptions.Devices.size() < 2) return {};
        return " \xFC"
               "ber Modem " +
               std::to_string(modem.Number);
    }

    bool PastLimit() { return mClock.TickMs() - mStart >= mOptions.LimitMs; }

    // Never past the run's limit.
    std::uint32_t BusyWaitMs() {
        const std::uint32_t used = mClock.TickMs() - mStart;
        return used >= mOptions.LimitMs ? 0 : std::min(kBusyPortWaitMs, mOptions.LimitMs - used);
    }

    void Work(Modem& modem) {
        bool firstConnect = true;
        for (;;) {
            if (PastLimit()) {
                mQueue.Close();
                break;
            }
            if (!modem.Ready) {
                std::optional<Failure> failure = Connect(modem, firstConnect);
                firstConnect = false;
                if (failure) {
                    if (!modem.Outage) Report(modem, *failure);
                    if (mOptions.TestRun || !AwaitRetry()) break;
                    continue;
                }
                Returned(modem);
            }
            const std::optional<std::size_t> index = mQueue.Take(modem.Streak.size());
            if (!index) break;
            SendTo(modem, *index);
        }
        for (std::size_t held : modem.Streak) mQueue.Unconfirmed(held);
        modem.Streak.clear();
        if (modem.Ready) SetReady(modem, false);
        modem.Port.ClosePort();
    }

    // Opens, wakes and probes the modem, enters the SIM's PIN and selects PDU mode. The first
    // time with the probe's re-tries and every error in the log; a failed modem tried again
    // quietly, once per turn.
    std::optional<Failure> Connect(Modem& modem, bool firstTime) {
        const int attempts = mOptions.TestRun || !firstTime ? 1 : kProbeAttempts;
        std::optional<Failure> failure;
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            try {
                if (!modem.Port.IsOpen() || modem.Port.Lost()) {
                    modem.Port.OpenDevice(modem.Path, mOptions.Port, BusyWaitMs());
                    mClock.Sleep(kSettleAfterOpenMs);
                }
                // A SIM that waits for its PIN first: some phones answer nothing else until then.
                modem.Sim.Unlock(modem.Port, mOptions.TimeoutMs, mSinks.Log);
                modem.Port.ProbePhone(mOptions.TimeoutMs);
                if (!modem.Port.PrepareSession(mOptions.TimeoutMs)) {
                    mSinks.Log(
                        Cp1252OrAsIs(Name(modem) + " bestätigt den PDU-Modus (AT+CMGF=0) nicht"));
                }
                return std::nullopt;
            } catch (const ModemError& error) {
                if (firstTime) LogTransportError(error);
                failure = FromException(error);
                modem.Port.ClosePort();
                if (attempt < attempts) mClock.Sleep(mOptions.WaitMs);
            }
        }
        return failure;
    }

    void LogTransportError(const ModemError& error) {
        mSinks.Log(error.GetMessageText());
        std::string line = "pagosend: " + Cp1252ToUtf8(error.GetMessageText());
        if (!error.Detail().empty()) {
            // The message alone says neither which device nor why; the operator needs both.
            mSinks.Log(error.Detail());
            line += ": " + Cp1252ToUtf8(error.Detail());
        }
        mSinks.Error(line);
        std::lock_guard lock(mMutex);
        if (mFirstFailureText.empty()) mFirstFailureText = error.GetMessageText();
    }

    void SendTo(Modem& modem, std::size_t index) {
        const Recipient& recipient = mQueue.At(index);
        mSinks.Log("Sende SMS an '" + recipient.DisplayName + "' (Tel: " + recipient.Digits +
                   ", Nummernformat: " + (recipient.International ? "International" : "National") +
                   ")" + Via(modem));
        SmsMessage message;
        message.Text = mText;
        message.ServiceCentreType = kNumberTypeUnknown;
        message.DestinationNumber = recipient.Digits;
        message.DestinationType =
            recipient.International ? kNumberTypeInternational : kNumberTypeUnknown;
        message.UseValidityPeriod = false;
        message.RequestStatusReport = false;
        message.ReplacementChar = '_';
        const SubmitResult result =
            modem.Port.SendMessage(message, mOptions.TimeoutMs, mOptions.WaitMs);

        if (result.Outcome == SubmitOutcome::Confirmed) {
            mQueue.Confirmed(index);
            // The modem works: the messages it missed before stay missed.
            for (std::size_t held : modem.Streak) mQueue.Unconfirmed(held);
            modem.Streak.clear();
            mSinks.Log("SMS an '" + recipient.DisplayName + "' best\xE4tigt (Referenz " +
                       result.Reference + ")" + Via(modem));
            if (!mOptions.TestRun) {
                mSinks.Error(
                    ConfirmedLine(mQueue.ConfirmedCount(), static_cast<int>(mQueue.Size())));
            }
            return;
        }
        std::string line = "Fehler: Keine Best\xE4tigung vom Mobilfunktelefon f\xFCr die SMS an '" +
                           recipient.DisplayName + "'";
        if (!result.Detail.empty()) line += " (" + result.Detail + ")";
        mSinks.Log(line);
        if (result.Outcome == SubmitOutcome::Unencodable) {
            mQueue.Unconfirmed(index);
            return;
        }
        modem.Streak.push_back(index);
        std::optional<Failure> failure;
        if (result.Outcome == SubmitOutcome::PortLost) {
            failure = Failure{"ist nicht mehr erreichbar (vom USB getrennt?)",
                              "Bitte Modem und USB-Kabel prüfen (pagora-admin check).",
                              {}};
        } else if (modem.Streak.size() >= 2) {
            failure = Failure{
                "hat zwei SMS nacheinander nicht bestätigt (" + Cp1252ToUtf8(result.Detail) + ")",
                "Bitte SIM-Karte (Guthaben, Vertrag), Netz und Empfang prüfen "
                "(pagora-admin check).",
                {}};
        } else {
            mClock.Sleep(mOptions.WaitMs);
            // Silence may be a phone that died: its probes tell within one cycle.
            if (result.Outcome == SubmitOutcome::NoAnswer) failure = Connect(modem, true);
        }
        if (failure) Fail(modem, *failure);
    }

    void Fail(Modem& modem, const Failure& failure) {
        SetReady(modem, false);
        modem.Port.ClosePort();
        for (std::size_t held : modem.Streak) mQueue.GiveBack(held);
        modem.Streak.clear();
        if (!modem.Outage) Report(modem, failure);
    }

    void Report(Modem& modem, const Failure& failure) {
        modem.Outage = true;
        int live = 0;
        {
            std::lock_guard lock(mMutex);
            live = mLive;
        }
        std::string sentence = Name(modem) + " " + failure.What + ": bisher " +
                               std::to_string(mQueue.ConfirmedCount()) + " von " +
                               std::to_string(mQueue.Size()) + " SMS bestätigt. ";
        if (live > 0) {
            sentence += "Die übrigen SMS senden die anderen Modems. ";
        } else if (!mOptions.TestRun) {
            sentence += "Der Sender versucht es alle " + std::to_string(mOptions.RetryMs / 1000) +
                        " s erneut. ";
        }
        sentence += failure.Fix;
        mSinks.Log("Fehler: " + Cp1252OrAsIs(sentence));
        // A test run's failure is shown to the one who started it; it is no alarm's fault.
        if (!mOptions.TestRun) mSinks.Fault(sentence);
    }

    void Returned(Modem& modem) {
        SetReady(modem, true);
        if (!modem.Outage) return;
        modem.Outage = false;
        const std::string sentence = Name(modem) + " antwortet wieder; die übrigen SMS folgen.";
        mSinks.Log(Cp1252OrAsIs(sentence));
        mSinks.Error("pagosend: " + sentence);
    }

    void SetReady(Modem& modem, bool ready) {
        modem.Ready = ready;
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
            } else if (alone >= mOptions.RetryMs) {
                return true;
            }
            const std::uint32_t step = std::min(kRetryLookMs, std::max(mOptions.RetryMs, 1u));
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
    std::mutex mMutex;
    int mLive = 0;
    bool mEverReady = false;
    std::string mFirstFailureText;
};

}  // namespace

ModemPool::ModemPool(ModemPoolOptions options, SenderClock& clock, DispatchSinks sinks)
    : mOptions(std::move(options)), mClock(clock), mSinks(std::move(sinks)) {}

PoolResult ModemPool::Send(const std::string& text, std::vector<Recipient> recipients) {
    if (mOptions.Devices.empty()) mOptions.Devices.emplace_back();
    PoolResult empty;
    if (recipients.empty()) return empty;
    PoolRun run(mOptions, mClock, mSinks, text, std::move(recipients));
    return run.Run();
}

}  // namespace pagora
