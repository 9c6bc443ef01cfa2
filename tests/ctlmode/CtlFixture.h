#pragma once
// The motion-control front wired as the application core wires it (settings, products, device, motor
// and working-mode managers), on a simulated bus of its own with one simulated drive.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "canbus/SimBus.h"
#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "device/idevice.h"
#include "manager/configkeys.h"
#include "manager/iconfig.h"
#include "messageboxcatcher.h"
#include "motor/src/imotormanager.h"
#include "privatesimbus.h"
#include "product/src/iproductmanager.h"
#include "simdrive/SimDrive.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmodemanager.h"

// The value of a 4-byte little-endian set-point frame.
inline int32_t setpoint32(const canbus::Frame& f) {
    return int32_t(uint32_t(f.data[0]) | uint32_t(f.data[1]) << 8 | uint32_t(f.data[2]) << 16 |
                   uint32_t(f.data[3]) << 24);
}

// The value of a set-point frame of 4 or 2 bytes.
inline int32_t setpointOf(const canbus::Frame& f) {
    return f.dlc == 2 ? int32_t(int16_t(uint16_t(f.data[0] | f.data[1] << 8))) : setpoint32(f);
}

// The most a stream of set-point frames stepped back, and forward, from one set-point to the next.
struct SetpointSteps {
    int64_t back = 0;
    int64_t forward = 0;
};
inline SetpointSteps setpointSteps(const std::vector<canbus::Frame>& frames) {
    SetpointSteps steps;
    for (size_t i = 1; i < frames.size(); ++i) {
        const int64_t step = int64_t(setpointOf(frames[i])) - setpointOf(frames[i - 1]);
        steps.back = std::max(steps.back, -step);
        steps.forward = std::max(steps.forward, step);
    }
    return steps;
}

class CtlFixture : public ::testing::Test {
protected:
    static constexpr uint8_t kNode = 5;

    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ::setenv("TK_APP_DIR", m_dir.path().toUtf8().constData(), 1);
        m_bus = usePrivateSimBus("ctl-bus");
        drive = std::make_unique<simdrive::SimDrive>(m_bus, kNode);

        config = new IConfig();
        products = new IProductManager();
        device = new IDevice(config);
        motors = new IMotorManager(device, products);
        workingModes = new IWorkingModeManager(config, device, products, motors);
        control = new IMotorControl(config, device, products, motors, workingModes);
        ASSERT_TRUE(products->init());
        ASSERT_TRUE(device->init());
        ASSERT_TRUE(motors->init());
        ASSERT_TRUE(workingModes->init());
        ASSERT_TRUE(control->init());
        // Received on the GUI thread (queued from workers), like ControlManager::handleError.
        QObject::connect(control, &IManager::error, control, [this](QString e) { errors << e; });
        QObject::connect(control, &IManager::info, control, [this](QString i) { infos << i; });
        QObject::connect(control, &IMotorControl::motorCtlStateChanged, control,
                         [this](ICtlState::State s) { states << int(s); });
        DeviceParams params;
        ASSERT_TRUE(device->open(params));
        motors->setCurrentId(kNode);
        ASSERT_EQ(control->nodeId(), kNode);
    }

    // Replaces the drive by one whose frame log holds `frames` frames (a whole move of several seconds at
    // 1 ms needs tens of thousands).
    void useDriveWithFrameLog(size_t frames) {
        drive.reset();
        simdrive::Options options;
        options.frameLogCapacity = frames;
        drive = std::make_unique<simdrive::SimDrive>(m_bus, kNode, options);
    }

    // A trapezoid of the IP or CSP page at `vel` counts/s, speeding up and braking at 500,000 counts/s².
    static QVariantMap plannedTrapezoid(int type, double target, int itpv, double vel = 100000.0) {
        using namespace ConfigKey;
        const bool ip = type == ICtlMode::IP;
        return {{ip ? IpTargetPos : CspTargetPos, target},
                {ip ? IpVel : CspVel, vel},
                {ip ? IpAcc : CspAcc, 500000.0},
                {ip ? IpDec : CspDec, 500000.0},
                {ip ? IpItpv : CspItpv, itpv},
                {ip ? IpIsSync : CspIsSync, false},
                {ip ? IpStragety : CspStragety, 0}};
    }

    void TearDown() override {
        control->deinit();
        delete control;
        delete workingModes;
        delete motors;
        device->deinit();
        delete device;
        delete products;
        delete config;
        drive.reset();
    }

    // The state the front is in.
    int state() const { return control->ctlState()->state(); }

    // Frames the drive received since the last clearFrameLog, with this identifier.
    std::vector<canbus::Frame> received(uint32_t id) const {
        std::vector<canbus::Frame> out;
        for (const auto& f : drive->frameLog())
            if (!f.sent && f.frame.id == id) out.push_back(f.frame);
        return out;
    }
    // True when the drive received an SDO write of `value` to object index/sub.
    bool receivedSdoWrite(uint16_t index, uint8_t sub, uint32_t value) const {
        for (const auto& f : received(0x600u + kNode)) {
            const uint8_t* d = f.data;
            if ((d[0] & 0xE0) != 0x20 || d[1] != (index & 0xFF) || d[2] != (index >> 8) || d[3] != sub)
                continue;
            const uint32_t v =
                uint32_t(d[4]) | uint32_t(d[5]) << 8 | uint32_t(d[6]) << 16 | uint32_t(d[7]) << 24;
            const int unused = (d[0] >> 2) & 3;
            const uint32_t mask = unused == 0 ? 0xFFFFFFFFu : (1u << (8 * (4 - unused))) - 1;
            if ((v & mask) == (value & mask)) return true;
        }
        return false;
    }
    // The value of the last expedited SDO write to index/sub the drive received (0 when none).
    uint32_t lastSdoWrite(uint16_t index, uint8_t sub) const {
        uint32_t value = 0;
        for (const auto& f : received(0x600u + kNode)) {
            const uint8_t* d = f.data;
            if ((d[0] & 0xE3) != 0x23 || d[1] != (index & 0xFF) || d[2] != (index >> 8) || d[3] != sub)
                continue;
            const int unused = (d[0] >> 2) & 3;
            const uint32_t v =
                uint32_t(d[4]) | uint32_t(d[5]) << 8 | uint32_t(d[6]) << 16 | uint32_t(d[7]) << 24;
            value = unused == 0 ? v : v & ((1u << (8 * (4 - unused))) - 1);
        }
        return value;
    }
    int64_t object(uint16_t index, uint8_t sub) const {
        int64_t v = 0;
        EXPECT_TRUE(drive->readValue(index, sub, v)) << std::hex << index;
        return v;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<canbus::SimBus> m_bus;
    std::unique_ptr<simdrive::SimDrive> drive;

    IConfig* config = nullptr;
    IProductManager* products = nullptr;
    IDevice* device = nullptr;
    IMotorManager* motors = nullptr;
    IWorkingModeManager* workingModes = nullptr;
    IMotorControl* control = nullptr;

    QStringList errors;
    QStringList infos;
    QList<int> states;
    MessageBoxCatcher boxes;  // answers any box a manager might open
};
