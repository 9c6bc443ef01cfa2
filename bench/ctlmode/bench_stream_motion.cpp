// How smoothly the simulated drive moves under the real cyclic modes while the plot page samples and
// records, with busy threads on most cores of the machine: the CSP sine at 1 ms and 10 ms interpolation
// periods (and at 2, 3, 4 and 7 ms: the torque of the stream's staircase speed at each period), the IP sine
// at 1 ms, a CSV ramp and a CST ramp at 1 ms, 6 s each; and the CSP sine at 1 ms whose worker stalls once
// after 2 s, for 214 ms (a process-wide pause) or 600 ms.
//
// A monitor thread reads the drive's actual velocity, torque and demand position every millisecond.
// Counters:
// - vel_max_ratio: the largest |actual velocity| over the planned peak (the sine's 2 pi f A, the CSV
//   target), after the first 0.5 s; vel_over_110_pct: the share of samples above 1.1 times that peak;
// - torque_max_permille: the largest |actual torque|;
// - demand_turns: how often the demand position (0x6062) changed its direction, against planned_turns,
//   the sine's own turns (a monotonic run of set-points never turns the demand back);
// - master_gap_ms: the longest time between two set-points the master sent (its worker's schedule);
//   bus_gap_ms: the same as the drive received them; master_missed: periods without their own tick;
// - temp_rise_c: the motor temperature (0x277A) at the end less at the start.
//
// STREAM_TRACE=<file> writes the monitor's samples and the set-points received (for a look at a spike).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "canbus/SimBus.h"
#include "ctlmode/src/mode/deadlineticker.h"
#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/tickstats.h"
#include "ctlrig.h"
#include "curve/src/icurverecord.h"
#include "device/ihandlepdomsg.h"
#include "device/isdoreadwrite.h"
#include "manager/configkeys.h"
#include "ui/plot/plotthread.h"
#include "veltrona/veltrona.h"

using namespace ConfigKey;
using benchrig::kNode;
using benchrig::nowNs;

namespace {

constexpr int kRunMs = 6000;
constexpr int kSettleMs = 500;  // start-up of the stream, not counted
constexpr double kTwoPi = 6.283185307179586;

// Busy threads on all cores but two, for the run.
class BackgroundLoad {
public:
    BackgroundLoad() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned n = cores > 2 ? cores - 2 : 1;
        for (unsigned i = 0; i < n; ++i)
            m_threads.emplace_back([this] {
                volatile uint64_t x = 0;
                while (!m_stop.load(std::memory_order_relaxed)) x = x + 1;
            });
    }
    ~BackgroundLoad() {
        m_stop = true;
        for (auto& t : m_threads) t.join();
    }
    size_t threads() const { return m_threads.size(); }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Hands PDO notifications to the sampling thread, as the plot page does.
struct PdoForwarder : IHandlePDOMsg {
    explicit PdoForwarder(PlotThread* t) : thread(t) {}
    void handlePDOMsg(uint16_t index, uint8_t subIndex, veltrona_DataType) override {
        thread->markReceived(DictIndex(index, subIndex));
    }
    PlotThread* thread;
};

// The plot page's sampling and recording of the motion objects.
class PlotSampling {
public:
    explicit PlotSampling(benchrig::Rig& rig) : m_forwarder(&m_thread) {
        rig.config->setValue(PdoSamplingPeriod, 5);
        rig.config->setValue(PdoTrigerWay, 1);
        m_sdo = new ISDOReadWrite(rig.device, rig.motors);
        m_recorder = new ICurveRecord();
        m_recorder->init();
        PlotThread::Sources s;
        s.config = rig.config;
        s.device = rig.device;
        s.sdo = m_sdo;
        s.workingModes = rig.workingModes;
        s.recorder = m_recorder;
        m_thread.setSources(s);
        const QMap<DictIndex, int> objects = {
            {DictIndex(0x6064, 0), VELTRONA_INTEGER32}, {DictIndex(0x606C, 0), VELTRONA_INTEGER32},
            {DictIndex(0x6077, 0), VELTRONA_INTEGER16}, {DictIndex(0x6062, 0), VELTRONA_INTEGER32},
            {DictIndex(0x607A, 0), VELTRONA_INTEGER32}, {DictIndex(0x277A, 0), VELTRONA_INTEGER32}};
        m_thread.resetBuffers(objects);
        IDevice::setPdoMsgHandler(&m_forwarder);
        m_recorder->startRecord(objects.keys());
        m_thread.startSampling();
    }
    ~PlotSampling() {
        m_thread.stopSampling();
        IDevice::setPdoMsgHandler(nullptr);
        m_recorder->stopRecord();
        m_recorder->deinit();
        delete m_recorder;
        delete m_sdo;
    }
    // The page's flush tick: takes the buffered points.
    void flush() {
        for (const DictIndex& key : m_thread.bufferKeys()) m_thread.takePoints(key, m_scratch);
    }

private:
    PlotThread m_thread;
    PdoForwarder m_forwarder;
    ISDOReadWrite* m_sdo = nullptr;
    ICurveRecord* m_recorder = nullptr;
    QVector<QCPGraphData> m_scratch;
};

struct Sample {
    int64_t ns;
    int32_t velocity, demand;
    int16_t torque;
};

// Reads the drive every millisecond on its own thread.
class Monitor {
public:
    explicit Monitor(simdrive::SimDrive& drive) : m_drive(drive) {
        m_samples.reserve(kRunMs + 2000);
        m_thread = std::thread([this] {
            int64_t next = nowNs();
            while (!m_stop.load()) {
                next += 1000000;
                const timespec ts{time_t(next / 1000000000LL), long(next % 1000000000LL)};
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
                int64_t demand = 0;
                m_drive.readValue(0x6062, 0, demand);
                if (m_samples.size() < m_samples.capacity())
                    m_samples.push_back(
                        Sample{nowNs(), m_drive.actualVelocity(), int32_t(demand), m_drive.actualTorque()});
            }
        });
    }
    // Stops the thread; the samples are then the caller's.
    std::vector<Sample>& finish() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_samples;
    }
    ~Monitor() { finish(); }

private:
    simdrive::SimDrive& m_drive;
    std::atomic<bool> m_stop{false};
    std::vector<Sample> m_samples;
    std::thread m_thread;
};

