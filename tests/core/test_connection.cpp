// The connection road against simulated drives: open, scan, first node current, identity, PDO set-up of
// the working mode, Connected; scan results; identity texts; PDO set-up failures.

#include <QCoreApplication>
#include <QSignalSpy>

#include "corefixture.h"
#include "device/itype.h"
#include "manager/configkeys.h"
#include "motor/src/imotor.h"
#include "motor/src/iscanner.h"
#include "workingmode/src/mit/imitprotocolmgr.h"
#include "product/src/mitranges.h"

namespace {

const QStringList kRoad = {"state:1",          "scanStarted",    "scanFinished:[1]", "currentId:1",
                           "pdoConfigUpdated", "pdoInitialized", "state:2"};

int32_t localInt32(uint16_t index) {
    int32_t v = 0;
    veltrona_readLocalDirectory(index, 0, VELTRONA_INTEGER32, &v);
    return v;
}

}  // namespace

std::string modeName(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"Master", "Custom", "Listen", "Mit"};
    return names[info.param];
}

class ConnectionRoad : public CoreFixture, public ::testing::WithParamInterface<int> {};

TEST_P(ConnectionRoad, OpensScansConfiguresAndConnectsInOrder) {
    const int mode = GetParam();
    addDrive(1);
    QSignalSpy modeChanged(workingModes, &IWorkingModeManager::currentModeChanged);
    workingModes->setWorkingMode(mode);
    EXPECT_EQ(modeChanged.count(), mode == IWorkingMode::Master ? 0 : 1);  // Master is current already

    ASSERT_TRUE(openDevice());
    motorManager->scanner()->startScan();
    ASSERT_TRUE(waitConnected()) << roadEvents().join(' ').toStdString() << errors.join('|').toStdString();
    EXPECT_EQ(roadEvents(), kRoad);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(motorManager->currentId(), 1);

    const MotorInfo info = motorManager->motor()->motorInfo();
    if (mode == IWorkingMode::Listen) {
        EXPECT_FALSE(info.valid);  // no identity read in listen mode
    } else {
        EXPECT_TRUE(info.valid);
        EXPECT_EQ(info.nodeId, 1);
        EXPECT_EQ(info.deviceName, "TkVZ71M305");
        EXPECT_EQ(info.softwareVersion, "V1.3.0");
    }

    const PdoMap map = workingModes->currentMode()->pdoMap();
    switch (mode) {
        case IWorkingMode::Master:
            EXPECT_EQ(map.keys(), (QList<int>{0, 1, 2, 3, 4}));
            EXPECT_EQ(map.value(3).first(), PdoMapping(0x277A, 0, VELTRONA_INTEGER32));
            break;
        case IWorkingMode::Custom:
        case IWorkingMode::Listen:
            EXPECT_TRUE(map.isEmpty());
            break;
        case IWorkingMode::Mit:
            EXPECT_EQ(map.keys(), (QList<int>{0, 1, 2, 3}));
            EXPECT_EQ(map.value(3).size(), 6);
            EXPECT_FLOAT_EQ(mitRanges().values().pMax, 12.5f);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWorkingMode, ConnectionRoad,
                         ::testing::Values(int(IWorkingMode::Master), int(IWorkingMode::Custom),
                                           int(IWorkingMode::Listen), int(IWorkingMode::Mit)),
                         modeName);

// Master mode end to end: the drive's TPDOs fill the local dictionary, so the local 0x6064 follows the
// simulated motor.
TEST_F(CoreFixture, MasterModeLocalPositionFollowsTheMotor) {
    simdrive::SimDrive& drive = addDrive(1);
    ASSERT_TRUE(openDevice());
    motorManager->scanner()->startScan();
    ASSERT_TRUE(waitConnected());

    // Move the motor with a short profile-position move.
    ASSERT_EQ(veltrona_setOperateMode(0, 1, VELTRONA_MODE_PROFILE_POSITION, 2000), 0);
    for (uint16_t cw : {uint16_t(6), uint16_t(7), uint16_t(15)})
        ASSERT_EQ(veltrona_setControlword(0, 1, cw, 2000), 0);
    ASSERT_EQ(veltrona_profilePositionControl(0, 1, 20000, 200000, 2000000, 2000000, 0, 1, 0, 2000), 0);

    // The default trigger is SYNC: the sampler would send one every period; the test does so itself.
    const bool followed = waitUntil(
        [&] {
            veltrona_writeCanData(0, 0x80, nullptr, 0);
            const int32_t actual = drive.actualPosition();
            return actual > 10000 && std::abs(localInt32(0x6064) - actual) < 2000;
        },
        15000);
    EXPECT_TRUE(followed) << "local " << localInt32(0x6064) << " drive " << drive.actualPosition();
    EXPECT_TRUE(waitUntil(
        [&] {
            veltrona_writeCanData(0, 0x80, nullptr, 0);
            return localInt32(0x6064) == drive.actualPosition() && drive.actualPosition() == 20000;
        },
        15000))
        << "local " << localInt32(0x6064) << " drive " << drive.actualPosition();
    // The statusword travels in TPDO 1.
    uint16_t status = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            veltrona_writeCanData(0, 0x80, nullptr, 0);
            veltrona_getLocalStatusWord(&status);
            return status == drive.statusword();
        },
        15000))
        << status << " vs " << drive.statusword();
}

