#include "sender/dispatch/DispatchRun.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/Cp1252.h"
#include "common/FormatConstants.h"
#include "common/Scrambler.h"
#include "sender/dispatch/DispatchPlanning.h"
#include "sender/dispatch/RunLog.h"
#include "sender/dispatch/SimPin.h"
#include "sender/transport/CSMSException.h"
#include "sender/transport/CSMSMessage.h"
#include "sender/transport/CSMSSerialPort.h"
#include "sender/transport/SenderClock.h"

namespace pagora {

namespace {

constexpr int kProbeAttempts = 5;
constexpr std::uint32_t kSettleMs = 500;
constexpr std::uint32_t kFinalPauseMs = 1000;

// Plan waits are signed; the sleeps take them as unsigned, so a negative wait is a long one.
std::uint32_t Ms(std::int32_t value) { return static_cast<std::uint32_t>(value); }

DispatchClock& ClockOf(const DispatchContext& context) {
    return context.Clock != nullptr ? *context.Clock : SystemDispatchClock();
}

std::string Formatted(const char* format, int value) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

class Run {
public:
    Run(const DispatchContext& context, CRunLog& log)
        : mContext(context),
          mLog(log),
          mPort(context.Plan->ComPort),
          mTimeout(context.Plan->TimeoutMs),
          mWait(context.Plan->WaitMs),
          mClock(ClockOf(context)),
          mSim(context.SimPinFile, context.Directory) {}

    void WakePort() {
        mClock.Sleep(Ms(mWait / 3));
        try {
            CSMSSerialPort port(mClock);
            port.OpenPort(mPort);
            mClock.Sleep(Ms(mWait / 3));
            port.ClosePort();
        } catch (const CSMSException&) {
            // A phone that is not there yet shows up in the probes.
        }
    }

    // Returns the exit code.
    int Dispatch(const std::string& loopName) {
        mTestRun = loopName == kTestMarker;
        const DateTimeValue runStart = Now();
        const int weekday = runStart.GetDayOfWeek();
        mLog.Open(mContext.Directory, runStart);
        mLog.LogLine("Beginne Verarbeitung");
        mLog.LogLine(Formatted("Wartezeit zwischen SMS-Versand: %d MSec", mWait));
        mLog.LogLine(Formatted("Timeout Kommunikation mit Mobilfunktelefon: %d MSec", mTimeout));

        std::vector<std::string> groupNames;
        if (mTestRun) {
            groupNames.push_back("dummy");
        } else if (const CAlarmLoop* loop = mContext.Plan->FindLoop(loopName)) {
            groupNames = loop->GroupNames;
        }
        if (!groupNames.empty()) {
            mLog.LogLine(mTestRun ? std::string("Szenario: TESTDURCHLAUF")
                                  : "Szenario: ALARMIERUNG der Schleife '" + loopName + "'");
        }

        mText = BuildAlarmText(loopName, runStart);
        SentList sent;
        for (const std::string& groupName : groupNames) {
            std::vector<Recipient> queue;
            if (mTestRun) {
                queue = TestRecipients(mContext.TestNumber);
            } else {
                mLog.LogLine(
                    "\xDC"
                    "berpr\xFC"
                    "fe, ob folgende Gruppe zu alarmieren ist: " +
                    groupName);
                const CAlarmGroup* group = mContext.Plan->FindGroup(groupName);
                const bool due = IsGroupDue(group, runStart, weekday, Now());
                mLog.LogLine(due ? "Ja, ist zu alarmieren" : "Nein, ist nicht zu alarmieren");
                if (!due) continue;
                queue = CollectRecipients(*group, sent);
            }
            for (const Recipient& recipient : queue) {
                if (!Send(recipient)) return 1;
            }
        }
        // The last word of the run: how many of the messages handed to the phone it confirmed.
        mLog.LogLine("Ergebnis: " + std::to_string(mConfirmed) + " von " + std::to_string(mHanded) +
                     " SMS best\xE4tigt");
        mClock.Sleep(kFinalPauseMs);
        mLog.Close();
        return mConfirmed == mHanded ? kExitAllConfirmed : kExitNotAllConfirmed;
    }

private:
    // Ends a test run at the phone's first failure: the text in the log and in a box.
    bool FailTestRun(const CSMSException& error) {
        mLog.LogLine(error.GetMessageText());
        if (!error.Detail().empty()) {
            // The message alone says neither which device nor why; the operator needs both.
            mLog.LogLine(error.Detail());
            std::fprintf(stderr, "pagosend: %s: %s\n", Cp1252ToUtf8(error.GetMessageText()).c_str(),
                         Cp1252ToUtf8(error.Detail()).c_str());
        }
        if (!mTestRun) return true;
        mLog.Close();
        if (mContext.Reporter != nullptr) {
            mContext.Reporter->Show(kSenderCaption, Cp1252ToUtf8(error.GetMessageText()),
                                    MessageIcon::Error);
        }
        return false;
    }

