// SDO client against the simulated drive: every type code, strings, aborts, silence, concurrency, bad input.

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "VeltronaTestSupport.h"
#include "tk_log/LOG_Helper.h"

namespace {

constexpr uint8_t kNode = 5;

class Sdo : public vt::BusFixture {
protected:
    void SetUp() override {
        BusFixture::SetUp();
        // No motor thread: object values stay as the test sets them (the model refreshes its measured
        // values, such as the temperature, on every step).
        simdrive::Options options;
        options.realTime = false;
        m_drive = &addDrive(kNode, options);
        ASSERT_EQ(open(), VELTRONA_OK);
    }
    simdrive::SimDrive* m_drive = nullptr;
};

template <typename T>
void roundTrip(uint16_t index, uint8_t sub, int32_t code, T value) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "object 0x" << index << " sub " << int(sub) << " code " << std::dec << code);
    ASSERT_EQ(veltrona_writeDirectory(0, kNode, index, sub, code, &value, vt::kT), VELTRONA_OK);
    T back{};
    ASSERT_EQ(veltrona_readDirectory(0, kNode, index, sub, code, &back, vt::kT), VELTRONA_OK);
    EXPECT_EQ(back, value);
}

TEST_F(Sdo, RoundTripsEveryNumericTypeIncludingNegativeValues) {
    roundTrip<int8_t>(0x6060, 0, VELTRONA_INTEGER8, 8);
    roundTrip<int16_t>(0x605A, 0, VELTRONA_INTEGER16, 5);
    roundTrip<int16_t>(0x6071, 0, VELTRONA_INTEGER16, -1234);
    roundTrip<int32_t>(0x607A, 0, VELTRONA_INTEGER32, -123456789);
    roundTrip<int32_t>(0x607C, 0, VELTRONA_INTEGER32, 2147483647);
    roundTrip<uint8_t>(0x60C2, 1, VELTRONA_UNSIGNED8, 250);
    roundTrip<uint16_t>(0x100C, 0, VELTRONA_UNSIGNED16, 65535);
    roundTrip<uint32_t>(0x6081, 0, VELTRONA_UNSIGNED32, 0xFEDCBA98u);
    roundTrip<float>(0x2140, 0, VELTRONA_REAL32, -12.75f);
    // Negative INTEGER8 from a read-only object (temperature), set through the drive's hook.
    ASSERT_TRUE(m_drive->writeValue(0x2016, 1, -40));
    int8_t temperature = 0;
    ASSERT_EQ(veltrona_readDirectory(0, kNode, 0x2016, 1, VELTRONA_INTEGER8, &temperature, vt::kT),
              VELTRONA_OK);
    EXPECT_EQ(temperature, -40);
    // A wider variable than the object: sign-extended.
    int32_t wide = 0;
    ASSERT_EQ(veltrona_readDirectory(0, kNode, 0x2016, 1, VELTRONA_INTEGER32, &wide, vt::kT), VELTRONA_OK);
    EXPECT_EQ(wide, -40);
    // The drive holds what the master wrote, byte for byte.
    int64_t v = 0;
    ASSERT_TRUE(m_drive->readValue(0x607A, 0, v));
    EXPECT_EQ(v, -123456789);
}

TEST_F(Sdo, TypedCallsUseTheirStandardObjects) {
    ASSERT_TRUE(m_drive->writeValue(0x607C, 0, -77));
    int32_t home = 0;
    ASSERT_EQ(veltrona_getHomeOffset(0, kNode, &home, vt::kT), VELTRONA_OK);
    EXPECT_EQ(home, -77);
    ASSERT_EQ(veltrona_setHomeOffset(0, kNode, 4242, vt::kT), VELTRONA_OK);
    int64_t v = 0;
    ASSERT_TRUE(m_drive->readValue(0x607C, 0, v));
    EXPECT_EQ(v, 4242);
    uint32_t vendor = 0, product = 0, serial = 0;
    EXPECT_EQ(veltrona_getVendorID(0, kNode, &vendor, vt::kT), VELTRONA_OK);
    EXPECT_EQ(veltrona_getProductCode(0, kNode, &product, vt::kT), VELTRONA_OK);
    EXPECT_EQ(veltrona_getSerialNumber(0, kNode, &serial, vt::kT), VELTRONA_OK);
    ASSERT_TRUE(m_drive->readValue(0x1018, 1, v));
    EXPECT_EQ(vendor, static_cast<uint32_t>(v));
    float pMin = 0;
    ASSERT_EQ(veltrona_getMitPMin(0, kNode, &pMin, vt::kT), VELTRONA_OK);
    std::vector<uint8_t> raw;
    ASSERT_TRUE(m_drive->readObject(0x2140, 0, raw));
    float expected;
    std::memcpy(&expected, raw.data(), 4);
    EXPECT_EQ(pMin, expected);
    ASSERT_EQ(veltrona_setOperateMode(0, kNode, VELTRONA_MODE_PROFILE_VELOCITY, vt::kT), VELTRONA_OK);
    int8_t mode = 0;
    EXPECT_TRUE(vt::waitFor([&] {
        return veltrona_getOperateMode(0, kNode, &mode, vt::kT) == VELTRONA_OK &&
               mode == VELTRONA_MODE_PROFILE_VELOCITY;
    }));
}