TEST_F(CoreFixture, NodeChoiceDropsToOpenAndConnectsAgain) {
    addDrive(1);
    addDrive(2);
    ASSERT_TRUE(openDevice());
    motorManager->scanner()->startScan();
    ASSERT_TRUE(waitConnected());
    QSignalSpy states(device, &IDevice::stateChanged);
    motorManager->setCurrentId(2);
    ASSERT_GE(states.count(), 2);
    EXPECT_EQ(states.at(0).at(0).value<IDeviceState::State>(), IDeviceState::Open);
    EXPECT_EQ(states.at(1).at(0).value<IDeviceState::State>(), IDeviceState::Connected);
    EXPECT_EQ(motorManager->motor()->motorInfo().nodeId, 2);

    // Same id again: nothing.
    QSignalSpy ids(motorManager, &IMotorManager::currentIdChanged);
    motorManager->setCurrentId(2);
    EXPECT_EQ(ids.count(), 0);

    // Closing: Close, node none, list empty.
    device->close();
    EXPECT_EQ(device->stateId(), IDeviceState::Close);
    EXPECT_EQ(motorManager->currentId(), -1);
    EXPECT_TRUE(motorManager->scanner()->nodes().isEmpty());
    // Closing again: no signal.
    QSignalSpy again(device, &IDevice::stateChanged);
    device->close();
    EXPECT_EQ(again.count(), 0);
}

TEST_F(CoreFixture, OpeningTwiceFailsTheSecondTime) {
    ASSERT_TRUE(openDevice());
    DeviceParams other;
    other.deviceType = 4;
    other.baudRate = 500;
    EXPECT_FALSE(device->open(other));
    EXPECT_EQ(device->deviceParams().baudRate, 1000);
    EXPECT_EQ(config->value(ConfigKey::ConnectDeviceType).toInt(), 11);
}

// An interface running at another bit rate than the chosen one stays open, and the operator is told both
// rates; a matching rate or none reported says nothing.
TEST_F(CoreFixture, BusBitRateMismatchIsReportedNamingBothRates) {
    const struct {
        uint32_t bus;
        QStringList expected;
    } table[] = {
        {500,
         {"CAN口实际波特率为500 kbit/s，与所选的1000 kbit/s不一致，通信可能失败！"
          "请依次执行(需root权限): ip link set can0 down; ip link set can0 type can bitrate 1000000; ip link "
          "set can0 up"}},
        {1000, {}},
        {0, {}},
    };
    for (const auto& t : table) {
        m_bus->setBitRateKbps(t.bus);
        errors.clear();
        ASSERT_TRUE(openDevice());
        EXPECT_EQ(errors, t.expected) << t.bus;
        EXPECT_EQ(device->stateId(), IDeviceState::Open);
        device->close();
    }
    m_bus->setBitRateKbps(0);
}

