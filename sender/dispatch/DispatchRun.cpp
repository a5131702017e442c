#include "sender/dispatch/DispatchRun.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/FormatConstants.h"
#include "common/ProgramInfo.h"
#include "common/Scrambler.h"
#include "common/SenderProcess.h"
#include "modem/ModemPort.h"
#include "modem/SenderClock.h"
#include "plan/DispatchPlanning.h"
#include "sender/dispatch/ModemPool.h"
#include "sender/dispatch/RunLog.h"

namespace pagora {

namespace {

constexpr std::uint32_t kFinalPauseMs = 1000;
// The sender stops trying before the monitor's limit, so that it ends itself and says why.
constexpr std::uint32_t kLimitMarginMs = 60000;

// Plan waits are signed; the waits take them as unsigned, so a negative wait is a long one.
std::uint32_t Ms(std::int32_t value) { return static_cast<std::uint32_t>(value); }

DispatchClock& ClockOf(const DispatchContext& context) {
    return context.Clock != nullptr ? *context.Clock : SystemDispatchClock();
}

std::string Formatted(const char* format, int value) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

void StandardErrorLine(const std::string& utf8) {
    const std::string line = utf8 + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// What the operator reads when the plan cannot be used (UTF-8): what is wrong and the fix.
std::string PlanProblem(PlanLoadResult result) {
    const std::string file = std::string("Der Alarmplan ") + kPlanFileName;
    const std::string fix =
        "; es wird keine SMS gesendet. Bitte die Konfiguration mit 'pagora-admin write-config' "
        "neu schreiben.";
    switch (result) {
        case PlanLoadResult::Missing:
            return file + " fehlt oder ist nicht lesbar" + fix;
        case PlanLoadResult::Invalid:
            return file + " ist beschädigt" + fix;
        case PlanLoadResult::Newer:
        case PlanLoadResult::Older:
            return file + " hat ein Format, das diese Version nicht liest" + fix;
        case PlanLoadResult::Loaded:
            break;
    }
    return {};
}

class Run {
public:
    Run(const DispatchContext& context, RunLog& log)
        : mContext(context),
          mLog(log),
          mPort(context.Plan->ComPort),
          mTimeout(context.Plan->TimeoutMs),
          mWait(context.Plan->WaitMs),
          mClock(ClockOf(context)) {
        mSinks.Log = [this](const std::string& line) { mLog.LogLine(line); };
        mSinks.Error = context.ErrorLine ? context.ErrorLine : StandardErrorLine;
        mSinks.Fault = context.Fault ? context.Fault : [](const std::string& sentence) {
            StandardErrorLine(kSenderFaultLinePrefix + sentence);
        };
    }

    int Dispatch(const std::string& loopName) {
        mTestRun = loopName == kTestMarker;
        const LocalSeconds started = mClock.Seconds();
        const DateTimeValue runStart = DateTimeValue::FromLocalSeconds(started);
        // One moment for the whole run: the groups are judged and the SMS dated by it, however
        // long the run waited for its turn or takes to send.
        const DateTimeValue moment =
            DateTimeValue::FromLocalSeconds(mContext.AlarmMoment.value_or(started));
        if (mLog.Open(mContext.Directory, runStart)) {
            // The monitor learns which log is this run's from us, not by guessing the newest.
            mSinks.Error(kRunLogLinePrefix + mLog.Name());
        }
        mLog.LogLine("Beginne Verarbeitung");
        mLog.LogLine(Formatted("Wartezeit zwischen SMS-Versand: %d MSec", mWait));
        mLog.LogLine(Formatted("Timeout Kommunikation mit Mobilfunktelefon: %d MSec", mTimeout));
        if (mContext.AlarmMoment) {
            mLog.LogLine("Zeitpunkt der Alarmierung: " + moment.FormatDateTime(kLogTimeFormat));
        }
        if (mContext.PlanResult != PlanLoadResult::Loaded) {
            return Refuse(PlanProblem(mContext.PlanResult), kSenderPlanUnreadable);
        }

        std::vector<std::string> groupNames;
        if (mTestRun) {
            groupNames.push_back("dummy");
        } else if (const PlanLoop* loop = mContext.Plan->FindLoop(loopName)) {
            groupNames = loop->GroupNames;
        } else {
            return Refuse("Die Schleife '" + Cp1252ToUtf8(loopName) +
                              "' steht nicht im Alarmplan; es wird keine SMS gesendet. Bitte die "
                              "Schleife in der Konfiguration eintragen und mit 'pagora-admin "
                              "write-config' schreiben.",
                          kSenderLoopUnknown);
        }
        if (!groupNames.empty()) {
            mLog.LogLine(mTestRun ? std::string("Szenario: TESTDURCHLAUF")
                                  : "Szenario: ALARMIERUNG der Schleife '" + loopName + "'");
        }

        std::vector<Recipient> recipients;
        SentList sent;
        for (const std::string& groupName : groupNames) {
            if (mTestRun) {
                recipients = TestRecipients(mContext.TestNumber);
                continue;
            }
            mLog.LogLine(
                "\xDC"
                "berpr\xFC"
                "fe, ob folgende Gruppe zu alarmieren ist: " +
                groupName);
            const PlanGroup* group = mContext.Plan->FindGroup(groupName);
            const bool due = IsGroupDue(group, moment, moment.GetDayOfWeek(), moment);
            mLog.LogLine(due ? "Ja, ist zu alarmieren" : "Nein, ist nicht zu alarmieren");
            if (!due) continue;
            const std::vector<Recipient> more = CollectRecipients(*group, sent);
            recipients.insert(recipients.end(), more.begin(), more.end());
        }

        PoolResult result;
        result.Due = static_cast<int>(recipients.size());
        if (!recipients.empty()) {
            mLog.LogLine(
                Formatted("Verwende COM-Port %d zur Ansteuerung des Mobilfunktelefons", mPort));
            result = Pool(result.Due).Send(BuildAlarmText(loopName, moment), recipients);
        }
        if (mTestRun && result.Unreachable) {
            mLog.Close();
            if (mContext.Reporter != nullptr) {
                mContext.Reporter->Show(kProductCaption, Cp1252ToUtf8(result.FailureText),
                                        MessageIcon::Error);
            }
            return kSenderFailed;
        }
        // The last word of the run: how many of the messages due a modem confirmed.
        mLog.LogLine("Ergebnis: " + std::to_string(result.Confirmed) + " von " +
                     std::to_string(result.Due) + " SMS best\xE4tigt");
        mClock.Sleep(kFinalPauseMs);
        mLog.Close();
        return result.Confirmed == result.Due ? kSenderAllConfirmed : kSenderNotAllConfirmed;
    }

private:
    // Ends a run that cannot send: the sentence in the run log and on standard error.
    int Refuse(const std::string& sentence, int exitCode) {
        mLog.LogLine("Fehler: " + Cp1252OrAsIs(sentence));
        mSinks.Error("pagosend: " + sentence);
        mLog.Close();
        return exitCode;
    }

    ModemPool Pool(int recipients) {
        ModemPoolOptions options;
        options.Port = mPort;
        options.Devices = ComDevicePaths(mPort);
        options.TimeoutMs = Ms(mTimeout);
        options.WaitMs = Ms(mWait);
        options.TestRun = mTestRun;
        options.RetryMs = mContext.ModemRetryMs;
        const std::uint32_t limit = mContext.RunLimitMs != 0
                                        ? mContext.RunLimitMs
                                        : SenderRunLimitMs(recipients, mTimeout, mWait);
        // Keep a margin to end in good order, but never more than a tenth of the limit.
        options.LimitMs = limit - std::min(kLimitMarginMs, limit / 10);
        options.SimPinFile = mContext.SimPinFile;
        options.StateDirectory = mContext.Directory;
        // The log names the device of every SMS: the modem's number stands in its lines.
        for (std::size_t i = 0; i < options.Devices.size(); ++i) {
            mLog.LogLine("Modem " + std::to_string(i + 1) + ": " + options.Devices[i]);
        }
        return ModemPool(options, mClock, mSinks);
    }

    const DispatchContext& mContext;
    RunLog& mLog;
    const std::int32_t mPort;
    const std::int32_t mTimeout;
    const std::int32_t mWait;
    DispatchClock& mClock;
    DispatchSinks mSinks;
    bool mTestRun = false;
};

// The sender's clock with the wall clock added.
class SystemClock final : public DispatchClock {
public:
    std::uint32_t TickMs() override { return mTicks.TickMs(); }
    void Sleep(std::uint32_t milliseconds) override { mTicks.Sleep(milliseconds); }
    void WaitReadable(int fd, std::uint32_t milliseconds) override {
        mTicks.WaitReadable(fd, milliseconds);
    }
    LocalSeconds Seconds() override { return static_cast<LocalSeconds>(std::time(nullptr)); }

private:
    SenderClock& mTicks = SystemSenderClock();
};

}  // namespace

DispatchClock& SystemDispatchClock() {
    static SystemClock clock;
    return clock;
}

int DispatchRun(const DispatchContext& context) {
    DispatchClock& clock = ClockOf(context);
    PurgeOldLogs(context.Directory, clock.Seconds());
    if (context.Plan == nullptr) return kSenderFailed;

    RunLog log(context.Pane, [&clock] { return clock.Seconds(); });
    Run run(context, log);

    // The scrambled argument may hold any byte; a byte that unscrambles to zero ends the name.
    std::string loopName = Unscrambled(context.LoopArgument);
    loopName.resize(std::strlen(loopName.c_str()));
    if (loopName.empty()) return kSenderAllConfirmed;
    return run.Dispatch(loopName);
}

}  // namespace pagora