TEST_F(Sdo, StringsAreSegmentedBoundedByTheBufferAndTerminated) {
    std::vector<uint8_t> raw;
    ASSERT_TRUE(m_drive->readObject(0x1008, 0, raw));
    const std::string name(raw.begin(), raw.end());
    ASSERT_GT(name.size(), 4u);  // longer than an expedited answer

    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(veltrona_getDeviceName(0, kNode, buf, vt::kT), VELTRONA_OK);
    EXPECT_EQ(std::string(buf), name);

    // A buffer shorter than the text: cut, terminated, nothing written past it.
    char small[8];
    std::memset(small, 'x', sizeof small);
    ASSERT_EQ(veltrona_readDirectory(0, kNode, 0x1008, 0, VELTRONA_VISIBLE_STRING, small, vt::kT, 5),
              VELTRONA_OK);
    EXPECT_EQ(std::string(small), name.substr(0, 4));
    EXPECT_EQ(small[5], 'x');

    char hw[128], sw[64];
    EXPECT_EQ(veltrona_getHardwareVersion(0, kNode, hw, vt::kT, sizeof hw), VELTRONA_OK);
    EXPECT_EQ(veltrona_getSoftwareVersion(0, kNode, sw, vt::kT), VELTRONA_OK);
    EXPECT_GT(std::strlen(hw), 0u);
    EXPECT_GT(std::strlen(sw), 0u);
}

TEST_F(Sdo, AbortLeavesTheOutputUntouchedAndKeepsTheCode) {
    uint32_t value = 0xA5A5A5A5u;
    EXPECT_EQ(veltrona_readDirectory(0, kNode, 0x7777, 0, VELTRONA_UNSIGNED32, &value, vt::kT),
              VELTRONA_ERR_SDO_ABORT);
    EXPECT_EQ(value, 0xA5A5A5A5u);
    uint32_t code = 0;
    ASSERT_EQ(veltrona_getLastSdoAbort(0, kNode, &code), VELTRONA_OK);
    EXPECT_EQ(code, 0x06020000u);  // object does not exist

    m_drive->injectAbort(0x6064, 0, 0x08000020u);
    int32_t pos = 99;
    EXPECT_EQ(veltrona_getActualPos(0, kNode, &pos, vt::kT), VELTRONA_ERR_SDO_ABORT);
    EXPECT_EQ(pos, 99);
    ASSERT_EQ(veltrona_getLastSdoAbort(0, kNode, &code), VELTRONA_OK);
    EXPECT_EQ(code, 0x08000020u);
    char text[64] = "unchanged";
    m_drive->injectAbort(0x1008, 0, 0x06010000u);
    EXPECT_EQ(veltrona_getDeviceName(0, kNode, text, vt::kT), VELTRONA_ERR_SDO_ABORT);
    EXPECT_STREQ(text, "unchanged");
    m_drive->clearAllAborts();
    EXPECT_EQ(veltrona_getActualPos(0, kNode, &pos, vt::kT), VELTRONA_OK);

    // A write the drive refuses (read-only object).
    uint32_t vendor = 1;
    EXPECT_EQ(veltrona_writeDirectory(0, kNode, 0x1018, 1, VELTRONA_UNSIGNED32, &vendor, vt::kT),
              VELTRONA_ERR_SDO_ABORT);
}