// ---- scanning

struct ScanCase {
    const char* name;
    std::vector<uint8_t> nodes;
};

class Scanning : public CoreFixture, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(Scanning, ReportsTheNodesThatAnswer) {
    const ScanCase& c = GetParam();
    // Drives without motor thread: a full bus of 127 stays light.
    for (uint8_t id : c.nodes) addDrive(id, false);
    ASSERT_TRUE(openDevice());
    ScanRecord scan;
    recordScan(scan);
    motorManager->scanner()->startScan();
    ASSERT_TRUE(waitUntil([&] { return scan.finished.size() == 1; }, 20000));
    QList<uint> expected;
    for (uint8_t id : c.nodes) expected << id;
    const QList<uint> found = scan.finished.at(0);
    EXPECT_EQ(found.size(), expected.size());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(motorManager->scanner()->nodes(), expected);
    // The first node becomes current once the finished signal reached the GUI thread.
    const int first = expected.isEmpty() ? -1 : int(expected.first());
    EXPECT_TRUE(waitUntil([&] { return motorManager->currentId() == first; }, 10000));
    EXPECT_EQ(scan.progress, 128);  // 1 at the start, then each node
}

std::vector<ScanCase> scanCases() {
    std::vector<uint8_t> all;
    for (int i = 1; i <= 127; ++i) all.push_back(uint8_t(i));
    return {ScanCase{"None", {}}, ScanCase{"Some", {3, 10}}, ScanCase{"All", all}};
}

std::string scanName(const ::testing::TestParamInfo<ScanCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Buses, Scanning, ::testing::ValuesIn(scanCases()), scanName);

TEST_F(CoreFixture, AScanWhoseRequestFailsReportsAnError) {
    // The adapter is not open: the first node request fails.
    ScanRecord scan;
    recordScan(scan);
    motorManager->scanner()->startScan();
    ASSERT_TRUE(waitUntil([&] { return scan.finished.size() == 1; }));
    EXPECT_TRUE(scan.finished.at(0).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.first(), "扫描失败，请求节点1状态失败！");
    EXPECT_EQ(motorManager->currentId(), -1);
}

TEST_F(CoreFixture, AScanOvertakenByACloseIsDroppedAndTheDeviceStaysClosed) {
    addDrive(3);
    ScanRecord scan;
    recordScan(scan);
    struct Case {
        IWorkingMode::Mode mode;
        bool scanDone;  // the scan thread ended (its result queued) before the Close
    } cases[] = {{IWorkingMode::Master, false},
                 {IWorkingMode::Custom, false},
                 {IWorkingMode::Master, true},
                 {IWorkingMode::Custom, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode) * 10 + int(c.scanDone));
        workingModes->setWorkingMode(c.mode);
        scan.finished.clear();
        errors.clear();
        ASSERT_TRUE(openDevice());
        motorManager->scanner()->startScan();
        // The operator's Close comes before anything of the scan reached the GUI thread.
        if (c.scanDone) motorManager->scanner()->wait();
        device->close();
        ASSERT_TRUE(
            waitUntil([&] { return scan.finished.size() == 1 && !motorManager->scanner()->isRunning(); }));
        QCoreApplication::processEvents();  // anything still queued behind the result
        EXPECT_TRUE(scan.finished.at(0).isEmpty()) << "no node of the closed adapter";
        EXPECT_TRUE(motorManager->scanner()->nodes().isEmpty());
        EXPECT_EQ(motorManager->currentId(), -1);
        EXPECT_EQ(device->stateId(), IDeviceState::Close);
        EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    }
    // The adapter opened again scans as usual.
    ASSERT_TRUE(openDevice());
    motorManager->scanner()->startScan();
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(motorManager->currentId(), 3);
}