// The set-points on the bus, as the drive receives them.
class SetpointTap {
public:
    SetpointTap(std::shared_ptr<canbus::SimBus> bus, uint32_t id) : m_bus(std::move(bus)) {
        m_times.reserve(200000);
        m_tap = m_bus->addTap([this, id](const std::string&, const canbus::Frame& f) {
            if (f.id != id) return;
            int32_t v = 0;
            if (f.dlc >= 4)
                v = int32_t(uint32_t(f.data[0]) | uint32_t(f.data[1]) << 8 | uint32_t(f.data[2]) << 16 |
                            uint32_t(f.data[3]) << 24);
            std::lock_guard<std::mutex> g(m_lock);
            if (m_times.size() < m_times.capacity()) m_times.push_back({nowNs(), v});
        });
    }
    ~SetpointTap() { m_bus->removeTap(m_tap); }
    std::vector<std::pair<int64_t, int32_t>> take() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_times;
    }

private:
    std::shared_ptr<canbus::SimBus> m_bus;
    canbus::SimBus::PortId m_tap = 0;
    std::mutex m_lock;  // guards m_times
    std::vector<std::pair<int64_t, int32_t>> m_times;
};

void runMotion(benchmark::State& state, int type, const QVariantMap& params, double peakVelocity,
               double hz = 0.0, int stallMs = 0) {
    // A sine turns twice per cycle.
    const int plannedTurns = int(2.0 * hz * double(kRunMs - kSettleMs) / 1000.0 + 0.5);
    for (auto _ : state) {
        benchrig::Rig rig;
        TickStats* schedule = rig.cyclicMode(type, 0);
        if (!schedule) {
            state.SkipWithError("rig not ready");
            return;
        }
        const TickStats& stats = *schedule;
        int64_t temp0 = 0, temp1 = 0;
        rig.drive->readValue(0x277A, 0, temp0);
        PlotSampling sampling(rig);
        BackgroundLoad load;
        SetpointTap tap(rig.bus, 0x200u + kNode);
        if (!rig.control->start(params)) {
            state.SkipWithError("start failed");
            return;
        }
        const int64_t started = nowNs();
        {
            Monitor monitor(*rig.drive);
            bool stalled = stallMs == 0;
            while (nowNs() - started < int64_t(kRunMs) * 1000000) {
                if (!stalled && nowNs() - started > 2000000000LL) {
                    DeadlineTicker::delayNextTick(stallMs);
                    stalled = true;
                }
                QCoreApplication::processEvents();
                sampling.flush();
                QThread::msleep(20);
            }
            rig.control->stop();
            rig.drive->readValue(0x277A, 0, temp1);
            const std::vector<Sample>& samples = monitor.finish();
            const auto setpoints = tap.take();

            const int64_t from = started + int64_t(kSettleMs) * 1000000;
            double velMax = 0;
            size_t over = 0, counted = 0, turns = 0;
            int torqueMax = 0;
            for (const Sample& s : samples) {
                if (s.ns < from) continue;
                ++counted;
                velMax = std::max(velMax, std::fabs(double(s.velocity)));
                if (peakVelocity > 0 && std::fabs(double(s.velocity)) > 1.1 * peakVelocity) ++over;
                torqueMax = std::max(torqueMax, std::abs(int(s.torque)));
            }
            // Turns of the demand: a change of direction between two moves, holds in between ignored.
            int lastDir = 0;
            for (size_t i = 1; i < samples.size(); ++i) {
                if (samples[i].ns < from) continue;
                const int32_t step = samples[i].demand - samples[i - 1].demand;
                const int dir = step > 0 ? 1 : step < 0 ? -1 : 0;
                if (dir != 0 && lastDir != 0 && dir != lastDir) ++turns;
                if (dir != 0) lastDir = dir;
            }
            double busGap = 0;
            for (size_t k = 1; k < setpoints.size(); ++k)
                if (setpoints[k].first >= from)
                    busGap = std::max(busGap, double(setpoints[k].first - setpoints[k - 1].first) / 1e6);
            if (const char* trace = std::getenv("STREAM_TRACE")) {
                if (FILE* f = std::fopen(trace, "w")) {
                    for (const auto& p : setpoints)
                        std::fprintf(f, "S %.3f %d\n", double(p.first - started) / 1e6, p.second);
                    for (const Sample& s : samples)
                        std::fprintf(f, "M %.3f %d %d %d\n", double(s.ns - started) / 1e6, s.demand,
                                     s.velocity, int(s.torque));
                    std::fclose(f);
                }
            }
            state.counters["vel_max_ratio"] = peakVelocity > 0 ? velMax / peakVelocity : 0.0;
            state.counters["vel_max"] = velMax;
            state.counters["vel_over_110_pct"] = counted ? 100.0 * double(over) / double(counted) : 0.0;
            state.counters["torque_max_permille"] = torqueMax;
            state.counters["demand_turns"] = double(turns);
            state.counters["planned_turns"] = double(plannedTurns);
            state.counters["master_gap_ms"] = double(stats.maxGapNs.load()) / 1e6;
            state.counters["master_missed"] = double(stats.missed.load());
            state.counters["bus_gap_ms"] = busGap;
            state.counters["temp_rise_c"] = double(temp1 - temp0);
            state.counters["load_threads"] = double(load.threads());
            state.counters["drive_missed_steps"] = double(rig.drive->missedSteps());
        }
    }
}

