#pragma once
// The managers of the drive control core plus the recorder, built for each test in a program directory
// of its own, with device 0 on a simulated bus of the test's own.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "canbus/SimBus.h"
#include "curve/src/icurverecord.h"
#include "device/idevice.h"
#include "device/ihandlepdomsg.h"
#include "device/isdoreadwrite.h"
#include "manager/configkeys.h"
#include "manager/iconfig.h"
#include "messageboxcatcher.h"
#include "motor/src/imotormanager.h"
#include "privatesimbus.h"
#include "product/src/iproductmanager.h"
#include "simdrive/SimDrive.h"
#include "ui/plot/plotthread.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmodemanager.h"

// Hands every PDO notification to a sampling thread, as the plot page does.
struct PdoForwarder : IHandlePDOMsg {
    explicit PdoForwarder(PlotThread* t) : thread(t) {}
    void handlePDOMsg(uint16_t index, uint8_t subIndex, veltrona_DataType) override {
        thread->markReceived(DictIndex(index, subIndex));
    }
    PlotThread* thread;
};

// Takes a sampling thread's buffered points into `into` (scratch: the hand-over buffer) until cond holds or
// the time ran out; true when it held.
inline bool collectPointsUntil(PlotThread& thread, QMap<DictIndex, QVector<QCPGraphData>>& into,
                               QVector<QCPGraphData>& scratch, const std::function<bool()>& cond,
                               int timeoutMs) {
    return waitUntil(
        [&] {
            for (const DictIndex& key : thread.bufferKeys()) {
                thread.takePoints(key, scratch);
                into[key] += scratch;
            }
            return cond();
        },
        timeoutMs);
}

class PlotFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TK_APP_DIR", m_appDir.path().toUtf8());
        m_bus = usePrivateSimBus("plot-bus");

        m_root = std::make_unique<QObject>();
        config = new IConfig(m_root.get());
        productManager = new IProductManager(m_root.get());
        recorder = new ICurveRecord(m_root.get());
        device = new IDevice(config, m_root.get());
        motorManager = new IMotorManager(device, productManager, m_root.get());
        sdo = new ISDOReadWrite(device, motorManager, m_root.get());
        workingModes = new IWorkingModeManager(config, device, productManager, motorManager, m_root.get());
        for (IManager* m : std::vector<IManager*>{config, productManager, recorder, device, motorManager, sdo,
                                                  workingModes}) {
            QObject::connect(m, &IManager::error, m_root.get(), [this](QString e) { errors.append(e); });
            ASSERT_TRUE(m->init());
        }
        config->setValue(ConfigKey::PdoSamplingPeriod, 5);
        config->setValue(ConfigKey::PdoTrigerWay, 1);
    }

    void TearDown() override {
        IDevice::setPdoMsgHandler(nullptr);
        recorder->deinit();
        device->deinit();
        m_root.reset();
        veltrona_freeDLL(0);
        m_drives.clear();
        qunsetenv("TK_APP_DIR");
    }

    PlotThread::Sources sources() const {
        PlotThread::Sources s;
        s.config = config;
        s.device = device;
        s.sdo = sdo;
        s.workingModes = workingModes;
        s.recorder = recorder;
        return s;
    }

    simdrive::SimDrive& addDrive(uint8_t id) {
        m_drives.push_back(std::make_unique<simdrive::SimDrive>(m_bus, id));
        return *m_drives.back();
    }

    bool openDevice() {
        DeviceParams params;
        params.deviceIndex = 0;
        params.deviceType = 11;
        params.baudRate = 1000;
        return device->open(params);
    }

    // Opens the adapter and makes node `id` current; the Master working mode maps its PDOs.
    bool connectNode(uint8_t id) {
        if (!openDevice()) return false;
        motorManager->setCurrentId(id);
        return waitUntil([this] { return device->stateId() == IDeviceState::Connected; }, 15000);
    }

    QTemporaryDir m_appDir;
    std::shared_ptr<canbus::SimBus> m_bus;
    std::vector<std::unique_ptr<simdrive::SimDrive>> m_drives;
    std::unique_ptr<QObject> m_root;
    IConfig* config = nullptr;
    IProductManager* productManager = nullptr;
    ICurveRecord* recorder = nullptr;
    IDevice* device = nullptr;
    IMotorManager* motorManager = nullptr;
    ISDOReadWrite* sdo = nullptr;
    IWorkingModeManager* workingModes = nullptr;
    QStringList errors;
};
