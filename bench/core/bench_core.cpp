// Drive control core on the simulated bus: a node scan, the whole connection road (open, scan, identity,
// PDO set-up, Connected, close), and the frame log path (frame callback -> queue -> take every 300 ms)
// at 10,000 frames/s sustained for 10 s.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "canbus/SimBus.h"
#include "device/idevice.h"
#include "manager/iconfig.h"
#include "motor/src/imotormanager.h"
#include "motor/src/iscanner.h"
#include "product/src/iproductmanager.h"
#include "simdrive/SimDrive.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmodemanager.h"

namespace {

// Polls cond, letting Qt deliver queued events for up to 5 ms between checks, so signals such as
// scanningFinished reach their lambdas on this thread. It returns false only once more than
// timeoutMs has passed with cond still false; a cond already true returns at once.
bool waitFor(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The managers of the core on a simulated bus of their own with `nodes` simulated drives.
struct Core {
    // Lives as long as Core; its path is exported as TK_APP_DIR before any manager is built, so
    // each Core gets a fresh application directory.
    QTemporaryDir appDir;
    std::shared_ptr<canbus::SimBus> bus;
    std::vector<std::unique_ptr<simdrive::SimDrive>> drives;
    // Parent of every manager below, so resetting it deletes them all in one step.
    std::unique_ptr<QObject> root = std::make_unique<QObject>();
    IConfig* config;
    IProductManager* products;
    IDevice* device;
    IMotorManager* motors;
    IWorkingModeManager* modes;

    // Both environment variables and the simulated drives must exist before the managers are built
    // and init'ed. The managers are built in dependency order and init'ed in that same order.
    Core(const std::string& busName, const std::vector<uint8_t>& nodes) {
        qputenv("TK_APP_DIR", appDir.path().toUtf8());
        bus = canbus::SimBus::get(busName);
        ::setenv("VELTRONA_BUS", ("simbus:" + busName).c_str(), 1);
        for (uint8_t id : nodes) drives.push_back(std::make_unique<simdrive::SimDrive>(bus, id));
        config = new IConfig(root.get());
        products = new IProductManager(root.get());
        device = new IDevice(config, root.get());
        motors = new IMotorManager(device, products, root.get());
        modes = new IWorkingModeManager(config, device, products, motors, root.get());
        config->init();
        products->init();
        device->init();
        motors->init();
        modes->init();
    }
    // Deinits the device while the managers still exist, deletes them, and clears the drives last
    // so they outlive everything that talks to them.
    ~Core() {
        device->deinit();
        root.reset();
        drives.clear();
    }
    bool open() {
        DeviceParams p;
        return device->open(p);
    }
};

// Builds a core on its own bus with drives at nodes 1, 5 and 10; the "nodes" counter is the list
// size from the last finished scan, so it stays 0 if no scan finishes.
void BM_Scan(benchmark::State& state) {
    Core core("bench-scan", {1, 5, 10});
    if (!core.open()) {
        state.SkipWithError("open failed");
        return;
    }
    int found = 0;
    for (auto _ : state) {
        bool done = false;
        // Connected anew each iteration and disconnected after it, so the lambda never outlives
        // the `done` it captures; root is the context object.
        auto c = QObject::connect(core.motors->scanner(), &IScanner::scanningFinished, core.root.get(),
                                  [&](QList<uint> nodes) {
                                      found = nodes.size();
                                      done = true;
                                  });
        core.motors->scanner()->startScan();
        if (!waitFor([&] { return done; }, 20000)) state.SkipWithError("scan did not finish");
        QObject::disconnect(c);
        // Let the road of the first node end before the next scan (not timed).
        state.PauseTiming();
        // Waits for the first node's connection road to end, so the next timed scan starts from a
        // settled device.
        waitFor([&] { return core.device->stateId() == IDeviceState::Connected; }, 20000);
        state.ResumeTiming();
    }
    state.counters["nodes"] = found;
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_ConnectionRoad(benchmark::State& state) {
    Core core("bench-road", {1});
    // DenseRange(0, 3) runs the road once for each working mode 0 to 3.
    core.modes->setWorkingMode(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (!core.open()) {
            state.SkipWithError("open failed");
            break;
        }
        // Each timed iteration covers open, scan and reaching Connected; only the close is
        // untimed.
        core.motors->scanner()->startScan();
        if (!waitFor([&] { return core.device->stateId() == IDeviceState::Connected; }, 20000)) {
            state.SkipWithError("not connected");
            break;
        }
        state.PauseTiming();
        core.device->close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConnectionRoad)
    ->ArgName("mode")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

// 10,000 frames/s for 10 s, taken whole every 300 ms as the debug page does. Arg 0: frames handed to
// the callback routine directly; arg 1: frames sent through the drive library (its send callback on its
// event thread).
void BM_FrameLogSustained(benchmark::State& state) {
    const bool viaLibrary = state.range(0) == 1;
    std::unique_ptr<Core> core;
    if (viaLibrary) {
        // Only the library path needs a Core; arg 0 calls the static IDevice routines with no
        // device open.
        core = std::make_unique<Core>("bench-framelog", std::vector<uint8_t>{});
        if (!core->open()) {
            state.SkipWithError("open failed");
            return;
        }
    }
    QList<CanFrame> discard;
    // Drains frames left in the queue so they are not counted as taken.
    IDevice::takeLogFrames(discard);
    // The drop count is cumulative for the process, so the counter reports the difference.
    const quint64 droppedBefore = IDevice::droppedLogFrames();
    constexpr int kRate = 10000;
    constexpr int kSeconds = 10;
    constexpr int kTotal = kRate * kSeconds;
    int64_t taken = 0, maxBatch = 0;
    double maxTakeUs = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread producer([&] {
            CanMessage m{};
            m.id = 0x181;
            m.dlc = 8;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kTotal; ++i) {
                // Bursts of 10 frames every millisecond, on absolute deadlines.
                if (i % 10 == 0) std::this_thread::sleep_until(start + std::chrono::microseconds(i * 100));
                m.data[0] = uint8_t(i);
                if (viaLibrary)
                    veltrona_writeCanData(0, 0x181, m.data, 8);
                else
                    IDevice::handleCanMessage(&m, true);
            }
            done = true;
        });
        // Times a single take and keeps the largest duration and batch over the whole run.
        auto takeOnce = [&] {
            QList<CanFrame> frames;
            const auto t0 = std::chrono::steady_clock::now();
            IDevice::takeLogFrames(frames);
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            maxTakeUs = std::max(maxTakeUs, us);
            maxBatch = std::max<int64_t>(maxBatch, frames.size());
            taken += frames.size();
        };
        // Takes every 300 ms until the producer finishes, which gives about 3,000 frames per batch
        // at 10,000 frames/s.
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            takeOnce();
        }
        producer.join();
        // The library's event thread may still hold the last frames.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Keeps taking every 50 ms for up to 5 s more, until all 100,000 frames are in or the time
        // runs out.
        while (taken < kTotal && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            takeOnce();
        }
    }
    state.counters["frames"] = double(kTotal);
    state.counters["taken"] = double(taken);
    // Counts frames never taken, whether they were dropped or still queued when the wait ended.
    state.counters["lost"] = double(kTotal - taken);
    state.counters["dropped_by_cap"] = double(IDevice::droppedLogFrames() - droppedBefore);
    state.counters["max_batch"] = double(maxBatch);
    state.counters["max_take_us"] = maxTakeUs;
    state.SetItemsProcessed(taken);
}
BENCHMARK(BM_FrameLogSustained)
    ->ArgName("via_library")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The cost of one frame through the callback routine (handler lock, classification, queue lock).
void BM_FrameCallback(benchmark::State& state) {
    CanMessage m{};
    m.id = 0x585;
    m.dlc = 8;
    QList<CanFrame> frames;
    int64_t n = 0;
    for (auto _ : state) {
        IDevice::handleCanMessage(&m, false);
        // Drains every 10,000 calls so the queue does not keep growing over the run; the drained
        // frames are not counted.
        if (++n % 10000 == 0) IDevice::takeLogFrames(frames);
    }
    IDevice::takeLogFrames(frames);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameCallback);

}  // namespace

int main(int argc, char** argv) {
    // Set before the application object is created, so Qt starts without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Exits with 1 on any argument the benchmark library did not consume.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
