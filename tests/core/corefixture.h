#pragma once
// A drive control core of its own for each test: settings in a temporary program directory, the
// managers of the core built and initialised as at start-up (without the singleton), and device 0 on a
// simulated bus of the test's own on which the test places simulated drives.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "canbus/SimBus.h"
#include "device/idevice.h"
#include "device/isdoreadwrite.h"
#include "manager/iconfig.h"
#include "messageboxcatcher.h"
#include "motor/src/imotormanager.h"
#include "motor/src/iscanner.h"
#include "privatesimbus.h"
#include "product/src/iproductmanager.h"
#include "simdrive/SimDrive.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmodemanager.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TK_APP_DIR", m_appDir.path().toUtf8());
        m_bus = usePrivateSimBus("core-bus");

        m_root = std::make_unique<QObject>();
        config = new IConfig(m_root.get());
        productManager = new IProductManager(m_root.get());
        device = new IDevice(config, m_root.get());
        motorManager = new IMotorManager(device, productManager, m_root.get());
        sdo = new ISDOReadWrite(device, motorManager, m_root.get());
        workingModes = new IWorkingModeManager(config, device, productManager, motorManager, m_root.get());
        for (IManager* m :
             std::vector<IManager*>{config, productManager, device, motorManager, sdo, workingModes}) {
            QObject::connect(m, &IManager::error, m_root.get(), [this](QString e) { errors.append(e); });
        }
        ASSERT_TRUE(config->init());
        ASSERT_TRUE(productManager->init());
        ASSERT_TRUE(device->init());
        ASSERT_TRUE(motorManager->init());
        attachRoadRecorder();
        ASSERT_TRUE(sdo->init());
        ASSERT_TRUE(workingModes->init());
    }

    void TearDown() override {
        device->deinit();
        m_root.reset();
        veltrona_freeDLL(0);
        m_drives.clear();
        qunsetenv("TK_APP_DIR");
    }

    simdrive::SimDrive& addDrive(uint8_t id, bool realTime = true) {
        simdrive::Options options;
        options.realTime = realTime;
        m_drives.push_back(std::make_unique<simdrive::SimDrive>(m_bus, id, options));
        return *m_drives.back();
    }

    // The signals of the connection road in the order they are emitted: connected before the
    // working-mode manager reacts to a node change, and directly on the scanner's thread.
    void attachRoadRecorder() {
        auto add = [this](const QString& e) {
            std::lock_guard<std::mutex> lock(m_roadMutex);
            m_road << e;
        };
        QObject::connect(device, &IDevice::stateChanged, m_root.get(),
                         [add](IDeviceState::State s) { add(QStringLiteral("state:%1").arg(int(s))); });
        QObject::connect(
            motorManager->scanner(), &IScanner::scanningStarted, m_root.get(),
            [add] { add(QStringLiteral("scanStarted")); }, Qt::DirectConnection);
        QObject::connect(
            motorManager->scanner(), &IScanner::scanningFinished, m_root.get(),
            [add](QList<uint> nodes) {
                QStringList ids;
                for (uint n : nodes) ids << QString::number(n);
                add(QStringLiteral("scanFinished:[%1]").arg(ids.join(',')));
            },
            Qt::DirectConnection);
        QObject::connect(motorManager, &IMotorManager::currentIdChanged, m_root.get(),
                         [add](int id) { add(QStringLiteral("currentId:%1").arg(id)); });
        QObject::connect(workingModes, &IWorkingModeManager::pdoConfigUpdated, m_root.get(),
                         [add] { add(QStringLiteral("pdoConfigUpdated")); });
        QObject::connect(workingModes, &IWorkingModeManager::pdoInitialized, m_root.get(),
                         [add] { add(QStringLiteral("pdoInitialized")); });
    }
    QStringList roadEvents() {
        std::lock_guard<std::mutex> lock(m_roadMutex);
        return m_road;
    }

    // What the scanner reported, received on the GUI thread (queued, as the pages receive it).
    struct ScanRecord {
        QList<QList<uint>> finished;
        int progress = 0;
    };
    void recordScan(ScanRecord& record) {
        QObject::connect(motorManager->scanner(), &IScanner::scanningFinished, m_root.get(),
                         [&record](QList<uint> nodes) { record.finished << nodes; });
        QObject::connect(motorManager->scanner(), &IScanner::scanningProgress, m_root.get(),
                         [&record](int) { ++record.progress; });
    }

    bool openDevice() {
        DeviceParams params;
        params.deviceIndex = 0;
        params.deviceType = 11;
        params.baudRate = 1000;
        return device->open(params);
    }

    // Scans and waits for the connection road to end (Connected, or the scan finished without nodes).
    bool waitConnected(int timeoutMs = 15000) {
        return waitUntil([this] { return device->stateId() == IDeviceState::Connected; }, timeoutMs);
    }

    QTemporaryDir m_appDir;
    std::shared_ptr<canbus::SimBus> m_bus;
    std::vector<std::unique_ptr<simdrive::SimDrive>> m_drives;
    std::unique_ptr<QObject> m_root;
    IConfig* config = nullptr;
    IProductManager* productManager = nullptr;
    IDevice* device = nullptr;
    IMotorManager* motorManager = nullptr;
    ISDOReadWrite* sdo = nullptr;
    IWorkingModeManager* workingModes = nullptr;
    QStringList errors;
    std::mutex m_roadMutex;  // guards m_road (the scanner thread records too)
    QStringList m_road;
};
