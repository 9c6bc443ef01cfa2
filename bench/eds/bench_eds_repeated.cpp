// Loading an EDS text that repeats one section with a repeated key over and over: every repeat is a
// remark, and only the first few of them are logged. Bytes per second of text loaded.
#include <benchmark/benchmark.h>

#include <string>

#include "eds/eds.h"

namespace {

// About `bytes` of "[1000]\nDataType=7\n" repeated after one whole object.
std::string repeatedSection(size_t bytes) {
    std::string text = "[1000]\nDataType=7\nAccessType=ro\n";
    const std::string repeat = "[1000]\nDataType=7\n";
    while (text.size() < bytes) text += repeat;
    return text;
}

void BM_LoadRepeatedSection(benchmark::State& state) {
    const std::string text = repeatedSection(size_t(state.range(0)));
    for (auto _ : state) {
        if (eds_initDLLFromBuffer(text.data(), int32_t(text.size())) != EDS_OK) state.SkipWithError("not loaded");
        eds_freeDLL();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

}  // namespace

BENCHMARK(BM_LoadRepeatedSection)->Arg(1 << 20)->Arg(12 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