    // Once per run, before the first probe; a port that does not open shows in the probes.
    void UnlockSim() {
        if (!mSim.Enabled() || mSim.Done()) return;
        CSMSSerialPort port(mClock);
        try {
            port.OpenPort(mPort);
        } catch (const CSMSException&) {
            return;
        }
        mSim.Unlock(port, Ms(mTimeout), [this](const std::string& line) { mLog.LogLine(line); });
    }

    // False when the run must end (test run, phone unreachable).
    bool Send(const Recipient& recipient) {
        CSMSMessage message;
        message.Text = mText;
        message.ServiceCentreType = kNumberTypeUnknown;
        message.DestinationNumber = recipient.Digits;
        message.DestinationType =
            recipient.International ? kNumberTypeInternational : kNumberTypeUnknown;
        message.UseValidityPeriod = false;
        message.RequestStatusReport = false;
        message.ReplacementChar = '_';

        if (!mPortAnnounced) {
            mLog.LogLine(
                Formatted("Verwende COM-Port %d zur Ansteuerung des Mobilfunktelefons", mPort));
            mPortAnnounced = true;
        }

        UnlockSim();
        for (int attempt = 1; attempt <= kProbeAttempts; ++attempt) {
            CSMSSerialPort port(mClock);
            try {
                port.OpenPort(mPort);
                port.ProbePhone(Ms(mTimeout));
                port.ClosePort();
                break;
            } catch (const CSMSException& error) {
                if (!FailTestRun(error)) return false;
                mClock.Sleep(Ms(mWait));  // a port that did open stays open during the pause
            }
        }

        mLog.LogLine(
            "Sende SMS an '" + recipient.DisplayName + "' (Tel: " + recipient.Digits +
            ", Nummernformat: " + (recipient.International ? "International" : "National") + ")");
        ++mHanded;
        CSMSSerialPort port(mClock);
        try {
            port.OpenPort(mPort);
        } catch (const CSMSException& error) {
            return FailTestRun(error);
        }
        const bool confirmed = port.SubmitMessage(message, Ms(mTimeout), Ms(mWait));
        if (confirmed) ++mConfirmed;
        if (!confirmed) {
            mLog.LogLine("Fehler: Keine Best\xE4tigung vom Mobilfunktelefon f\xFCr die SMS an '" +
                         recipient.DisplayName + "'");
        }
        mClock.Sleep(Ms(mWait));
        port.ClosePort();
        return true;
    }

    DateTimeValue Now() { return DateTimeValue::FromLocalSeconds(mClock.Seconds()); }

    const DispatchContext& mContext;
    CRunLog& mLog;
    const std::int32_t mPort;
    const std::int32_t mTimeout;
    const std::int32_t mWait;
    DispatchClock& mClock;
    CSimUnlock mSim;
    bool mTestRun = false;
    bool mPortAnnounced = false;
    std::string mText;
    int mHanded = 0;     // messages due to a recipient
    int mConfirmed = 0;  // of those, confirmed by the phone
};

class SystemClock final : public DispatchClock {
public:
    std::uint32_t TickMs() override { return TickCountMs(); }
    void Sleep(std::uint32_t milliseconds) override { SleepMs(milliseconds); }
    LocalSeconds Seconds() override { return static_cast<LocalSeconds>(std::time(nullptr)); }
};

}  // namespace

DispatchClock& SystemDispatchClock() {
    static SystemClock clock;
    return clock;
}

int DispatchRun(const DispatchContext& context) {
    DispatchClock& clock = ClockOf(context);
    PurgeOldLogs(context.Directory, clock.Seconds());
    if (context.Plan == nullptr) return 1;
    clock.Sleep(kSettleMs);

    CRunLog log(context.Pane, [&clock] { return clock.Seconds(); });
    Run run(context, log);
    run.WakePort();

    // The scrambled argument may hold any byte; a byte that unscrambles to zero ends the name.
    std::string loopName = Unscrambled(context.LoopArgument);
    loopName.resize(std::strlen(loopName.c_str()));
    if (loopName.empty()) return 0;
    return run.Dispatch(loopName);
}

}  // namespace pagora