QVariantMap sine(const QString& group, int periodMs) {
    return {{group + "/Stragety", 1},    {group + "/HZ", 1.0f},      {group + "/FZ", 65536.0f},
            {group + "/Itpv", periodMs}, {group + "/IsSync", false}, {group + "/TargetPos", 0.0f},
            {group + "/Vel", 0.0f},      {group + "/Acc", 0.0f},     {group + "/Dec", 0.0f}};
}

void BM_Motion_CSP_Sine_1ms(benchmark::State& state) {
    runMotion(state, ICtlMode::CSP, sine("CSP", 1), kTwoPi * 65536.0, 1.0);
}
void BM_Motion_CSP_Sine_10ms(benchmark::State& state) {
    runMotion(state, ICtlMode::CSP, sine("CSP", 10), kTwoPi * 65536.0, 1.0);
}
// The CSP sine at the interpolation period state.range(0) ms.
void BM_Motion_CSP_Sine(benchmark::State& state) {
    const int periodMs = int(state.range(0));
    runMotion(state, ICtlMode::CSP, sine("CSP", periodMs), kTwoPi * 65536.0, 1.0);
}
void BM_Motion_IP_Sine_1ms(benchmark::State& state) {
    runMotion(state, ICtlMode::IP, sine("IP", 1), kTwoPi * 65536.0, 1.0);
}
void BM_Motion_CSP_Sine_1ms_Stall(benchmark::State& state) {
    runMotion(state, ICtlMode::CSP, sine("CSP", 1), kTwoPi * 65536.0, 1.0, int(state.range(0)));
}
void BM_Motion_CSV_Ramp_1ms(benchmark::State& state) {
    // Up to 300000 counts/s in 5 s.
    runMotion(
        state, ICtlMode::CSV,
        {{CsvTargetVel, 300000.0f}, {CsvAcc, 60000.0f}, {CsvDec, 60000.0f}, {CsvItpv, 1}, {CsvIsSync, false}},
        300000.0);
}
void BM_Motion_CST_Ramp_1ms(benchmark::State& state) {
    // Up to 100 per mille in 5 s; no planned speed (the velocity counters stay 0).
    runMotion(state, ICtlMode::CST,
              {{CstTargetTor, 100.0f}, {CstSlope, 20.0f}, {CstItpv, 1}, {CstIsSync, false}}, 0.0);
}

}  // namespace

BENCHMARK(BM_Motion_CSP_Sine_1ms)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Motion_CSP_Sine_10ms)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Motion_CSP_Sine)
    ->ArgName("period_ms")
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(7)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_Motion_CSP_Sine_1ms_Stall)
    ->ArgName("ms")
    ->Arg(214)
    ->Arg(600)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_Motion_IP_Sine_1ms)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Motion_CSV_Ramp_1ms)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Motion_CST_Ramp_1ms)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    return benchrig::benchMain(argc, argv);
}
