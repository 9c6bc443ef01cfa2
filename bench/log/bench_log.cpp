// What one log record below warning costs its caller (the GUI thread among them): the record goes into
// the file's buffer, and the logger's own thread writes the buffer out every second. "worst_us" is the
// slowest single call of the run, where a write-out by that thread could hold the caller up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "tk_log/LOG_Helper.h"

namespace {

void BM_LogRecordBelowWarning(benchmark::State& state) {
    const int level = int(state.range(0));
    long worstNs = 0;
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        LOG_Helper("app", level, __FILE__, __LINE__).getSS() << "operation record " << ++i;
        const auto took = std::chrono::steady_clock::now() - start;
        worstNs = std::max<long>(worstNs, std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
    }
    state.counters["worst_us"] = double(worstNs) / 1000.0;
}
// Long enough for several write-outs by the logger's thread to fall inside the run.
BENCHMARK(BM_LogRecordBelowWarning)->Arg(1)->Arg(2)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
