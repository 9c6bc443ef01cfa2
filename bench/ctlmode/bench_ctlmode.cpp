// The set-point streams of CSP, CSV, CST and MIT at a 1 ms interpolation period for 10 s on the simulated
// bus, each with a simulated drive following it in real time, measured side by side with a plain
// absolute-deadline clock_nanosleep loop (this machine's limit) in the same run.
//
// Counters per stream: lateness of each tick against its deadline (p50, p99, max, microseconds), ticks
// run and ticks missed, and the wall-clock time from the schedule's start to the last tick's deadline
// against the planned time of the ticks (drift).
#include <benchmark/benchmark.h>
#include <time.h>

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <vector>

#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/tickstats.h"
#include "ctlrig.h"
#include "manager/configkeys.h"

using namespace ConfigKey;

namespace {

constexpr int kTicks = 10000;  // 10 s at 1 ms
using benchrig::nowNs;
using benchrig::Rig;

void report(benchmark::State& state, std::vector<int64_t> lateNs, uint64_t missed, double wallS,
            double plannedS) {
    if (lateNs.empty()) {
        state.SkipWithError("no tick ran");
        return;
    }
    std::sort(lateNs.begin(), lateNs.end());
    auto pct = [&](double p) { return double(lateNs[size_t(p * double(lateNs.size() - 1))]) / 1000.0; };
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    state.counters["max_us"] = double(lateNs.back()) / 1000.0;
    state.counters["ticks"] = double(lateNs.size());
    state.counters["missed"] = double(missed);
    state.counters["wall_s"] = wallS;
    state.counters["planned_s"] = plannedS;
    state.counters["drift_ms"] = (wallS - plannedS) * 1000.0;
}

// The machine's limit: an absolute-deadline clock_nanosleep loop at 1 ms doing nothing else. It serves
// its deadlines the way the workers do: a wake-up that finds later deadlines passed serves the latest and
// counts the others as missed; lateness counts from the earliest deadline served.
void BM_Baseline_ClockNanosleep(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<int64_t> late;
        late.reserve(kTicks);
        uint64_t missed = 0;
        const int64_t period = 1000000;
        const int64_t start = nowNs();
        int64_t served = 0;  // deadlines served or skipped so far
        int64_t last = start;
        while (served < kTicks) {
            const int64_t due = start + (served + 1) * period;
            timespec ts{time_t(due / 1000000000LL), long(due % 1000000000LL)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
            last = nowNs();
            late.push_back(last - due);
            const int64_t passed = std::max(served + 1, (last - start) / period);
            missed += uint64_t(passed - (served + 1));
            served = passed;
        }
        report(state, std::move(late), missed, double(last - start) / 1e9, double(served) / 1000.0);
    }
}

// Starts `type` with `params`, lets its stream run for kTicks periods (or until it ends by itself), then
// reports the stream's schedule.
void runStream(benchmark::State& state, int type, const QVariantMap& params) {
    for (auto _ : state) {
        state.PauseTiming();
        Rig rig;
        TickStats* schedule = rig.cyclicMode(type, kTicks + 100);
        if (!schedule) {
            state.SkipWithError("rig not ready");
            return;
        }
        TickStats& stats = *schedule;
        state.ResumeTiming();
        if (!rig.control->start(params)) {
            state.SkipWithError("start failed");
            return;
        }
        QElapsedTimer guard;
        guard.start();
        while (stats.ticks.load() + stats.missed.load() < uint64_t(kTicks) && guard.elapsed() < 20000) {
            if (stats.ticks.load() > 0 && stats.lastTickNs.load() > 0 &&
                nowNs() - stats.lastTickNs.load() > 200000000LL)
                break;  // the stream ended by itself
            QThread::msleep(10);
        }
        rig.control->stop();
        state.PauseTiming();
        const uint64_t served = stats.ticks.load() + stats.missed.load();
        const double wall = double(stats.lastDeadlineNs.load() - stats.startNs.load()) / 1e9;
        const double tickWall = double(stats.lastTickNs.load() - stats.startNs.load()) / 1e9;
        report(state, stats.latenessNs, stats.missed.load(), tickWall, double(served) / 1000.0);
        state.counters["deadline_span_s"] = wall;
        state.ResumeTiming();
    }
}

void BM_Stream_CSP(benchmark::State& state) {
    // A 10 s trapezoid: 99000 counts at 10000 counts/s with 0.1 s ramps.
    runStream(state, ICtlMode::CSP,
              {{CspTargetPos, 99000.0f},
               {CspVel, 10000.0f},
               {CspAcc, 100000.0f},
               {CspDec, 100000.0f},
               {CspItpv, 1},
               {CspIsSync, true},
               {CspStragety, 0}});
}

void BM_Stream_CSV(benchmark::State& state) {
    // A 10 s ramp to 100000 counts/s.
    runStream(
        state, ICtlMode::CSV,
        {{CsvTargetVel, 100000.0f}, {CsvAcc, 10000.0f}, {CsvDec, 10000.0f}, {CsvItpv, 1}, {CsvIsSync, true}});
}

void BM_Stream_CST(benchmark::State& state) {
    // A 10 s ramp to 20 per mille.
    runStream(state, ICtlMode::CST,
              {{CstTargetTor, 20.0f}, {CstSlope, 2.0f}, {CstItpv, 1}, {CstIsSync, true}});
}

void BM_Stream_MIT(benchmark::State& state) {
    // A trapezoid of about 10 s in MIT mode (CANopen variant), with gains.
    runStream(state, ICtlMode::MIT,
              {{MitTargetPos, 2.0f},
               {MitVel, 0.2f},
               {MitAcc, 2.0f},
               {MitDec, 2.0f},
               {MitItpv, 1},
               {MitTor, 0.0f},
               {MitKP, 40.0f},
               {MitKD, 1.0f},
               {MitStragety, 0}});
}

}  // namespace

BENCHMARK(BM_Baseline_ClockNanosleep)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Stream_CSP)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Stream_CSV)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Stream_CST)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Stream_MIT)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Baseline_ClockNanosleep)
    ->Name("BM_Baseline_ClockNanosleep_after")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    return benchrig::benchMain(argc, argv);
}
