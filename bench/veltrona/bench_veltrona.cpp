// The master on the simulated bus: SDO expedited round trip (with the bare bus round trip for comparison),
// frame throughput through the send and receive callbacks, the memory a flood takes while the callbacks
// are held, and the scanner's request/query pair.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "canbus/SimBus.h"
#include "simdrive/SimDrive.h"
#include "veltrona/veltrona.h"

namespace {

using Clock = std::chrono::steady_clock;

simdrive::Options quietDrive() {
    simdrive::Options o;
    o.realTime = false;  // no motor thread: the figures show the bus and the master only
    o.frameLogCapacity = 0;
    return o;
}

void percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// SDO expedited read of 0x6064 through the master, paired with the same read done by a bare port on the
// same bus (the simulated bus and drive alone: one enqueue, the bus thread's wake-up, the drive, one wake-up
// of the waiting thread). Each iteration runs one of each, so load changes hit both; master_* counters are
// the per-pair differences, the master's own share of a round trip.
void BM_SdoExpeditedRoundTrip(benchmark::State& state) {
    auto bus = canbus::SimBus::get("bench-sdo");
    simdrive::SimDrive drive(bus, 1, quietDrive());
    std::mutex m;
    std::condition_variable cv;
    bool waiting = false, got = false;  // guarded by m
    const auto port = bus->attach("bare", [&](const canbus::Frame& f) {
        if (f.id != 0x581) return;
        std::lock_guard<std::mutex> g(m);
        if (!waiting) return;  // the master's answers
        got = true;
        cv.notify_one();
    });
    ::setenv("VELTRONA_BUS", "simbus:bench-sdo", 1);
    if (veltrona_initDLL(11, 0, 1000, 0, 5000) != VELTRONA_OK) {
        state.SkipWithError("veltrona_initDLL failed");
        return;
    }
    bus->drain();
    const uint8_t req[8] = {0x40, 0x64, 0x60, 0, 0, 0, 0, 0};
    std::vector<double> master, bare, diff;
    int failures = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            std::lock_guard<std::mutex> g(m);
            waiting = true;
            got = false;
        }
        bus->send(port, canbus::Frame::make(0x601, req, 8));
        {
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [&] { return got; });
            waiting = false;
        }
        const double b = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        t0 = Clock::now();
        int32_t pos = 0;
        if (veltrona_getActualPos(0, 1, &pos, 100) != VELTRONA_OK) ++failures;
        const double v = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        bare.push_back(b);
        master.push_back(v);
        diff.push_back(v - b);
    }
    percentiles(state, master);
    std::sort(bare.begin(), bare.end());
    std::sort(diff.begin(), diff.end());
    state.counters["bare_median_us"] = bare[bare.size() / 2];
    state.counters["bare_p99_us"] = bare[bare.size() * 99 / 100];
    state.counters["overhead_median_us"] = diff[diff.size() / 2];
    state.counters["overhead_p99_us"] = diff[diff.size() * 99 / 100];
    state.counters["failures"] = failures;
    veltrona_freeDLL(0);
    bus->detach(port);
}
BENCHMARK(BM_SdoExpeditedRoundTrip)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);

std::atomic<uint64_t> g_sent{0}, g_received{0};
void countSent(int, const CanMessage* m) {
    if (m->dlc <= 8) g_sent.fetch_add(1, std::memory_order_relaxed);
}
void countReceived(int, const CanMessage* m) {
    if (m->dlc <= 8) g_received.fetch_add(1, std::memory_order_relaxed);
}

// Frames through the callbacks: a batch sent by the master and a batch received from another port.
void BM_FramesThroughCallbacks(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    auto bus = canbus::SimBus::get("bench-frames");
    std::atomic<uint64_t> atPeer{0};
    const auto peer = bus->attach("peer", [&](const canbus::Frame&) { atPeer.fetch_add(1); });
    ::setenv("VELTRONA_BUS", "simbus:bench-frames", 1);
    if (veltrona_initDLL(11, 0, 1000, 0, 5000) != VELTRONA_OK) {
        state.SkipWithError("veltrona_initDLL failed");
        return;
    }
    veltrona_setSendDataCallBack(countSent);
    veltrona_setReceiveDataCallBack(countReceived);
    g_sent = 0;
    g_received = 0;
    uint64_t expected = 0;
    const uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::thread producer;
    for (auto _ : state) {
        // The peer's frames come from another thread while the master sends its own.
        producer = std::thread([&] {
            for (int i = 0; i < batch; ++i) bus->send(peer, canbus::Frame::make(0x181, d, 8));
        });
        for (int i = 0; i < batch; ++i) veltrona_writeCanData(0, 0x201, d, 8);
        producer.join();
        expected += static_cast<uint64_t>(batch);
        while (g_sent.load() < expected || g_received.load() < expected) std::this_thread::yield();
    }
    state.SetItemsProcessed(static_cast<int64_t>(2 * expected));
    bus->drain();
    state.counters["lost"] = static_cast<double>(2 * expected - g_sent.load() - g_received.load());
    state.counters["lost_at_peer"] = static_cast<double>(expected - atPeer.load());
    veltrona_setSendDataCallBack(nullptr);
    veltrona_setReceiveDataCallBack(nullptr);
    veltrona_freeDLL(0);
    bus->detach(peer);
}
BENCHMARK(BM_FramesThroughCallbacks)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

