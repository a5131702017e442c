// How long a member's reply takes from the modem to the monitor's sink, with the monitor idle
// (the watch holds the port and hears +CMTI) and during a run of forty (the sender reads the
// store between its SMS, the monitor follows the spool), and how long an alarm takes to its first
// SMS while the watch holds the port. Real parts below the sink: the fake phone on a
// pseudo-terminal, the watch's thread, the spool on the disk, the dispatch run in-process.
//   build/bin/reply_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/MessageReporter.h"
#include "common/Scrambler.h"
#include "modem/ReplySpool.h"
#include "monitor/engine/ModemGate.h"
#include "monitor/engine/ModemWatch.h"
#include "sender/dispatch/DispatchRun.h"
#include "tests/support/ComDevice.h"
#include "tests/support/FakePhone.h"
#include "tests/support/ScratchDirectory.h"

namespace pagora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An SMS-DELIVER from +491701234567 in the 7-bit alphabet (plain ASCII letters, digits, blanks).
std::string DeliverPdu(const std::string& text) {
    // The digits of the sender's number are swapped within each pair, so 49 17 stands as 94 71.
    std::string hex =
        "0004"
        "0C91"
        "947110325476"
        "0000"
        "72104051000000";
    char length[3];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(text.size()));
    // The length counts characters, not packed octets: "Ja komme" gives 08 although its text fills
    // seven octets. Two hex digits hold at most 255.
    hex += length;
    unsigned accumulator = 0;
    int bits = 0;
    const auto octet = [&hex](unsigned value) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", value & 0xFF);
        hex += pair;
    };
    // Packs seven bits per character, the lowest bits first. For "Ja", 4A is kept until 61 is
    // shifted in above it, which makes 30CA: CA goes out at once, and the six bits left over
    // follow as 30. Fewer than eight bits are pending before each character, so there are never
    // more than 14 and a character completes at most one octet.
    for (const char c : text) {
        accumulator |= (static_cast<unsigned>(c) & 0x7F) << bits;
        bits += 7;
        while (bits >= 8) {
            octet(accumulator);
            accumulator >>= 8;
            bits -= 8;
        }
    }
    // The unused high bits of the last octet are zero. Every eighth character ends exactly on an
    // octet, and then nothing is left to write.
    if (bits > 0) octet(accumulator);
    return hex;
}

// Counts the replies handed to the sink and lets the benchmark's thread wait for the next one; the
// mutex guards the count between the threads.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t count = 0;

    // The returned function keeps a pointer to this object, so the object has to outlive the watch
    // that calls it. The benchmarks declare it before the watch, which is therefore destroyed
    // first.
    ReceivedSmsSink Sink() {
        return [this](const ReceivedSms&) {
            {
                std::lock_guard lock(mutex);
                ++count;
            }
            changed.notify_all();
        };
    }
    // Take the earlier count before injecting the reply. The condition is tested before sleeping,
    // so a reply that arrives ahead of this call still counts. False means the limit passed
    // without one.
    bool AwaitMoreThan(std::size_t before, std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return count > before; });
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return count;
    }
};

ModemWatchOptions Options(const test::FakePhone& phone, const std::string& spool) {
    ModemWatchOptions options;
    options.devices = [path = phone.SlavePath()] { return std::vector<std::string>{path}; };
    // An hour is far beyond the longest wait limit in these benchmarks, 120 s.
    options.firstLookAfter = std::chrono::hours(1);
    options.firstHoldAfter = {};
    options.spoolPath = spool;
    return options;
}

// Takes two commands as the sign that the watch has the port: the one that sets how new SMS are
// announced and the one that lists the stored ones. Each has its own 10 s, and the second is not
// awaited if the first fails.
bool AwaitHolding(const test::FakePhone& phone) {
    return phone.WaitForReceived("AT+CNMI=", 10s) && phone.WaitForReceived("AT+CMGL=4", 10s);
}

// One loop whose single group holds all members. The loop finds the group by the name "G", and
// Context asks for the loop by the name "Nord", so these must stay in step.
AlarmPlan Plan(int members) {
    AlarmPlan plan;
    plan.loops.push_back({"Nord", {"G"}});
    PlanGroup group;
    group.name = "G";
    for (int i = 1; i <= members; ++i) {
        PlanPerson person;
        person.personId = i;
        person.useNumber1 = true;
        // Adding 100 keeps the suffix at three digits: member 1 ends in 101, member 40 in 140.
        person.number1 = "0170 2000" + std::to_string(100 + i);
        person.namePart1 = "Mitglied";
        group.persons.push_back(person);
    }
    plan.groups.push_back(group);
    // The guide's sender settings.
    plan.waitMs = 6000;
    plan.timeoutMs = 5000;
    plan.comPort = 1;
    return plan;
}

struct Quiet : MessageReporter {
    void Show(const std::string&, const std::string&, MessageIcon) override {}
};

// The context stores the addresses of the plan and the reporter, so both must live until the run
// has been joined.
DispatchContext Context(const AlarmPlan& plan, const std::string& directory, Quiet& reporter) {
    DispatchContext context;
    context.plan = &plan;
    context.loopArgument = Scrambled("Nord");
    context.directory = directory;
    context.pane = [](const std::string&) {};
    context.reporter = &reporter;
    context.errorLine = [](const std::string&) {};
    context.fault = [](const std::string&) {};
    // The same path goes to the watch through Options, so that sender and monitor share one spool.
    context.replySpool = ReplySpoolPath(directory);
    return context;
}

