// PDO set-up of the working modes against a simulated drive: mapping checks, the COB-IDs and settings
// written, and a failure injected at each step with the text the operator sees.

#include <QMap>
#include <QSignalSpy>
#include <cstring>
#include <mutex>

#include "corefixture.h"
#include "device/ihandlepdomsg.h"
#include "manager/configkeys.h"
#include "product/src/iproduct.h"
#include "product/src/mitranges.h"
#include "workingmode/src/mit/imitprotocolmgr.h"
#include "workingmode/src/workingmodeforcustom.h"

namespace {

// Every test starts with node 5 connected in the Listen mode and errors cleared, so each test sees
// only the texts its own steps produce.
class PdoSetup : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        m_drive = &addDrive(5);
        ASSERT_TRUE(openDevice());
        // Node 5 current without running the road (Listen reads no identity and writes no TPDO).
        workingModes->setWorkingMode(IWorkingMode::Listen);
        motorManager->setCurrentId(5);
        ASSERT_EQ(device->stateId(), IDeviceState::Connected);
        errors.clear();
    }
    // Reads straight from the simulated drive, so the checks see what was really written. A
    // missing object fails the test and yields -1.
    int64_t value(uint16_t index, uint8_t sub) {
        int64_t v = -1;
        EXPECT_TRUE(m_drive->readValue(index, sub, v));
        return v;
    }
    simdrive::SimDrive* m_drive = nullptr;
};

// This is PDO number 2 with two INTEGER32 objects, 8 bytes in all, which fills a CAN payload.
const PdoConfig kTwoInt32(2, {PdoMapping(0x6064, 0, VELTRONA_INTEGER32),
                              PdoMapping(0x606C, 0, VELTRONA_INTEGER32)});

}  // namespace

TEST_F(PdoSetup, MappingSizeIsChecked) {
    // Two INTEGER32 entries fill the 8 bytes and a single UNSIGNED8 passes; an empty list, three
    // entries and a visible string are refused.
    EXPECT_TRUE(IWorkingMode::checkMapping(kTwoInt32));
    EXPECT_TRUE(IWorkingMode::checkMapping(PdoConfig(0, {PdoMapping(0x6041, 0, VELTRONA_UNSIGNED8)})));
    EXPECT_FALSE(IWorkingMode::checkMapping(PdoConfig(0, {})));
    EXPECT_FALSE(IWorkingMode::checkMapping(
        PdoConfig(0, {PdoMapping(0x6064, 0, 4), PdoMapping(0x606C, 0, 4), PdoMapping(0x607A, 0, 4)})));
    EXPECT_FALSE(IWorkingMode::checkMapping(PdoConfig(0, {PdoMapping(0x1008, 0, VELTRONA_VISIBLE_STRING)})));

    workingModes->setWorkingMode(IWorkingMode::Custom);
    m_drive->clearFrameLog();
    // In Custom mode a refused mapping fails configurePdo, and an empty list fails the mode's own
    // configurePdo.
    EXPECT_FALSE(workingModes->configurePdo(
        PdoConfig(0, {PdoMapping(0x6064, 0, 4), PdoMapping(0x606C, 0, 4), PdoMapping(0x607A, 0, 4)})));
    EXPECT_FALSE(workingModes->currentMode()->configurePdo(QList<PdoConfig>{}));
    m_bus->drain();
    EXPECT_TRUE(m_drive->frameLog().empty()) << "a refused mapping sends nothing";
}