TEST_F(CoreFixture, AClosedDeviceIsNeverConnected) {
    addDrive(3);
    device->setState(IDeviceState::Connected);
    EXPECT_EQ(device->stateId(), IDeviceState::Close);
    // A node chosen on a closed adapter: the road runs but its NMT start fails, in every mode.
    for (IWorkingMode::Mode mode : {IWorkingMode::Master, IWorkingMode::Custom, IWorkingMode::Listen}) {
        SCOPED_TRACE(int(mode));
        workingModes->setWorkingMode(mode);
        errors.clear();
        QSignalSpy states(device, &IDevice::stateChanged);
        workingModes->onCurrentIdChanged(3);
        EXPECT_EQ(device->stateId(), IDeviceState::Close);
        EXPECT_EQ(states.count(), 0);
        EXPECT_FALSE(errors.isEmpty());
    }
    workingModes->setWorkingMode(IWorkingMode::Custom);
    errors.clear();
    EXPECT_FALSE(workingModes->applyPdoConfig());
    EXPECT_TRUE(errors.contains("自定义主站模式初始化失败，设置节点状态失败！"))
        << errors.join("|").toStdString();
    // Open and Connected go on as before.
    ASSERT_TRUE(openDevice());
    device->setState(IDeviceState::Connected);
    EXPECT_EQ(device->stateId(), IDeviceState::Connected);
    device->setState(IDeviceState::Open);
    EXPECT_EQ(device->stateId(), IDeviceState::Open);
}

TEST_F(CoreFixture, ScanningWhileConnectedResetsTheNodeFirst) {
    addDrive(3);
    ASSERT_TRUE(openDevice());
    motorManager->scanner()->startScan();
    ASSERT_TRUE(waitConnected());
    QSignalSpy ids(motorManager, &IMotorManager::currentIdChanged);
    motorManager->scanner()->startScan();
    ASSERT_TRUE(waitUntil([&] { return ids.count() == 2; }));
    EXPECT_EQ(ids.at(0).at(0).toInt(), -1);
    EXPECT_EQ(ids.at(1).at(0).toInt(), 3);
}

// ---- identity

TEST_F(CoreFixture, IdentityTexts) {
    simdrive::SimDrive& drive = addDrive(1, false);
    ASSERT_TRUE(openDevice());
    IMotor* motor = motorManager->motor();
    QString error;

    struct Case {
        int64_t date, serial;
        const char* text;
    } cases[] = {
        {2406180, 42, "24061800000042"},
        {0, 42, "0000042"},
        {123456789, 987654321, "34567897654321"},  // only the last seven digits of each
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(drive.writeValue(0x2000, 0, c.date));
        ASSERT_TRUE(drive.writeValue(0x1018, 4, c.serial));
        ASSERT_TRUE(motor->readInfo(1, error)) << error.toStdString();
        EXPECT_EQ(motor->motorInfo().serialNumber, c.text);
    }
    ASSERT_TRUE(drive.writeValue(0x6091, 1, 101 * 65536 + 123));
    ASSERT_TRUE(motor->readInfo(1, error));
    EXPECT_EQ(motor->motorInfo().gearRatio, 101);

    struct Failure {
        uint16_t index;
        uint8_t sub;
        const char* text;
    } failures[] = {
        {0x1018, 1, "读取厂家id失败"}, {0x1008, 0, "读取设备名称失败"}, {0x1018, 2, "读取产品号失败"},
        {0x2000, 0, "读取日期失败"},   {0x1018, 4, "读取序列号失败"},   {0x6091, 1, "读取减速比失败"},
    };
    for (const Failure& f : failures) {
        ASSERT_TRUE(motor->readInfo(1, error));
        drive.injectAbort(f.index, f.sub, 0x06020000);
        EXPECT_FALSE(motor->readInfo(1, error));
        EXPECT_EQ(error, f.text);
        // The identity read before is not left on show as this read's.
        EXPECT_FALSE(motor->motorInfo().valid);
        EXPECT_TRUE(motor->motorInfo().deviceName.isEmpty());
        drive.clearAllAborts();
    }
    // A missing software version is no error.
    drive.injectAbort(0x100A, 0, 0x06020000);
    EXPECT_TRUE(motor->readInfo(1, error));
    EXPECT_TRUE(motor->motorInfo().softwareVersion.isEmpty());
}