TEST_F(Sdo, SilenceTimesOutAndTheNextTransferWorksAgain) {
    tk_log::Capture log;
    m_drive->setSilent(true);
    std::mutex lock;
    std::vector<std::string> requests;  // guarded by lock
    const auto tap = m_bus->addTap([&](const std::string&, const canbus::Frame& f) {
        std::lock_guard<std::mutex> g(lock);
        if (f.id == 0x600u + kNode) requests.push_back(canbus::toString(f));
    });
    int32_t pos = 7;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(veltrona_getActualPos(0, kNode, &pos, 50), VELTRONA_ERR_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(pos, 7);
    char text[64] = "unchanged";
    EXPECT_EQ(veltrona_getDeviceName(0, kNode, text, 50), VELTRONA_ERR_TIMEOUT);
    EXPECT_STREQ(text, "unchanged");
    uint32_t code = 0;
    ASSERT_EQ(veltrona_getLastSdoAbort(0, kNode, &code), VELTRONA_OK);
    EXPECT_EQ(code, 0x05040000u);
    EXPECT_TRUE(log.contains("veltrona", 4, "time-out"));
    // The node is told of each time-out: an abort with 0x05040000 naming the object.
    m_bus->drain();
    m_bus->removeTap(tap);
    EXPECT_EQ(requests, (std::vector<std::string>{"605#4064600000000000", "605#8064600000000405",
                                                  "605#4008100000000000", "605#8008100000000405"}));

    m_drive->setSilent(false);
    EXPECT_EQ(veltrona_getActualPos(0, kNode, &pos, vt::kT), VELTRONA_OK);
    char name[64];
    EXPECT_EQ(veltrona_getDeviceName(0, kNode, name, vt::kT), VELTRONA_OK);
}

TEST_F(Sdo, ThreadsShareOneNodeOneTransferAtATime) {
    ASSERT_TRUE(m_drive->writeValue(0x607C, 0, -31));
    std::vector<uint8_t> raw;
    ASSERT_TRUE(m_drive->readObject(0x1008, 0, raw));
    const std::string name(raw.begin(), raw.end());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (t % 2 == 0) {
                    int32_t home = 0;
                    if (veltrona_getHomeOffset(0, kNode, &home, vt::kT) != VELTRONA_OK || home != -31)
                        ++failures;
                } else {
                    char buf[64];
                    if (veltrona_getDeviceName(0, kNode, buf, vt::kT) != VELTRONA_OK || name != buf)
                        ++failures;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(Sdo, BadInputIsRefusedWithALogLineAndNothingSent) {
    tk_log::Capture log;
    m_drive->clearFrameLog();
    int32_t v = 5;
    uint32_t u = 0;
    char text[64];
    struct Case {
        const char* what;
        int rc;
    } cases[] = {
        {"node 0", veltrona_getActualPos(0, 0, &v, vt::kT)},
        {"node 128", veltrona_getActualPos(0, 128, &v, vt::kT)},
        {"null out", veltrona_getActualPos(0, kNode, nullptr, vt::kT)},
        {"zero time-out", veltrona_getActualPos(0, kNode, &v, 0)},
        {"unknown type 0", veltrona_readDirectory(0, kNode, 0x6064, 0, 0, &v, vt::kT)},
        {"unknown type 99", veltrona_writeDirectory(0, kNode, 0x6064, 0, 99, &v, vt::kT)},
        {"octet string", veltrona_readDirectory(0, kNode, 0x6064, 0, VELTRONA_OCTET_STRING, &v, vt::kT)},
        {"short buffer", veltrona_readDirectory(0, kNode, 0x6064, 0, VELTRONA_INTEGER32, &v, vt::kT, 2)},
        {"empty string buffer", veltrona_getDeviceName(0, kNode, text, vt::kT, 0)},
        {"null write value",
         veltrona_writeDirectory(0, kNode, 0x607A, 0, VELTRONA_INTEGER32, nullptr, vt::kT)},
        {"device 9", veltrona_getVendorID(9, kNode, &u, vt::kT)},
        {"PDO 4", veltrona_setTPDOCobId(0, kNode, 4, 0x185, vt::kT)},
        {"mapping entry 8", veltrona_setRPDOMapped(0, kNode, 0, 8, 0x60640020, vt::kT)},
        {"mapped count 9", veltrona_setRPDOMaxMappedCount(0, kNode, 0, 9, vt::kT)},
        {"PP flag 2", veltrona_profilePositionControl(0, kNode, 0, 1, 1, 1, 2, 0, 0)},
        {"NMT command 3", veltrona_setNodeState(0, kNode, 3)},
        {"NMT node 128", veltrona_setNodeState(0, 128, 1)},
        {"null node state", veltrona_getNodeState(0, kNode, nullptr, vt::kT)},
        {"query node 0", _veltrona_queryNodeState(0, nullptr)},
        {"frame length 9", veltrona_writeCanData(0, 0x181, text, 9)},
        {"frame null data", veltrona_writeCanData(0, 0x181, nullptr, 2)},
        {"frame null message", veltrona_writeCanMsg(0, nullptr)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rc, VELTRONA_ERR_BAD_ARGUMENT) << c.what;
    EXPECT_EQ(v, 5);
    CanMessage m{};
    m.id = 0x800;  // 12 bits in a standard frame
    EXPECT_EQ(veltrona_writeCanMsg(0, &m), VELTRONA_ERR_BAD_ARGUMENT);
    m.id = 0x181;
    m.dlc = 9;
    EXPECT_EQ(veltrona_writeCanMsg(0, &m), VELTRONA_ERR_BAD_ARGUMENT);
    m_bus->drain();
    for (const auto& f : m_drive->frameLog()) EXPECT_TRUE(f.sent) << canbus::toString(f.frame);
    size_t lines = 0;
    for (const auto& r : log.records())
        if (r.tag == "veltrona" && r.level == 4) ++lines;
    EXPECT_GE(lines, sizeof cases / sizeof cases[0] + 2);
}

TEST_F(Sdo, ProfilePositionMoveWritesTheStandardObjects) {
    ASSERT_EQ(veltrona_profilePositionControl(0, kNode, -5000, 100000, 200000, 300000, 1, 0, 0, vt::kT),
              VELTRONA_OK);
    int64_t v = 0;
    ASSERT_TRUE(m_drive->readValue(0x607A, 0, v));
    EXPECT_EQ(v, -5000);
    ASSERT_TRUE(m_drive->readValue(0x6081, 0, v));
    EXPECT_EQ(v, 100000);
    ASSERT_TRUE(m_drive->readValue(0x6083, 0, v));
    EXPECT_EQ(v, 200000);
    ASSERT_TRUE(m_drive->readValue(0x6084, 0, v));
    EXPECT_EQ(v, 300000);
    ASSERT_TRUE(m_drive->readValue(0x6060, 0, v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(m_drive->readValue(0x6040, 0, v));
    EXPECT_EQ(v, 0x5F);  // enable operation, new set-point, relative
}

TEST_F(Sdo, StoreAndRestoreWriteTheSignatures) {
    m_drive->clearFrameLog();
    EXPECT_EQ(veltrona_setStoreParameters(0, kNode, VELTRONA_SIGNATURE_SAVE, vt::kT), VELTRONA_OK);
    EXPECT_EQ(veltrona_setRestoreDefaultParameters(0, kNode, VELTRONA_SIGNATURE_LOAD, vt::kT), VELTRONA_OK);
    m_bus->drain();
    std::vector<std::string> requests;
    for (const auto& f : m_drive->frameLog())
        if (!f.sent && f.frame.id == 0x600u + kNode) requests.push_back(canbus::toString(f.frame));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "605#2310100173617665");  // "save"
    EXPECT_EQ(requests[1],
              "605#23111001"
              "6C6F6164");  // "load"
    uint32_t wrong = 0x12345678u;
    EXPECT_EQ(veltrona_setStoreParameters(0, kNode, wrong, vt::kT), VELTRONA_ERR_SDO_ABORT);
}

}  // namespace

namespace {

// The calibration's move: the drive is only ready to switch on (controlword 6) when the relative
// profile move is commanded, and the rotor must arrive at start + step.
class ProfileMove : public vt::BusFixture {};

TEST_F(ProfileMove, RelativeMoveFromReadyToSwitchOnArrives) {
    auto& drive = addDrive(3);
    ASSERT_EQ(open(), VELTRONA_OK);
    ASSERT_EQ(veltrona_setControlword(0, 3, 6, vt::kT), VELTRONA_OK);
    uint16_t sw = 0;
    ASSERT_TRUE(vt::waitFor(
        [&] { return veltrona_getStatusWord(0, 3, &sw, vt::kT) == VELTRONA_OK && (sw & 0x6F) == 0x21; }));
    int32_t start = 0;
    ASSERT_EQ(veltrona_getActualPos(0, 3, &start, vt::kT), VELTRONA_OK);
    const int32_t step = 12287;  // 49151.25 / 4 pole pairs
    ASSERT_EQ(veltrona_profilePositionControl(0, 3, step, 1000000, 1000000, 1000000, 1, 0, 0, vt::kT),
              VELTRONA_OK);
    int32_t now = 0;
    EXPECT_TRUE(vt::waitFor(
        [&] {
            return veltrona_getActualPos(0, 3, &now, vt::kT) == VELTRONA_OK &&
                   std::abs(now - step - start) < 10;
        },
        10.0))
        << "start " << start << " now " << now << " statusword 0x" << std::hex << drive.statusword();
}

}  // namespace
