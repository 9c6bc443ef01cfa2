#pragma once
// The motion-control front wired as the application core wires it, with one simulated drive on a bus of
// its own: shared by the control-mode benchmarks.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "canbus/SimBus.h"
#include "ctlmode/src/mode/ctlmodeinspector.h"
#include "ctlmode/src/mode/cyclicmode.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "ctlmode/src/mode/tickstats.h"
#include "device/idevice.h"
#include "manager/iconfig.h"
#include "motor/src/imotormanager.h"
#include "product/src/iproductmanager.h"
#include "simdrive/SimDrive.h"
#include "workingmode/src/iworkingmodemanager.h"

namespace benchrig {

constexpr uint8_t kNode = 5;

inline int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Rig {
    Rig() {
        ::setenv("TK_APP_DIR", dir.path().toUtf8().constData(), 1);
        static int serial = 0;
        busName = "bench-ctl-" + std::to_string(serial++);
        ::setenv("VELTRONA_BUS", ("simbus:" + busName).c_str(), 1);
        bus = canbus::SimBus::get(busName);
        drive = std::make_unique<simdrive::SimDrive>(bus, kNode);
        config = new IConfig();
        products = new IProductManager();
        device = new IDevice(config);
        motors = new IMotorManager(device, products);
        workingModes = new IWorkingModeManager(config, device, products, motors);
        control = new IMotorControl(config, device, products, motors, workingModes);
        products->init();
        device->init();
        motors->init();
        workingModes->init();
        control->init();
        ok = device->open(DeviceParams());
        motors->setCurrentId(kNode);
    }
    // Chooses the cyclic mode `type` and clears its schedule statistics, with room for this many lateness
    // samples; null when the rig or the mode is not ready.
    TickStats* cyclicMode(int type, size_t latenessSamples) {
        if (!ok || !control->setMode(type)) return nullptr;
        TickStats& stats = CtlModeInspector::tickStats(*static_cast<CyclicMode*>(control->ctlMode()));
        stats.reset(latenessSamples);
        return &stats;
    }
    ~Rig() {
        control->deinit();
        delete control;
        delete workingModes;
        delete motors;
        device->deinit();
        delete device;
        delete products;
        delete config;
    }
    QTemporaryDir dir;
    std::string busName;
    std::shared_ptr<canbus::SimBus> bus;
    std::unique_ptr<simdrive::SimDrive> drive;
    IConfig* config;
    IProductManager* products;
    IDevice* device;
    IMotorManager* motors;
    IWorkingModeManager* workingModes;
    IMotorControl* control;
    bool ok = false;
};

// The main of a control-mode benchmark program: the workers need a Qt application object.
inline int benchMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchrig
