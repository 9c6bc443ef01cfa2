// Cost of the simulated drives: one motor period for 1 and 8 drives, and 8 real-time drives at 1 kHz
// while a master streams cyclic set-points to all of them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "canbus/SimBus.h"
#include "simdrive/SimDrive.h"

namespace {

std::string busName() {
    static std::atomic<int> n{0};
    return "bench-simdrive-" + std::to_string(++n);
}

struct Master {
    explicit Master(std::shared_ptr<canbus::SimBus> b) : bus(std::move(b)) {
        port = bus->attach("master", [this](const canbus::Frame&) { ++received; });
    }
    ~Master() { bus->detach(port); }
    void send(const canbus::Frame& f) { bus->send(port, f); }
    void sdo(uint8_t node, uint16_t index, uint8_t sub, uint32_t value, int size) {
        const uint8_t d[8] = {uint8_t(0x23 | ((4 - size) << 2)),
                              uint8_t(index),
                              uint8_t(index >> 8),
                              sub,
                              uint8_t(value),
                              uint8_t(value >> 8),
                              uint8_t(value >> 16),
                              uint8_t(value >> 24)};
        send(canbus::Frame::make(0x600u + node, d, 8));
        bus->drain();
    }
    // CSP with RPDO 1 on SYNC and TPDO 1 (statusword, position) on every SYNC, enabled.
    void setUpCsp(uint8_t node) {
        sdo(node, 0x6060, 0, 8, 1);
        sdo(node, 0x1400, 1, 0x80000200u + node, 4);
        sdo(node, 0x1600, 0, 0, 1);
        sdo(node, 0x1400, 2, 1, 1);
        sdo(node, 0x1600, 1, 0x607A0020, 4);
        sdo(node, 0x1600, 0, 1, 1);
        sdo(node, 0x1400, 1, 0x200u + node, 4);
        sdo(node, 0x1800, 1, 0x80000180u + node, 4);
        sdo(node, 0x1A00, 0, 0, 1);
        sdo(node, 0x1800, 2, 1, 1);
        sdo(node, 0x1A00, 1, 0x60410010, 4);
        sdo(node, 0x1A00, 2, 0x60640020, 4);
        sdo(node, 0x1A00, 0, 2, 1);
        sdo(node, 0x1800, 1, 0x180u + node, 4);
        const uint8_t start[2] = {0x01, node};
        send(canbus::Frame::make(0, start, 2));
        for (uint16_t cw : {0x06, 0x07, 0x0F}) sdo(node, 0x6040, 0, cw, 2);
    }

    std::shared_ptr<canbus::SimBus> bus;
    canbus::SimBus::PortId port = 0;
    std::atomic<uint64_t> received{0};
};

void BM_SimulationStep(benchmark::State& state) {
    const int drives = int(state.range(0));
    auto bus = canbus::SimBus::get(busName());
    Master master(bus);
    simdrive::Options o;
    o.realTime = false;
    o.frameLogCapacity = 0;
    std::vector<std::unique_ptr<simdrive::SimDrive>> d;
    for (int i = 0; i < drives; ++i) {
        d.push_back(std::make_unique<simdrive::SimDrive>(bus, uint8_t(i + 1), o));
        master.setUpCsp(uint8_t(i + 1));
    }
    bus->drain();
    for (auto _ : state) {
        for (auto& drive : d) drive->step();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * drives);
    state.SetLabel(std::to_string(drives) + " drive(s) per step");
}
BENCHMARK(BM_SimulationStep)->Arg(1)->Arg(8);

// Eight drives in real time for two seconds, each receiving a CSP set-point and a SYNC every millisecond.
void BM_RealTimeEightDrivesStreaming(benchmark::State& state) {
    constexpr int kDrives = 8;
    for (auto _ : state) {
        auto bus = canbus::SimBus::get(busName());
        Master master(bus);
        simdrive::Options o;
        o.frameLogCapacity = 0;
        std::vector<std::unique_ptr<simdrive::SimDrive>> d;
        for (int i = 0; i < kDrives; ++i) {
            d.push_back(std::make_unique<simdrive::SimDrive>(bus, uint8_t(i + 1), o));
            master.setUpCsp(uint8_t(i + 1));
        }
        std::vector<uint64_t> steps0;
        for (auto& drive : d) steps0.push_back(drive->steps());
        const auto t0 = std::chrono::steady_clock::now();
        auto next = t0;
        uint64_t lateTicks = 0;
        for (int tick = 0; tick < 2000; ++tick) {
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
            if (std::chrono::steady_clock::now() - next > std::chrono::milliseconds(1)) ++lateTicks;
            for (int i = 0; i < kDrives; ++i) {
                const int32_t p = tick * 10;
                const uint8_t b[4] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
                master.send(canbus::Frame::make(0x200u + uint32_t(i + 1), b, 4));
            }
            const uint8_t zero = 0;
            master.send(canbus::Frame::make(0x80, &zero, 1));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        uint64_t steps = 0, missed = 0;
        for (int i = 0; i < kDrives; ++i) {
            steps += d[size_t(i)]->steps() - steps0[size_t(i)];
            missed += d[size_t(i)]->missedSteps();
        }
        state.counters["steps_per_drive_per_s"] = double(steps) / kDrives / seconds;
        state.counters["missed_steps_per_drive"] = double(missed) / kDrives;
        state.counters["master_late_ticks"] = double(lateTicks);
        state.counters["frames_to_master_per_s"] = double(master.received.load()) / seconds;
        bus->drain();
    }
}
BENCHMARK(BM_RealTimeEightDrivesStreaming)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
