// UTF-8 <-> UTF-16 throughput of tk_utils against glibc iconv, on ASCII, CJK and emoji text.
// iconv writes into a buffer reused across iterations; the library returns a new string each call.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "utils_win.h"

namespace {

std::string sampleText(int kind) {
    const char* piece =
        kind == 0   ? "The quick brown fox jumps over the lazy dog 0123456789. "
        : kind == 1 ? "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xE6\x96\x87\xE6\x9C\xAC\xE3\x80\x82"
                    : "\xF0\x9F\x98\x80\xF0\x9F\x9A\x80\xF0\x9F\x8E\x89\xF0\x9F\x91\x8D";
    std::string s;
    while (s.size() < 64 * 1024) s += piece;
    return s;
}

const char* kindName(int kind) {
    return kind == 0 ? "ascii" : kind == 1 ? "cjk" : "emoji";
}

void BM_Utf8ToUtf16_Utils(benchmark::State& state) {
    const std::string text = sampleText(int(state.range(0)));
    for (auto _ : state) {
        std::wstring out = utils_utf8ToUtf16(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.SetLabel(kindName(int(state.range(0))));
}

void BM_Utf8ToUtf16_Iconv(benchmark::State& state) {
    const std::string text = sampleText(int(state.range(0)));
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    std::vector<char> out(text.size() * 2 + 16);
    for (auto _ : state) {
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* o = out.data();
        std::size_t outLeft = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == std::size_t(-1)) state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.SetLabel(kindName(int(state.range(0))));
}

void BM_Utf16ToUtf8_Utils(benchmark::State& state) {
    const std::string text = sampleText(int(state.range(0)));
    const std::wstring wide = utils_utf8ToUtf16(text);
    for (auto _ : state) {
        std::string out = utils_utf16ToUtf8(wide);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.SetLabel(kindName(int(state.range(0))));
}

void BM_Utf16ToUtf8_Iconv(benchmark::State& state) {
    const std::string text = sampleText(int(state.range(0)));
    const std::wstring wide = utils_utf8ToUtf16(text);
    std::vector<char> in16;
    for (wchar_t u : wide) {
        in16.push_back(char(u & 0xFF));
        in16.push_back(char((u >> 8) & 0xFF));
    }
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    std::vector<char> out(text.size() + 16);
    for (auto _ : state) {
        char* in = in16.data();
        std::size_t inLeft = in16.size();
        char* o = out.data();
        std::size_t outLeft = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == std::size_t(-1)) state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    // Bytes counted on the UTF-8 side for both directions, so the figures compare directly.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.SetLabel(kindName(int(state.range(0))));
}

}  // namespace

BENCHMARK(BM_Utf8ToUtf16_Utils)->DenseRange(0, 2);
BENCHMARK(BM_Utf8ToUtf16_Iconv)->DenseRange(0, 2);
BENCHMARK(BM_Utf16ToUtf8_Utils)->DenseRange(0, 2);
BENCHMARK(BM_Utf16ToUtf8_Iconv)->DenseRange(0, 2);

BENCHMARK_MAIN();
