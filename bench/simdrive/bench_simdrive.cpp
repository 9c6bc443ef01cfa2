// Cost of the simulated drives: one motor period for 1 and 8 drives, and 8 real-time drives at 1 kHz
// while a master streams cyclic set-points to all of them. Quality of the cyclic position mode: how
// steady a real-time drive turns at a steady planned speed while the set-points come with the master's
// timing jitter and a plot sampler sends SYNCs besides.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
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

// One real-time drive in CSP at a planned 100,000 counts/s (reached after 100 ms): a set-point every
// interpolation period (argument 0, ms), each sent up to 1 ms late (uniformly, fixed seed); the RPDO taken
// on arrival (argument 1 = 0, transmission type 255) or at the SYNC the mode sends after each set-point
// (1, transmission type 1); a sampler's SYNC every 3 ms throughout. Measured from 0.4 s to 1.5 s every
// millisecond: the lowest and highest actual velocity (0x606C) in per cent of the planned speed, and the
// largest actual torque (0x6077) in per cent of the rated torque. Beside them, how the machine kept time:
// the longest pause between two set-points and the motor periods the drive missed (and caught up).
void BM_CspSteadySpeed(benchmark::State& state) {
    const int periodMs = int(state.range(0));
    const bool syncAfterEach = state.range(1) != 0;
    constexpr uint8_t kNode = 1;
    constexpr double kSpeed = 100000.0, kAcc = 1000000.0;
    for (auto _ : state) {
        auto bus = canbus::SimBus::get(busName());
        Master master(bus);
        simdrive::Options o;
        o.frameLogCapacity = 0;
        simdrive::SimDrive drive(bus, kNode, o);
        master.sdo(kNode, 0x6060, 0, 8, 1);
        master.sdo(kNode, 0x60C2, 1, uint32_t(periodMs), 1);
        master.sdo(kNode, 0x1400, 1, 0x80000200u + kNode, 4);
        master.sdo(kNode, 0x1600, 0, 0, 1);
        master.sdo(kNode, 0x1400, 2, syncAfterEach ? 1 : 255, 1);
        master.sdo(kNode, 0x1600, 1, 0x607A0020, 4);
        master.sdo(kNode, 0x1600, 0, 1, 1);
        master.sdo(kNode, 0x1400, 1, 0x200u + kNode, 4);
        const uint8_t start[2] = {0x01, kNode};
        master.send(canbus::Frame::make(0, start, 2));
        for (uint16_t cw : {0x06, 0x07, 0x0F}) master.sdo(kNode, 0x6040, 0, cw, 2);
        const int32_t from = drive.actualPosition();
        auto planned = [&](double t) {
            const double tAcc = kSpeed / kAcc;
            return from + int32_t(t < tAcc ? 0.5 * kAcc * t * t : 0.5 * kSpeed * tAcc + kSpeed * (t - tAcc));
        };
        const uint8_t zero = 0;
        const auto t0 = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        std::atomic<bool> done{false};
        std::atomic<int64_t> worstGapUs{0};
        std::thread stream([&] {
            std::mt19937 rng(1);
            std::uniform_int_distribution<int> lateUs(0, 1000);
            auto last = std::chrono::steady_clock::now();
            for (int i = 0; !done.load(); ++i) {
                const auto due = t0 + std::chrono::milliseconds(i * periodMs);
                std::this_thread::sleep_until(due + std::chrono::microseconds(lateUs(rng)));
                const int32_t p = planned(i * periodMs * 1e-3);
                const uint8_t b[4] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16),
                                      uint8_t(uint32_t(p) >> 24)};
                master.send(canbus::Frame::make(0x200u + kNode, b, 4));
                if (syncAfterEach) master.send(canbus::Frame::make(0x80, &zero, 1));
                const auto now = std::chrono::steady_clock::now();
                if (i > 0)
                    worstGapUs = std::max<int64_t>(
                        worstGapUs.load(),
                        std::chrono::duration_cast<std::chrono::microseconds>(now - last).count());
                last = now;
            }
        });
        std::thread sampler([&] {
            for (int i = 0; !done.load(); ++i) {
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(3 * i));
                master.send(canbus::Frame::make(0x80, &zero, 1));
            }
        });
        double vMin = 1e12, vMax = -1e12;
        int worstTorque = 0;
        for (int ms = 400; ms < 1500; ++ms) {
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(ms));
            const double v = drive.actualVelocity();
            vMin = std::min(vMin, v);
            vMax = std::max(vMax, v);
            worstTorque = std::max(worstTorque, std::abs(int(drive.actualTorque())));
        }
        done = true;
        stream.join();
        sampler.join();
        state.counters["velocity_min_pct"] = 100.0 * vMin / kSpeed;
        state.counters["velocity_max_pct"] = 100.0 * vMax / kSpeed;
        state.counters["torque_max_pct_rated"] = worstTorque / 10.0;
        state.counters["missed_steps"] = double(drive.missedSteps());
        state.counters["worst_setpoint_gap_ms"] = worstGapUs.load() / 1000.0;
        bus->drain();
    }
    state.SetLabel(std::to_string(periodMs) + " ms, " +
                   (syncAfterEach ? "SYNC after each set-point" : "on arrival"));
}
BENCHMARK(BM_CspSteadySpeed)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