TEST_F(PdoSetup, CustomConfiguresTheTpdoAndSwitchesItOffAndOn) {
    workingModes->setWorkingMode(IWorkingMode::Custom);
    QSignalSpy updated(workingModes, &IWorkingModeManager::pdoConfigUpdated);
    ASSERT_TRUE(workingModes->configurePdo(kTwoInt32)) << errors.join('|').toStdString();
    EXPECT_EQ(updated.count(), 1);
    // COB-ID 0x385 is 0x380 plus node 5, the default for the TPDO that 0x1802 and PDO number 2
    // configure.
    EXPECT_EQ(value(0x1802, 1), 0x385);
    EXPECT_EQ(value(0x1802, 2), 1);  // trigger way SYNC
    EXPECT_EQ(value(0x1802, 5), 5);
    EXPECT_EQ(value(0x1A02, 0), 2);
    // Each entry packs index, sub-index and bit length: 0x6064 sub 0 with 32 bits gives
    // 0x60640020.
    EXPECT_EQ(value(0x1A02, 1), 0x60640020);
    EXPECT_EQ(value(0x1A02, 2), 0x606C0020);
    EXPECT_EQ(workingModes->currentMode()->pdoMap().value(2), kTwoInt32.entries);

    ASSERT_TRUE(workingModes->disableTpdo(2));
    // Bit 31 marks the COB-ID not valid; the identifier underneath stays 0x385.
    EXPECT_EQ(value(0x1802, 1), 0x385 | 0x80000000ll);
    EXPECT_FALSE(workingModes->currentMode()->pdoMap().contains(2));
    EXPECT_TRUE(errors.isEmpty());

    // Timer trigger: transmission type 255.
    ASSERT_TRUE(workingModes->currentMode()->setPdoParams(20, 0));
    ASSERT_TRUE(workingModes->configurePdo(kTwoInt32));
    EXPECT_EQ(value(0x1802, 2), 255);
    EXPECT_EQ(value(0x1802, 5), 20);
}

TEST_F(PdoSetup, ListenKeepsItsMappingsAcrossSetPdoParamsAndWritesNothingToTheDrive) {
    m_drive->clearFrameLog();
    ASSERT_TRUE(workingModes->configurePdo(kTwoInt32));
    ASSERT_TRUE(workingModes->applyPdoConfig());
    EXPECT_EQ(workingModes->currentMode()->pdoMap().value(2), kTwoInt32.entries);
    m_bus->drain();
    for (const simdrive::LoggedFrame& f : m_drive->frameLog())
        EXPECT_FALSE(!f.sent && (f.frame.id & 0x780) == 0x600) << "no SDO request in listen mode";
}

// The PDO handler's calls: object and the type the library reports for it.
class PdoTypeRecorder : public IHandlePDOMsg {
public:
    // Keys put the 16-bit index above the 8-bit sub-index, so 0x605A sub 0 becomes 0x605A00.
    void handlePDOMsg(uint16_t index, uint8_t subIndex, veltrona_DataType type) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_types[uint32_t(index) << 8 | subIndex] = type;
    }
    int typeOf(uint16_t index, uint8_t subIndex) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // -1 means the handler was never called for that object.
        return m_types.value(uint32_t(index) << 8 | subIndex, -1);
    }

private:
    std::mutex m_mutex;  // guards m_types (written on the library's thread)
    QMap<uint32_t, int> m_types;
};

