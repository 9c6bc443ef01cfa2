// The SocketCAN backend on a model of the kernel (tests/veltrona/SocketCanBusModel.h): how long a frame
// from the bus takes to reach the receive callback while another thread keeps the adapter's transmit queue
// full. Argument: the time the bus takes per queued frame in µs (440: a saturated 250 kbit/s bus; 0: no
// node acknowledges, the queue never drains). Counters: median, p99 and max of that delay, and the frames
// the flooding sender got out.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "SocketCanBusModel.h"
#include "veltrona/veltrona.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_lock;  // guards g_seen
std::condition_variable g_cv;
uint32_t g_seen = 0;  // the last probe number the receive callback saw

void onReceived(int, const CanMessage* m) {
    if (m->id != 0x185 || m->dlc != 4) return;
    uint32_t n;
    std::memcpy(&n, m->data, 4);
    std::lock_guard<std::mutex> g(g_lock);
    g_seen = n;
    g_cv.notify_all();
}

void BM_ReceiveDelayWithFullTransmitQueue(benchmark::State& state) {
    const auto perFrame = std::chrono::microseconds(state.range(0));
    auto bus = std::make_shared<vt::SocketCanBusModel>();
    veltrona::SocketCanSystem::install(bus);
    ::setenv("VELTRONA_BUS", "socketcan:can0", 1);
    if (veltrona_initDLL(11, 0, 1000, 0, 5000) != VELTRONA_OK) {
        state.SkipWithError("veltrona_initDLL failed");
        veltrona::SocketCanSystem::install(nullptr);
        return;
    }
    veltrona_setReceiveDataCallBack(onReceived);
    bus->acknowledge(false);
    bus->drainEvery(perFrame);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    std::thread sender([&] {
        const uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        while (!stop) {
            if (veltrona_writeCanData(0, 0x201, d, 8) == VELTRONA_OK)
                sent.fetch_add(1);
            else  // refused at once while no node acknowledges: a stream's next tick
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<double> us;
    uint32_t probe = 0;
    for (auto _ : state) {
        ++probe;
        uint8_t data[4];
        std::memcpy(data, &probe, 4);
        const auto t0 = Clock::now();
        bus->receive(0x185, {data[0], data[1], data[2], data[3]});
        std::unique_lock<std::mutex> g(g_lock);
        g_cv.wait(g, [&] { return g_seen == probe; });
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        g.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // about 1000 received frames a second
    }
    stop = true;
    sender.join();
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
    state.counters["sent"] = static_cast<double>(sent.load());
    veltrona_setReceiveDataCallBack(nullptr);
    veltrona_freeDLL(0);
    bus->drainEvery(std::chrono::microseconds(0));
    veltrona::SocketCanSystem::install(nullptr);
}
BENCHMARK(BM_ReceiveDelayWithFullTransmitQueue)
    ->Arg(440)
    ->Arg(0)
    ->Iterations(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
