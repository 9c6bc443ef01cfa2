// The drive's SDO server, checked byte by byte on the bus.
#include <gtest/gtest.h>

#include "BusProbe.h"
#include "simdrive/SimDrive.h"

using namespace simdrive_test;

namespace {

constexpr uint8_t kNode = 5;

class SdoServerTest : public ::testing::Test {
protected:
    SdoServerTest() : bus(canbus::SimBus::get(uniqueBusName())), probe(bus) {
        simdrive::Options o;
        o.realTime = false;
        drive = std::make_unique<simdrive::SimDrive>(bus, kNode, o);
        probe.settle();
        probe.clear();
    }

    canbus::Frame request(std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> b(bytes);
        b.resize(8, 0);  // SDO frames always carry eight bytes
        probe.clear();
        probe.sendSettled(canbus::Frame::make(0x600 + kNode, b.data(), 8));
        auto frames = probe.take();
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? canbus::Frame{} : frames[0];
    }

    std::shared_ptr<canbus::SimBus> bus;
    BusProbe probe;
    std::unique_ptr<simdrive::SimDrive> drive;
};

TEST_F(SdoServerTest, ExpeditedUploadAndDownloadAreByteExact) {
    // Statusword after boot: switch on disabled, remote.
    EXPECT_EQ(request({0x40, 0x41, 0x60, 0x00, 0, 0, 0, 0}),
              frame(0x585, {0x4B, 0x41, 0x60, 0x00, 0x40, 0x02, 0x00, 0x00}));
    // Device type, four bytes.
    EXPECT_EQ(request({0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}),
              frame(0x585, {0x43, 0x00, 0x10, 0x00, 0x92, 0x01, 0x02, 0x00}));
    // Modes of operation := 1 (one byte), read back through the display object.
    EXPECT_EQ(request({0x2F, 0x60, 0x60, 0x00, 0x01, 0, 0, 0}),
              frame(0x585, {0x60, 0x60, 0x60, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(request({0x40, 0x61, 0x60, 0x00, 0, 0, 0, 0}),
              frame(0x585, {0x4F, 0x61, 0x60, 0x00, 0x01, 0, 0, 0}));
    // Target position := -2 (four bytes), then read.
    EXPECT_EQ(request({0x23, 0x7A, 0x60, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}),
              frame(0x585, {0x60, 0x7A, 0x60, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(request({0x40, 0x7A, 0x60, 0x00, 0, 0, 0, 0}),
              frame(0x585, {0x43, 0x7A, 0x60, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}));
    // A download without size indication takes the entry's size.
    EXPECT_EQ(request({0x22, 0x81, 0x60, 0x00, 0x10, 0x27, 0x00, 0x00}),
              frame(0x585, {0x60, 0x81, 0x60, 0x00, 0, 0, 0, 0}));
    int64_t v = 0;
    ASSERT_TRUE(drive->readValue(0x6081, 0, v));
    EXPECT_EQ(v, 10000);
}

TEST_F(SdoServerTest, SegmentedUploadOfTheDeviceName) {
    EXPECT_EQ(request({0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0}),
              frame(0x585, {0x41, 0x08, 0x10, 0x00, 0x0A, 0x00, 0x00, 0x00}));
    EXPECT_EQ(request({0x60, 0, 0, 0, 0, 0, 0, 0}), frame(0x585, {0x00, 'T', 'k', 'V', 'Z', '7', '1', 'M'}));
    EXPECT_EQ(request({0x70, 0, 0, 0, 0, 0, 0, 0}), frame(0x585, {0x19, '3', '0', '5', 0, 0, 0, 0}));
    // The transfer is over: another segment request is a protocol error.
    EXPECT_EQ(request({0x60, 0, 0, 0, 0, 0, 0, 0}), frame(0x585, {0x80, 0, 0, 0, 0x01, 0x00, 0x04, 0x05}));
}

TEST_F(SdoServerTest, SegmentedDownloadAndToggleError) {
    EXPECT_EQ(request({0x21, 0x7A, 0x60, 0x00, 0x04, 0x00, 0x00, 0x00}),
              frame(0x585, {0x60, 0x7A, 0x60, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(request({0x07, 0x10, 0x27, 0x00, 0x00, 0, 0, 0}), frame(0x585, {0x20, 0, 0, 0, 0, 0, 0, 0}));
    int64_t v = 0;
    ASSERT_TRUE(drive->readValue(0x607A, 0, v));
    EXPECT_EQ(v, 10000);

    // Upload with the wrong toggle bit in the first segment request.
    request({0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0});
    EXPECT_EQ(request({0x70, 0, 0, 0, 0, 0, 0, 0}),
              frame(0x585, {0x80, 0x08, 0x10, 0x00, 0x00, 0x00, 0x03, 0x05}));

    // Fewer bytes than announced: the transfer's length does not match.
    request({0x21, 0x7A, 0x60, 0x00, 0x04, 0x00, 0x00, 0x00});
    EXPECT_EQ(request({0x09, 0x10, 0x27, 0x00, 0, 0, 0, 0}),
              frame(0x585, {0x80, 0x7A, 0x60, 0x00, 0x10, 0x00, 0x07, 0x06}));
    ASSERT_TRUE(drive->readValue(0x607A, 0, v));
    EXPECT_EQ(v, 10000) << "nothing written";

    // Download announcing more bytes than the entry holds is refused at once.
    EXPECT_EQ(request({0x21, 0x7A, 0x60, 0x00, 0x06, 0x00, 0x00, 0x00}),
              frame(0x585, {0x80, 0x7A, 0x60, 0x00, 0x12, 0x00, 0x07, 0x06}));
}

struct AbortCase {
    const char* what;
    std::vector<uint8_t> request;
    uint32_t code;
};

TEST_F(SdoServerTest, StandardAbortCodes) {
    const AbortCase cases[] = {
        {"missing object", {0x40, 0x34, 0x12, 0x00}, 0x06020000},
        {"missing subindex", {0x40, 0x18, 0x10, 0x09}, 0x06090011},
        {"read of a write-only object", {0x40, 0x04, 0x21, 0x00}, 0x06010001},
        {"write of a read-only object", {0x2B, 0x41, 0x60, 0x00, 0x06, 0x00}, 0x06010002},
        {"write of a constant", {0x23, 0x00, 0x10, 0x00, 1, 2, 3, 4}, 0x06010002},
        {"too long", {0x23, 0x40, 0x60, 0x00, 0x06, 0, 0, 0}, 0x06070012},
        {"too short", {0x2F, 0x40, 0x60, 0x00, 0x06}, 0x06070013},
        {"value too high", {0x2B, 0x5A, 0x60, 0x00, 0x09, 0x00}, 0x06090031},
        {"value too low", {0x2B, 0x5A, 0x60, 0x00, 0xFF, 0xFF}, 0x06090032},
        {"unsupported mode", {0x2F, 0x60, 0x60, 0x00, 0x02}, 0x06090030},
        {"REAL32 1e30", {0x23, 0x40, 0x21, 0x00, 0xCA, 0xF2, 0x49, 0x71}, 0x06090030},
        {"REAL32 -1e30", {0x23, 0x49, 0x21, 0x00, 0xCA, 0xF2, 0x49, 0xF1}, 0x06090030},
        {"unknown command", {0xE0, 0x41, 0x60, 0x00}, 0x05040001},
        {"block upload", {0xA0, 0x41, 0x60, 0x00}, 0x05040001},
        {"wrong store signature", {0x23, 0x10, 0x10, 0x01, 1, 2, 3, 4}, 0x08000020},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = c.request;
        b.resize(8, 0);
        probe.clear();
        probe.sendSettled(canbus::Frame::make(0x600 + kNode, b.data(), 8));
        auto frames = probe.take();
        ASSERT_EQ(frames.size(), 1u) << c.what;
        const canbus::Frame expected =
            frame(0x585, {0x80, b[1], b[2], b[3], uint8_t(c.code), uint8_t(c.code >> 8),
                          uint8_t(c.code >> 16), uint8_t(c.code >> 24)});
        EXPECT_EQ(frames[0], expected) << c.what << ": " << canbus::toString(frames[0]);
    }
}

TEST_F(SdoServerTest, InjectedAbortAndSilence) {
    drive->injectAbort(0x6064, 0, 0x08000021);
    EXPECT_EQ(request({0x40, 0x64, 0x60, 0x00}),
              frame(0x585, {0x80, 0x64, 0x60, 0x00, 0x21, 0x00, 0x00, 0x08}));
    drive->clearAbort(0x6064, 0);
    EXPECT_EQ(request({0x40, 0x64, 0x60, 0x00}).data[0], 0x43);

    drive->setSilent(true);
    probe.sendSettled(frame(0x605, {0x40, 0x41, 0x60, 0x00, 0, 0, 0, 0}));
    EXPECT_TRUE(probe.take().empty());
    drive->setSilent(false);
    EXPECT_EQ(request({0x40, 0x41, 0x60, 0x00}).data[0], 0x4B);
}

TEST_F(SdoServerTest, StalledSegmentedTransferTimesOut) {
    request({0x40, 0x08, 0x10, 0x00});
    probe.clear();
    drive->step(999);
    probe.settle();
    EXPECT_TRUE(probe.take().empty());
    drive->step(2);
    probe.settle();
    auto frames = probe.take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], frame(0x585, {0x80, 0x08, 0x10, 0x00, 0x00, 0x00, 0x04, 0x05}));
}

TEST_F(SdoServerTest, NoSdoWhileStopped) {
    probe.sendSettled(frame(0x000, {0x02, kNode}));
    probe.clear();
    probe.sendSettled(frame(0x605, {0x40, 0x41, 0x60, 0x00, 0, 0, 0, 0}));
    EXPECT_TRUE(probe.take().empty());
}

}  // namespace