// Objects the local dictionary does not know beforehand keep their real type: a REAL32 reads back as its
// float, a negative INTEGER16 as itself, and the PDO handler is told those types.
TEST_F(PdoSetup, ListenMappedObjectsReadBackWithTheirRealTypes) {
    const uint16_t kMotorPMin = 0x2140;  // REAL32
    const uint16_t kQuickStop = 0x605A;  // INTEGER16
    // The local side listens on PDO number 3, which the drive sends below with COB-ID 0x485.
    ASSERT_TRUE(workingModes->configurePdo(PdoConfig(
        3, {PdoMapping(kMotorPMin, 0, VELTRONA_REAL32), PdoMapping(kQuickStop, 0, VELTRONA_INTEGER16)})));
    PdoTypeRecorder recorder;
    IDevice::setPdoMsgHandler(&recorder);

    // Another master has set up the drive's TPDO 4 with these objects (written straight into the drive).
    float half = 1.5f;
    std::vector<uint8_t> bits(4);
    std::memcpy(bits.data(), &half, 4);
    ASSERT_TRUE(m_drive->writeObject(kMotorPMin, 0, bits));
    ASSERT_TRUE(m_drive->writeValue(kQuickStop, 0, -2));
    // The drive's TPDO is set up in this order: COB-ID marked not valid, count 0, entries, count
    // 2, timer transmission, then the valid COB-ID 0x485 that starts it sending.
    ASSERT_TRUE(m_drive->writeValue(0x1803, 1, 0x80000485));
    ASSERT_TRUE(m_drive->writeValue(0x1A03, 0, 0));
    // 0x21400020 maps 0x2140 sub 0 as 32 bits; 0x605A0010 maps 0x605A sub 0 as 16 bits.
    ASSERT_TRUE(m_drive->writeValue(0x1A03, 1, 0x21400020));
    ASSERT_TRUE(m_drive->writeValue(0x1A03, 2, 0x605A0010));
    ASSERT_TRUE(m_drive->writeValue(0x1A03, 0, 2));
    ASSERT_TRUE(m_drive->writeValue(0x1803, 2, 255));
    ASSERT_TRUE(m_drive->writeValue(0x1803, 5, 10));  // every 10 ms
    ASSERT_TRUE(m_drive->writeValue(0x1803, 1, 0x485));

    float pMin = 0;
    int16_t quickStop = 0;
    // The loop waits for both values and for a reported type for 0x605A.
    const bool arrived = waitUntil([&] {
        sdo->readLocalAs<float>(kMotorPMin, 0, pMin);
        sdo->readLocalAs<int16_t>(kQuickStop, 0, quickStop);
        return pMin == 1.5f && quickStop == -2 && recorder.typeOf(kQuickStop, 0) != -1;
    });
    // The handler is unset before the checks, so the recorder on the stack is never called after
    // the test returns.
    IDevice::setPdoMsgHandler(nullptr);
    EXPECT_TRUE(arrived);
    EXPECT_EQ(pMin, 1.5f);
    EXPECT_EQ(quickStop, -2);
    EXPECT_EQ(recorder.typeOf(kMotorPMin, 0), VELTRONA_REAL32);
    EXPECT_EQ(recorder.typeOf(kQuickStop, 0), VELTRONA_INTEGER16);
    // Switching the drive's TPDO 4 off again stops its timed frames.
    ASSERT_TRUE(m_drive->writeValue(0x1803, 1, 0x80000485));
}

// Each case is one injected SDO abort: the object that fails and the exact text expected.
struct StepFailure {
    const char* name;
    uint16_t index;
    uint8_t sub;
    const char* text;
};

// The case name becomes the gtest parameter name, e.g.
// EachStep/PdoStepFailure.EndsTheSetUpWithItsText/CobId.
std::string stepName(const ::testing::TestParamInfo<StepFailure>& info) {
    return info.param.name;
}

class PdoStepFailure : public PdoSetup, public ::testing::WithParamInterface<StepFailure> {};

