#include "sender/dispatch/DispatchRun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/Cp1252.h"
#include "common/FaultReport.h"
#include "common/FormatConstants.h"
#include "common/ProgramInfo.h"
#include "common/Scrambler.h"
#include "common/SenderProcess.h"
#include "modem/ModemPort.h"
#include "modem/NumberMatching.h"
#include "modem/SenderClock.h"
#include "plan/DispatchPlanning.h"
#include "sender/dispatch/ModemPool.h"
#include "sender/dispatch/RunInbox.h"
#include "sender/dispatch/RunLog.h"

namespace pagora {

namespace {

constexpr std::uint32_t kFinalPauseMs = 1000;
// The sender stops trying before the monitor's limit, so that it ends itself and says why.
constexpr std::uint32_t kLimitMarginMs = 60000;

// Plan waits are signed; the waits take them as unsigned, so a negative wait is a long one.
std::uint32_t Ms(std::int32_t value) { return static_cast<std::uint32_t>(value); }

DispatchClock& ClockOf(const DispatchContext& context) {
    return context.clock != nullptr ? *context.clock : SystemDispatchClock();
}

// A recipient's number as the monitor's incident book matches it.
std::string NumberOf(const Recipient& recipient) {
    return (recipient.international ? "+" : "") + recipient.digits;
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
          mPort(context.plan->comPort),
          mTimeout(context.plan->timeoutMs),
          mWait(context.plan->waitMs),
          mClock(ClockOf(context)) {
        mSinks.log = [this](const std::string& line) { mLog.LogLine(line); };
        mSinks.error = context.errorLine ? context.errorLine : StandardErrorLine;
        mSinks.fault = context.fault ? context.fault : [](const std::string& sentence) {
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
            DateTimeValue::FromLocalSeconds(mContext.alarmMoment.value_or(started));
        if (mLog.Open(mContext.directory, runStart)) {
            // The monitor learns which log is this run's from us, not by guessing the newest.
            mSinks.error(kRunLogLinePrefix + mLog.Name());
        }
        mLog.LogLine("Beginne Verarbeitung");
        mLog.LogLine(Formatted("Wartezeit zwischen SMS-Versand: %d MSec", mWait));
        mLog.LogLine(Formatted("Timeout Kommunikation mit Mobilfunktelefon: %d MSec", mTimeout));
        if (mContext.alarmMoment) {
            mLog.LogLine("Zeitpunkt der Alarmierung: " + moment.FormatDateTime(kLogTimeFormat));
        }
        if (!mContext.signal.empty() && !mTestRun) {
            mLog.LogLine("Sirenensignal: " + mContext.signal);
        }
        if (mContext.planResult != PlanLoadResult::Loaded) {
            return Refuse(PlanProblem(mContext.planResult), kSenderPlanUnreadable);
        }

        std::vector<std::string> groupNames;
        const bool followUp = !mTestRun && !mContext.groups.empty();
        if (mTestRun) {
            groupNames.push_back("dummy");
        } else if (const PlanLoop* loop = mContext.plan->FindLoop(loopName)) {
            groupNames = followUp ? mContext.groups : loop->groupNames;
        } else {
            return Refuse("Die Schleife '" + Cp1252ToUtf8(loopName) +
                              "' steht nicht im Alarmplan; es wird keine SMS gesendet. Bitte die "
                              "Schleife in der Konfiguration eintragen und mit 'pagora-admin "
                              "write-config' schreiben.",
                          kSenderLoopUnknown);
        }
        if (!groupNames.empty()) {
            const std::string scenario = followUp && !mContext.scenario.empty()
                                             ? Cp1252OrAsIs(mContext.scenario)
                                             : std::string("ALARMIERUNG");
            mLog.LogLine(mTestRun ? std::string("Szenario: TESTDURCHLAUF")
                                  : "Szenario: " + scenario + " der Schleife '" + loopName + "'");
        }

        std::vector<Recipient> recipients;
        SentList sent;
        for (const std::string& groupName : groupNames) {
            if (mTestRun) {
                recipients = TestRecipients(mContext.testNumber);
                continue;
            }
            mLog.LogLine(
                "\xDC"
                "berpr\xFC"
                "fe, ob folgende Gruppe zu alarmieren ist: " +
                groupName);
            const PlanGroup* group = mContext.plan->FindGroup(groupName);
            const bool due = IsGroupDue(group, moment, moment.GetDayOfWeek(), moment);
            mLog.LogLine(due ? "Ja, ist zu alarmieren" : "Nein, ist nicht zu alarmieren");
            if (!due) continue;
            for (Recipient& recipient : CollectRecipients(*group, sent)) {
                if (HadIncidentSms(recipient)) continue;
                recipients.push_back(std::move(recipient));
            }
        }

        PoolResult result;
        result.due = static_cast<int>(recipients.size());
        if (!recipients.empty()) {
            mLog.LogLine(
                Formatted("Verwende COM-Port %d zur Ansteuerung des Mobilfunktelefons", mPort));
            // A test SMS belongs to no incident: nobody is to answer it.
            const bool hint = mContext.replyHint && !mTestRun;
            const std::string text =
                followUp && !mContext.text.empty()
                    ? mContext.text
                    : BuildAlarmText(loopName, moment, hint, mTestRun ? "" : mContext.signal);
            result = Pool(result.due).Send(text, recipients);
        }
        if (mTestRun && result.unreachable) {
            mLog.Close();
            if (mContext.reporter != nullptr) {
                mContext.reporter->Show(kProductCaption, Cp1252ToUtf8(result.failureText),
                                        MessageIcon::Error);
            }
            return kSenderFailed;
        }
        // The last word of the run: how many of the messages due a modem confirmed.
        mLog.LogLine("Ergebnis: " + std::to_string(result.confirmed) + " von " +
                     std::to_string(result.due) + " SMS best\xE4tigt");
        mClock.Sleep(kFinalPauseMs);
        mLog.Close();
        return result.confirmed == result.due ? kSenderAllConfirmed : kSenderNotAllConfirmed;
    }

private:
    // A member of this incident who had its SMS from an earlier run gets no second one; the
    // log says so, member by member.
    bool HadIncidentSms(const Recipient& recipient) {
        if (mContext.incidentSent.empty()) return false;
        const std::string number = NumberOf(recipient);
        const bool had = std::any_of(
            mContext.incidentSent.begin(), mContext.incidentSent.end(),
            [&](const std::string& sent) { return SameLine(sent, number, mContext.countryCode); });
        if (had) {
            mLog.LogLine("Keine zweite SMS an '" + recipient.displayName + "' (Tel: " +
                         recipient.digits + "): hat die SMS dieses Einsatzes schon erhalten");
        }
        return had;
    }

    // Ends a run that cannot send: the sentence in the run log and on standard error.
    int Refuse(const std::string& sentence, int exitCode) {
        mLog.LogLine("Fehler: " + Cp1252OrAsIs(sentence));
        mSinks.error("pagosend: " + sentence);
        mLog.Close();
        return exitCode;
    }

    ModemPool Pool(int recipients) {
        ModemPoolOptions options;
        options.port = mPort;
        options.devices = ComDevicePaths(mPort);
        options.timeoutMs = Ms(mTimeout);
        options.waitMs = Ms(mWait);
        options.testRun = mTestRun;
        options.retryMs = mContext.modemRetryMs;
        const std::uint32_t limit = mContext.runLimitMs != 0
                                        ? mContext.runLimitMs
                                        : SenderRunLimitMs(recipients, mTimeout, mWait);
        // Keep a margin to end in good order, but never more than a tenth of the limit, and
        // room for the pause at the end: a short limit must not leave the end to the monitor.
        const std::uint32_t kept = limit - std::min(kLimitMarginMs, limit / 10);
        options.limitMs = kept > kFinalPauseMs ? kept - kFinalPauseMs : 0;
        options.simPinFile = mContext.simPinFile;
        options.stateDirectory = mContext.directory;
        if (!mContext.replySpool.empty()) {
            mInbox = std::make_unique<RunInbox>(mContext.replySpool, mClock,
                                                mContext.replyReadEveryMs, mSinks.error);
            options.betweenMessages = [inbox = mInbox.get()](ModemPort& port,
                                                             const std::string& device, bool last) {
                inbox->BetweenMessages(port, device, last);
            };
        }
        if (!mContext.incidentId.empty()) {
            options.confirmed = [error = mSinks.error](const Recipient& recipient) {
                error(SentLine(recipient.personId, NumberOf(recipient)));
            };
        }
        // The log names the device of every SMS: the modem's number stands in its lines.
        for (std::size_t i = 0; i < options.devices.size(); ++i) {
            mLog.LogLine("Modem " + std::to_string(i + 1) + ": " + options.devices[i]);
        }
        return ModemPool(options, mClock, mSinks);
    }

    const DispatchContext& mContext;
    RunLog& mLog;
    std::unique_ptr<RunInbox> mInbox;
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
    PurgeOldLogs(context.directory, clock.Seconds());
    if (context.plan == nullptr) return kSenderFailed;

    RunLog log(context.pane, [&clock] { return clock.Seconds(); });
    Run run(context, log);

    // The scrambled argument may hold any byte; a byte that unscrambles to zero ends the name.
    std::string loopName = Unscrambled(context.loopArgument);
    loopName.resize(std::strlen(loopName.c_str()));
    if (loopName.empty()) return kSenderAllConfirmed;
    return run.Dispatch(loopName);
}

}  // namespace pagora