void BM_ReplyToSinkIdle(benchmark::State& state) {
    test::ScratchDirectory directory;
    test::FakePhone phone;
    ModemGate gate;
    Arrivals arrivals;
    ModemWatch watch(Options(phone, ReplySpoolPath(directory.Path())), gate,
                     SystemModemWatchClock(), {.reply = arrivals.Sink()});
    watch.Start();
    // An error set before the loop makes it run no iterations, so the unlimited wait for the spool
    // is not reached.
    if (!AwaitHolding(phone)) state.SkipWithError("the watch did not take the port");
    int serial = 0;
    const std::string spool = ReplySpoolPath(directory.Path());
    std::error_code error;
    std::uintmax_t size = 0;
    double spoolMs = 0;
    for (auto _ : state) {
        // Read before the injection; afterwards the reply might already be included.
        const std::size_t before = arrivals.Count();
        const auto start = Clock::now();
        phone.Inject(DeliverPdu("Ja " + std::to_string(++serial)));
        // The spool grows before the sink hears of it; a missing file is no size.
        const auto spoolSize = [&] {
            // On an error file_size returns the largest possible value, which would pass for
            // growth if it were not turned into 0.
            const std::uintmax_t now = std::filesystem::file_size(spool, error);
            return error ? std::uintmax_t{0} : now;
        };
        // Polls without sleeping, so that no sleep interval is added to the measured time. The
        // size is carried over from the previous reply, so only new growth ends the wait.
        while (spoolSize() <= size) {
        }
        size = spoolSize();
        spoolMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!arrivals.AwaitMoreThan(before, 30s)) state.SkipWithError("no reply handed on");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["spool_ms"] = spoolMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReplyToSinkIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The network's time per SMS is the argument (ms); the reply comes after the fifth SMS.
void BM_ReplyToSinkDuringRun(benchmark::State& state) {
    const AlarmPlan plan = Plan(40);
    for (auto _ : state) {
        test::ScratchDirectory directory;
        test::FakePhone phone({.networkDelay = std::chrono::milliseconds(state.range(0))});
        test::ComDevice device(phone.SlavePath());
        ModemGate gate;
        Arrivals arrivals;
        ModemWatch watch(Options(phone, ReplySpoolPath(directory.Path())), gate,
                         SystemModemWatchClock(), {.reply = arrivals.Sink()});
        watch.Start();
        if (!AwaitHolding(phone)) state.SkipWithError("the watch did not take the port");
        Quiet reporter;
        const DispatchContext context = Context(plan, directory.Path(), reporter);
        // The watch has the port at this point, so the run is announced and the ports are awaited
        // before the sender's thread starts.
        gate.RunComing();
        gate.AwaitPortsFree(ModemGate::kGiveWayLimit);
        std::thread run([&context] { DispatchRun(context); });
        while (phone.Pdus().size() < 5) std::this_thread::sleep_for(5ms);
        const auto start = Clock::now();
        phone.Inject(DeliverPdu("Ja komme"));
        if (!arrivals.AwaitMoreThan(0, 120s)) state.SkipWithError("no reply handed on");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Shows how far the run of forty had come when the reply reached the sink; counting starts
        // from at least five.
        state.counters["sms_sent_when_handed_on"] = static_cast<double>(phone.Pdus().size());
        // The thread uses the context, plan and reporter by reference, so it must finish before
        // they go; the gate hears of the end only after that.
        run.join();
        gate.RunEnded();
    }
}
BENCHMARK(BM_ReplyToSinkDuringRun)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// From the alarm's announcement at the gate to the first PDU at the phone, the watch holding
// the port (argument 1) or no watch (0); the network confirms at once.
void BM_AlarmToFirstSmsWhileHeld(benchmark::State& state) {
    const AlarmPlan plan = Plan(1);
    for (auto _ : state) {
        test::ScratchDirectory directory;
        test::FakePhone phone;
        test::ComDevice device(phone.SlavePath());
        ModemGate gate;
        // Argument 0: no watch at all, for comparison.
        std::optional<ModemWatch> watch;
        if (state.range(0) != 0) {
            watch.emplace(Options(phone, ReplySpoolPath(directory.Path())), gate,
                          SystemModemWatchClock(), ModemWatchSinks{});
            watch->Start();
            if (!AwaitHolding(phone)) state.SkipWithError("the watch did not take the port");
        }
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Clock::time_point> firstPdu;
        // Set before the run starts so that the first PDU cannot be missed; later PDUs leave the
        // recorded time alone.
        phone.SetPduListener([&](const std::string&) {
            std::lock_guard lock(mutex);
            if (!firstPdu) firstPdu = Clock::now();
            changed.notify_all();
        });
        Quiet reporter;
        const DispatchContext context = Context(plan, directory.Path(), reporter);
        // The clock starts before the announcement, so the time the watch needs to give way is
        // part of the result. The counter below shows that share for the last iteration.
        const auto start = Clock::now();
        gate.RunComing();
        gate.AwaitPortsFree(ModemGate::kGiveWayLimit);
        state.counters["give_way_ms"] =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::thread run([&context] { DispatchRun(context); });
        {
            // The lock ends with this block, before the join. If it were still held, the listener
            // could block on another PDU and the run would never finish.
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, 30s, [&] { return firstPdu.has_value(); })) {
                state.SkipWithError("no SMS");
            } else {
                // Uses the moment noted in the listener, so this thread's delay in waking up is
                // not measured.
                state.SetIterationTime(std::chrono::duration<double>(*firstPdu - start).count());
            }
        }
        run.join();
        gate.RunEnded();
    }
}
BENCHMARK(BM_AlarmToFirstSmsWhileHeld)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace pagora

// Stands outside the namespaces because it defines main.
BENCHMARK_MAIN();