TEST_P(PdoStepFailure, EndsTheSetUpWithItsText) {
    const StepFailure& f = GetParam();
    workingModes->setWorkingMode(IWorkingMode::Custom);
    // The drive aborts only this one object's write. configurePdo must then fail with exactly that
    // step's text and leave no mapping.
    m_drive->injectAbort(f.index, f.sub, 0x06090030);
    EXPECT_FALSE(workingModes->configurePdo(kTwoInt32));
    EXPECT_EQ(errors, QStringList{f.text});
    EXPECT_TRUE(workingModes->currentMode()->pdoMap().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, PdoStepFailure,
    ::testing::Values(StepFailure{"CobId", 0x1802, 1, "主控模式初始化失败，设置TPDO Cobid失败！"},
                      StepFailure{"Count", 0x1A02, 0, "主控模式初始化失败，设置TPDO映射数量失败！"},
                      StepFailure{"TransmitType", 0x1802, 2, "主控模式初始化失败，设置TPDO传输类型失败！"},
                      StepFailure{"InhibitTime", 0x1802, 3, "主控模式初始化失败，设置InhibitTime失败！"},
                      StepFailure{"EventTimer", 0x1802, 5, "主控模式初始化失败，设置TPDO定时周期失败！"},
                      StepFailure{"SyncStart", 0x1802, 6, "主控模式初始化失败，设置TPDO同步帧起始值失败！"},
                      StepFailure{"Mapped", 0x1A02, 1, "主控模式初始化失败，设置TPDO映射地址！"}),
    stepName);

TEST_F(PdoSetup, MasterFailureKeepsTheDeviceOpen) {
    workingModes->setWorkingMode(IWorkingMode::Master);
    m_drive->injectAbort(0x1801, 2, 0x06090030);
    // Choosing no node and then node 5 runs the Master set-up. The spy is created in between, so
    // it counts only the set-up that choosing node 5 causes.
    motorManager->setCurrentId(-1);
    QSignalSpy initialized(workingModes, &IWorkingModeManager::pdoInitialized);
    motorManager->setCurrentId(5);
    // The step's own text comes first, then the set-up's.
    EXPECT_EQ(errors, (QStringList{"主控模式初始化失败，设置TPDO传输类型失败！",
                                   "主站模式初始化失败，配置pdo失败!"}));
    EXPECT_EQ(initialized.count(), 1);  // emitted even on failure
    // The device stays Open rather than Connected after the failed set-up.
    EXPECT_EQ(device->stateId(), IDeviceState::Open);
}

TEST_F(PdoSetup, MitRangeReadFailureStopsAtThatObject) {
    MitRangeValues old;
    old.kpMin = 11;
    old.kpMax = 22;
    old.tMax = 33;
    mitRanges().setValues(old);
    // The drive refuses the read of 0x2144, so setProtocol(0) stops at that object.
    m_drive->injectAbort(0x2144, 0, 0x06020000);
    m_drive->clearFrameLog();
    EXPECT_FALSE(workingModes->mitProtocolMgr()->setProtocol(0));
    EXPECT_EQ(errors, QStringList{"力位混合模式初始化失败，获取KP_MIN失败"});
    const MitRangeValues now = mitRanges().values();
    // pMin and vMax take the drive's values, while kpMin, kpMax and tMax keep the ones set above.
    EXPECT_FLOAT_EQ(now.pMin, -12.5f);
    EXPECT_FLOAT_EQ(now.vMax, 65.0f);
    EXPECT_FLOAT_EQ(now.kpMin, 11);
    EXPECT_FLOAT_EQ(now.kpMax, 22);
    EXPECT_FLOAT_EQ(now.tMax, 33);
    // The PDO set-up was not attempted: no TPDO was switched on again.
    EXPECT_EQ(value(0x1800, 1) & 0x80000000ll, 0x80000000ll);
}

TEST_F(PdoSetup, MitPdoFailureIsReported) {
    m_drive->injectAbort(0x1801, 2, 0x06090030);
    EXPECT_FALSE(workingModes->mitProtocolMgr()->setProtocol(0));
    EXPECT_EQ(errors, (QStringList{"主控模式初始化失败，设置TPDO传输类型失败！",
                                   "力位混合模式初始化失败，配置pdo失败!"}));
    // After the failure, the stored protocol is 0.
    EXPECT_EQ(config->value(ConfigKey::MitProtocol).toInt(), 0);
}

// The temperature PDO follows the product: 0x2016 sub 1 on QX, 0x277A on QXW and VZ, and 0x277A as
// well when no product is chosen; Master maps it into PDO 3, the CANopen MIT protocol into PDO 2.
struct TemperatureCase {
    const char* name;
    int productId;  // an unknown id leaves no product
    PdoMapping expected;
};

std::string temperatureCaseName(const ::testing::TestParamInfo<TemperatureCase>& info) {
    return info.param.name;
}

class TemperaturePdo : public PdoSetup, public ::testing::WithParamInterface<TemperatureCase> {};

TEST_P(TemperaturePdo, FollowsTheProductInMasterAndMit) {
    const TemperatureCase& c = GetParam();
    productManager->setProduct(c.productId);
    // A product exists exactly when the id is non-negative.
    ASSERT_EQ(productManager->product() != nullptr, c.productId >= 0);

    workingModes->setWorkingMode(IWorkingMode::Master);
    ASSERT_TRUE(workingModes->applyPdoConfig()) << errors.join('|').toStdString();
    EXPECT_EQ(workingModes->currentMode()->pdoMap().value(3), QList<PdoMapping>{c.expected});
    // mappingValue packs the expected mapping as the drive holds it in sub 1.
    EXPECT_EQ(value(0x1A03, 1), int64_t(IWorkingMode::mappingValue(c.expected)));

    // setProtocol(0) switches to the CANopen MIT protocol, which maps the temperature into PDO 2
    // at 0x1A02.
    ASSERT_TRUE(workingModes->mitProtocolMgr()->setProtocol(0)) << errors.join('|').toStdString();
    EXPECT_EQ(workingModes->currentMode()->pdoMap().value(2), QList<PdoMapping>{c.expected});
    EXPECT_EQ(value(0x1A02, 1), int64_t(IWorkingMode::mappingValue(c.expected)));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Products, TemperaturePdo,
    ::testing::Values(TemperatureCase{"QX", IProduct::QX, PdoMapping(0x2016, 1, VELTRONA_INTEGER8)},
                      TemperatureCase{"QXW", IProduct::QXW, PdoMapping(0x277A, 0, VELTRONA_INTEGER32)},
                      TemperatureCase{"VZ", IProduct::VZ, PdoMapping(0x277A, 0, VELTRONA_INTEGER32)},
                      TemperatureCase{"None", -1, PdoMapping(0x277A, 0, VELTRONA_INTEGER32)}),
    temperatureCaseName);

// Switching a TPDO off: Master, Custom and the MIT mode write the COB-ID marked not valid and forget the
// mapping; when the drive refuses, the call fails, the mapping stays and the operator sees nothing.
class TpdoOff : public PdoSetup, public ::testing::WithParamInterface<int> {};

TEST_P(TpdoOff, WritesTheCobIdAndForgetsTheMappingOnlyWhenTheDriveTookIt) {
    workingModes->setWorkingMode(GetParam());
    ASSERT_TRUE(workingModes->applyPdoConfig()) << errors.join('|').toStdString();
    // Only Custom gets PDO 1 mapped by hand, with the two INTEGER32 objects.
    if (GetParam() == IWorkingMode::Custom) {
        ASSERT_TRUE(workingModes->configurePdo(PdoConfig(1, kTwoInt32.entries)));
    }
    ASSERT_TRUE(workingModes->currentMode()->pdoMap().contains(1));

    m_drive->injectAbort(0x1801, 1, 0x06090030);
    EXPECT_FALSE(workingModes->disableTpdo(1));
    EXPECT_TRUE(workingModes->currentMode()->pdoMap().contains(1));
    // With the write aborted, the COB-ID stays 0x285 (0x280 plus node 5), the mapping stays, and
    // no error text appears.
    EXPECT_EQ(value(0x1801, 1), 0x285);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();

    m_drive->clearAbort(0x1801, 1);
    EXPECT_TRUE(workingModes->disableTpdo(1));
    EXPECT_FALSE(workingModes->currentMode()->pdoMap().contains(1));
    // After clearAbort the same call sets bit 31 and forgets PDO 1.
    EXPECT_EQ(value(0x1801, 1), 0x285 | 0x80000000ll);
}

std::string modeName(const ::testing::TestParamInfo<int>& info) {
    // Names are indexed by the mode's numeric value, so their order must match the mode order.
    static const char* const names[] = {"Master", "Custom", "Listen", "Mit"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(DriveSideModes, TpdoOff,
                         ::testing::Values(int(IWorkingMode::Master), int(IWorkingMode::Custom),
                                           int(IWorkingMode::Mit)),
                         modeName);