TEST_F(CoreFixture, AFailedIdentityReadOnANewNodeShowsNoOldIdentity) {
    addDrive(1);
    simdrive::SimDrive& second = addDrive(2);
    ASSERT_TRUE(openDevice());
    motorManager->scanner()->startScan();
    ASSERT_TRUE(waitConnected());
    ASSERT_EQ(motorManager->motor()->motorInfo().nodeId, 1);
    ASSERT_TRUE(motorManager->motor()->motorInfo().valid);

    second.injectAbort(0x1018, 0xFF, 0x06020000);
    motorManager->setCurrentId(2);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), "读取厂家id失败");
    const MotorInfo info = motorManager->motor()->motorInfo();
    EXPECT_FALSE(info.valid);
    EXPECT_EQ(info.nodeId, 2);
    EXPECT_EQ(info.vendorId, 0u);
    // The road goes on: the PDO set-up still connects node 2.
    EXPECT_EQ(device->stateId(), IDeviceState::Connected);
}

TEST_F(CoreFixture, NodeZeroAppliesPdoParametersButNeverConnects) {
    addDrive(1);
    ASSERT_TRUE(openDevice());
    workingModes->setWorkingMode(IWorkingMode::Listen);
    QSignalSpy initialized(workingModes, &IWorkingModeManager::pdoInitialized);
    workingModes->onCurrentIdChanged(0);
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(device->stateId(), IDeviceState::Open);
}

TEST_F(CoreFixture, MissingPdoSettingsReadAsTheirDefaults) {
    addDrive(1);
    ASSERT_TRUE(openDevice());
    motorManager->scanner()->startScan();
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(workingModes->currentMode()->samplingPeriod(), 5);
    EXPECT_EQ(workingModes->currentMode()->trigerWay(), 1);
    EXPECT_EQ(config->value(ConfigKey::PdoSamplingPeriod).toInt(), 5);
    EXPECT_EQ(config->value(ConfigKey::PdoTrigerWay).toInt(), 1);
    int64_t eventTimer = -1, transmitType = -1;
    ASSERT_TRUE(m_drives[0]->readValue(0x1800, 5, eventTimer));
    ASSERT_TRUE(m_drives[0]->readValue(0x1800, 2, transmitType));
    EXPECT_EQ(eventTimer, 5);
    EXPECT_EQ(transmitType, 1);
}

TEST_F(CoreFixture, WorkingModeSwitches) {
    QSignalSpy changed(workingModes, &IWorkingModeManager::currentModeChanged);
    const QSharedPointer<IWorkingMode> master = workingModes->currentMode();
    ASSERT_TRUE(master);
    EXPECT_EQ(master->type(), IWorkingMode::Master);
    EXPECT_EQ(master->name(), "主站模式");
    workingModes->setWorkingMode(IWorkingMode::Master);  // current already: nothing
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(workingModes->currentMode(), master);
    workingModes->setWorkingMode(42);  // unknown: the current mode stays
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(workingModes->currentMode(), master);

    // A holder of the old mode (the sampler) keeps it usable across a switch.
    workingModes->setWorkingMode(IWorkingMode::Listen);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<IWorkingMode::Mode>(), IWorkingMode::Listen);
    EXPECT_EQ(workingModes->currentMode()->name(), "监听模式");
    EXPECT_TRUE(master->pdoMap().isEmpty());
    const char* names[] = {"主站模式", "自定义主站模式", "监听模式", "主站模式(Mit)"};
    for (int id = 0; id < 4; ++id) {
        workingModes->setWorkingMode(id);
        EXPECT_EQ(workingModes->currentMode()->name(), names[id]);
        EXPECT_EQ(workingModes->currentMode()->type(), id);
    }
}