std::atomic<bool> g_held{false};
void heldReceived(int, const CanMessage* m) {
    while (g_held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (m->dlc <= 8) g_received.fetch_add(1, std::memory_order_relaxed);
}

// Resident memory of this process, MB.
double residentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// A flood of received frames while the receive callback is held still (a callback that cannot keep up):
// the memory the queue to the callbacks takes, and the frames dropped.
void BM_FloodWhileCallbacksAreHeld(benchmark::State& state) {
    const int flood = static_cast<int>(state.range(0));
    auto bus = canbus::SimBus::get("bench-flood");
    const auto peer = bus->attach("peer", [](const canbus::Frame&) {});
    ::setenv("VELTRONA_BUS", "simbus:bench-flood", 1);
    if (veltrona_initDLL(11, 0, 1000, 0, 5000) != VELTRONA_OK) {
        state.SkipWithError("veltrona_initDLL failed");
        return;
    }
    veltrona_setReceiveDataCallBack(heldReceived);
    const uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double growth = 0, delivered = 0;
    for (auto _ : state) {
        g_received = 0;
        g_held = true;
        const double before = residentMb();
        // Drained every 10,000 frames, so that the simulated bus's own queue stays small.
        for (int i = 0; i < flood; ++i) {
            bus->send(peer, canbus::Frame::make(0x3F1, d, 8));
            if (i % 10000 == 9999) bus->drain();
        }
        bus->drain();
        growth = std::max(growth, residentMb() - before);
        g_held = false;
        // Delivery ends when the count stops growing for a while.
        uint64_t last = ~0ull;
        while (g_received.load() != last) {
            last = g_received.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        delivered = static_cast<double>(last);
    }
    state.counters["rss_growth_mb"] = growth;
    state.counters["delivered"] = delivered;
    state.counters["dropped"] = flood - delivered;
    veltrona_setReceiveDataCallBack(nullptr);
    veltrona_freeDLL(0);
    bus->detach(peer);
}
BENCHMARK(BM_FloodWhileCallbacksAreHeld)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The scanner's pass: a request to every id, the answers collected, a query of every id. The program adds
// its fixed 30 ms pause after the requests; this measures the library's part.
void BM_Scan(benchmark::State& state) {
    const int present = static_cast<int>(state.range(0));
    const std::string name = "bench-scan-" + std::to_string(present);
    auto bus = canbus::SimBus::get(name);
    std::vector<std::unique_ptr<simdrive::SimDrive>> drives;
    for (int id = 1; id <= present; ++id)
        drives.push_back(std::make_unique<simdrive::SimDrive>(bus, static_cast<uint8_t>(id), quietDrive()));
    ::setenv("VELTRONA_BUS", ("simbus:" + name).c_str(), 1);
    if (veltrona_initDLL(11, 0, 1000, 0, 5000) != VELTRONA_OK) {
        state.SkipWithError("veltrona_initDLL failed");
        return;
    }
    bus->drain();
    int wrong = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (uint8_t id = 1; id <= 127; ++id) _veltrona_requestNodeState(0, id);
        int found = 0;
        const auto deadline = t0 + std::chrono::milliseconds(30);
        do {
            found = 0;
            for (uint8_t id = 1; id <= 127; ++id) {
                veltrona_NodeState s = VELTRONA_NODE_UNKNOWN;
                _veltrona_queryNodeState(id, &s);
                if (s != VELTRONA_NODE_UNKNOWN) ++found;
            }
        } while (found < present && Clock::now() < deadline);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (found != present) ++wrong;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
    state.counters["wrong_scans"] = wrong;
    veltrona_freeDLL(0);
}
BENCHMARK(BM_Scan)->Arg(0)->Arg(1)->Arg(127)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
