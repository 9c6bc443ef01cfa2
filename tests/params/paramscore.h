#pragma once
// One application core per test process, in a program directory of its own, with device 0 open on a
// simulated bus that carries one simulated drive; the drive is made current (listen-only working mode,
// so the connection road sends no PDO set-up).

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>

#include "canbus/SimBus.h"
#include "device/idevice.h"
#include "manager/controlmanager.h"
#include "messageboxcatcher.h"
#include "motor/src/imotormanager.h"
#include "simdrive/SimDrive.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"

namespace paramstest {

constexpr uint8_t kNode = 3;

inline QTemporaryDir& appDir() {
    static QTemporaryDir dir;
    return dir;
}

// Sets the program directory and the bus, then starts the core (once).
inline void startCore() {
    static bool started = [] {
        ::setenv("TK_APP_DIR", appDir().path().toUtf8().constData(), 1);
        const std::string bus = "params-bus-" + std::to_string(::getpid());
        ::setenv("VELTRONA_BUS", ("simbus:" + bus).c_str(), 1);
        EXPECT_TRUE(ControlManager::instance().init());
        return true;
    }();
    Q_UNUSED(started);
}

inline simdrive::SimDrive& drive() {
    static std::unique_ptr<simdrive::SimDrive> d;
    if (!d) {
        simdrive::Options options;
        options.realTime = false;  // values stay where the tests put them
        d = std::make_unique<simdrive::SimDrive>(
            canbus::SimBus::get("params-bus-" + std::to_string(::getpid())), kNode, options);
    }
    return *d;
}

// Opens the adapter and makes the drive current; true once the device state is Connected.
inline bool connectDrive() {
    ControlManager& core = ControlManager::instance();
    drive();
    if (core.device()->stateId() == IDeviceState::Close) {
        DeviceParams params;
        params.deviceIndex = 0;
        params.deviceType = 11;
        params.baudRate = 1000;
        if (!core.device()->open(params)) return false;
    }
    core.workingModeManager()->setWorkingMode(IWorkingMode::Listen);
    core.motorManager()->setCurrentId(kNode);
    return waitUntil([&] { return core.device()->stateId() == IDeviceState::Connected; }, 15000);
}

}  // namespace paramstest
