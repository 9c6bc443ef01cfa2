// The two MIT protocols: scaling, the frames they send (byte-exact, over the simulated bus), the answers
// they decode, and switching protocols while the command thread and the frame handler use them.

#include <QSignalSpy>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "corefixture.h"
#include "manager/configkeys.h"
#include "workingmode/src/mit/imitprotocolmgr.h"
#include "workingmode/src/mit/mitprotocolforcanopen.h"
#include "workingmode/src/mit/mitprotocolforcustom.h"
#include "product/src/mitranges.h"
#include "product/src/mitscaling.h"

namespace {

// Every command built here carries the same ranges: position ±12.5, velocity ±65, torque ±18, kp 0
// to 500 and kd 0 to 5. The expected bytes in the tests below are computed from these ranges, so
// changing one changes every expected frame.
MitCommand command(float pos, float vel, float tor, float kp, float kd) {
    MitCommand c;
    c.pos = pos;
    c.vel = vel;
    c.tor = tor;
    c.kp = kp;
    c.kd = kd;
    c.pMin = -12.5f;
    c.pMax = 12.5f;
    c.vMin = -65;
    c.vMax = 65;
    c.tMin = -18;
    c.tMax = 18;
    c.kpMin = 0;
    c.kpMax = 500;
    c.kdMin = 0;
    c.kdMax = 5;
    return c;
}

// Reads sub-index 1 of a local object as REAL32. The -999 start value stays if the read leaves the
// variable untouched, so a missing value fails the float checks instead of passing as 0.
float local(uint16_t index) {
    float v = -999;
    veltrona_readLocalDirectory(index, 1, VELTRONA_REAL32, &v);
    return v;
}

// transmit marks a frame the PC sent itself; the extended decoder test uses it to feed the PC's
// own command back in.
CanFrame frame(uint32_t id, std::initializer_list<uint8_t> bytes, bool extended, bool transmit = false) {
    CanFrame f;
    f.id = id;
    f.extended = extended;
    f.transmit = transmit;
    for (uint8_t b : bytes) f.data.append(char(b));
    return f;
}

}  // namespace

TEST(MitScaling, PacksAndUnpacks) {
    using namespace MitScaling;
    // Expected fields are truncated, not rounded. For example, 0 in ±12.5 is 12.5 / 25 × 65535 =
    // 32767.5, which is stored as 32767, and 0 in ±65 is 2047.5, stored as 2047.
    struct Case {
        float x, min, max;
        uint32_t k, field;
    } cases[] = {
        {0, -12.5f, 12.5f, K16, 32767},
        {12.5f, -12.5f, 12.5f, K16, 65535},
        {-12.5f, -12.5f, 12.5f, K16, 0},
        {0, -65, 65, K12, 2047},
        {65, -65, 65, K12, 4095},
        // Outside the range: clamped, never spilling into the neighbour fields.
        {100, -12.5f, 12.5f, K16, 65535},
        {-100, -65, 65, K12, 0},
    };
    for (const Case& c : cases) {
        // Each field starts as 0xDEAD, so a pack that writes nothing or only part of the field
        // shows up as a wrong value.
        uint32_t field = 0xDEAD;
        ASSERT_TRUE(pack(c.x, c.min, c.max, c.k, field)) << c.x;
        EXPECT_EQ(field, c.field) << c.x;
    }
    EXPECT_FLOAT_EQ(unpack(0, -12.5f, 12.5f, K16), -12.5f);
    EXPECT_FLOAT_EQ(unpack(65535, -12.5f, 12.5f, K16), 12.5f);
    // 32768 decodes to 32768 / 65535 × 25 − 12.5 ≈ 0.00019, just above zero, so no field value
    // lands exactly on the middle of the range.
    EXPECT_NEAR(unpack(32768, -12.5f, 12.5f, K16), 0.00019f, 0.00001f);
    EXPECT_GT(unpack(32768, -12.5f, 12.5f, K16), 0.0f);
    EXPECT_FLOAT_EQ(unpack(4095, -65, 65, K12), 65);
    // An empty range, where min equals max, decodes to 0 rather than failing.
    EXPECT_FLOAT_EQ(unpack(1234, 0, 0, K16), 0);

    // Unusable ranges and values are refused.
    uint32_t field = 7;
    // Equal bounds, reversed bounds, a NaN value and an infinite bound are each refused, and the
    // field keeps its 7.
    EXPECT_FALSE(pack(1, 3, 3, K16, field));
    EXPECT_FALSE(pack(1, 5, -5, K16, field));
    EXPECT_FALSE(pack(std::nanf(""), -1, 1, K16, field));
    EXPECT_FALSE(pack(0, -std::numeric_limits<float>::infinity(), 1, K16, field));
    EXPECT_EQ(field, 7u);
}

TEST(MitEncoding, CanopenBytes) {
    std::array<uint8_t, 8> data{};
    ASSERT_TRUE(MitProtocolForCanopen::encode(command(0, 0, 9, 250, 5), data));
    // Position takes 16 bits, then velocity, kp, kd and torque take 12 bits each, high bits first.
    // For this command: position 0x7FFF, velocity 0x7FF, kp 250 / 500 × 4095 = 2047.5 → 0x7FF, kd
    // 0xFFF, and torque (9 + 18) / 36 × 4095 = 3071.25 → 0xBFF. That is why byte 3 is 0xF7 and
    // byte 6 is 0xFB.
    EXPECT_EQ(data, (std::array<uint8_t, 8>{0x7F, 0xFF, 0x7F, 0xF7, 0xFF, 0xFF, 0xFB, 0xFF}));
    // Out-of-range set-points are clamped.
    ASSERT_TRUE(MitProtocolForCanopen::encode(command(99, -99, 99, 9999, -1), data));
    // The clamped fields are position 0xFFFF, velocity 0x000, kp 0xFFF, kd 0x000 and torque 0xFFF.
    // Byte 3, 0x0F, is velocity's low nibble 0 next to kp's high nibble F, so the neighbouring
    // fields stay intact.
    EXPECT_EQ(data, (std::array<uint8_t, 8>{0xFF, 0xFF, 0x00, 0x0F, 0xFF, 0x00, 0x0F, 0xFF}));
    MitCommand bad = command(0, 0, 0, 0, 0);
    bad.kdMax = bad.kdMin;
    // encode returns false for a zero-width kd range even though every other field is valid.
    EXPECT_FALSE(MitProtocolForCanopen::encode(bad, data));
}

TEST(MitEncoding, ExtendedFrame) {
    CanMessage m{};
    ASSERT_TRUE(MitProtocolForCustom::encode(command(0, 0, 9, 250, 5), 1, m));
    // Bits 24 and up hold 0x01, bits 8 to 23 hold the torque (9 in ±18 gives 0.75 × 65535 =
    // 49151.25 → 0xBFFF), and bits 0 to 7 hold the node. Position, velocity, kp and kd take 16
    // bits each in the data, so kd 5 of 5 fills bytes 6 and 7 with 0xFF.
    EXPECT_EQ(m.id, 0x01BFFF01u);
    EXPECT_EQ(m.extended, 1);
    EXPECT_EQ(m.rtr, 0);
    EXPECT_EQ(m.dlc, 8);
    EXPECT_EQ(std::vector<uint8_t>(m.data, m.data + 8),
              (std::vector<uint8_t>{0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}));
    // A torque far above the range stays in its 16 bits: bits 24 and up hold exactly 1.
    ASSERT_TRUE(MitProtocolForCustom::encode(command(0, 0, 1e6f, 0, 0), 0x7F, m));
    // Torque 1e6 clamps to 0xFFFF, and node 0x7F fills the low byte.
    EXPECT_EQ(m.id, 0x01FFFF7Fu);
    MitCommand bad = command(0, 0, 0, 0, 0);
    bad.tMin = 18;
    EXPECT_FALSE(MitProtocolForCustom::encode(bad, 1, m));
}

// Every test starts connected to one simulated drive at node 1. The MIT working mode is chosen
// before the device is opened and scanned, and the collected error texts are printed if connecting
// times out.
class MitProtocols : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        m_drive = &addDrive(1);
        workingModes->setWorkingMode(IWorkingMode::Mit);
        ASSERT_TRUE(openDevice());
        motorManager->scanner()->startScan();
        ASSERT_TRUE(waitConnected()) << errors.join('|').toStdString();
    }
    // The frames the drive received from the PC with this identifier since the log was cleared.
    std::vector<canbus::Frame> received(uint32_t id) {
        // Draining first lets the drive take every frame already queued, so the log is complete
        // before filtering. Frames the drive sent itself are skipped.
        m_bus->drain();
        std::vector<canbus::Frame> out;
        for (const simdrive::LoggedFrame& f : m_drive->frameLog())
            if (!f.sent && f.frame.id == id) out.push_back(f.frame);
        return out;
    }
    simdrive::SimDrive* m_drive = nullptr;
};

TEST_F(MitProtocols, CanopenSendsTheCommandAsRpdo) {
    auto protocol = workingModes->mitProtocolMgr()->protocol();
    // Type 0 is the CANopen protocol, the one in effect after connecting.
    ASSERT_EQ(protocol->type(), 0);
    m_drive->clearFrameLog();
    ASSERT_TRUE(protocol->send(command(0, 0, 9, 250, 5)));
    std::vector<canbus::Frame> frames;
    // For node 1 the command goes out as the RPDO with COB-ID 0x201; waitUntil polls until the
    // drive has logged it.
    ASSERT_TRUE(waitUntil([&] { return !(frames = received(0x201)).empty(); }));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].extended);
    EXPECT_EQ(frames[0].dlc, 8);
    EXPECT_EQ(std::vector<uint8_t>(frames[0].data, frames[0].data + 8),
              (std::vector<uint8_t>{0x7F, 0xFF, 0x7F, 0xF7, 0xFF, 0xFF, 0xFB, 0xFF}));
    // After the send, 0x500D holds the torque set-point 9.
    EXPECT_FLOAT_EQ(local(0x500D), 9);  // set-points shown locally
    EXPECT_FLOAT_EQ(local(0x500C), 0);

    // A command with an empty range sends nothing.
    m_drive->clearFrameLog();
    MitCommand bad = command(0, 0, 0, 0, 0);
    bad.pMax = bad.pMin;
    EXPECT_FALSE(protocol->send(bad));
    // Because received drains the bus first, an empty result means nothing was sent, not that it
    // is still in flight.
    EXPECT_TRUE(received(0x201).empty());
}

TEST_F(MitProtocols, CanopenDecodesOnlyItsNodesAnswers) {
    MitRangeValues r;
    // The decoder scales with the ranges held by mitRanges, not with a command's ranges, so they
    // are set here first.
    r.pMin = -12.5f, r.pMax = 12.5f, r.vMin = -65, r.vMax = 65, r.tMin = -18, r.tMax = 18;
    mitRanges().setValues(r);
    auto protocol = workingModes->mitProtocolMgr()->protocol();
    // Byte 0 is 1. Bytes 1 and 2 give position 0xFFFF → 12.5. Byte 3 plus the high nibble of byte
    // 4 give velocity 0xFFF → 65. The low nibble of byte 4 plus byte 5 give torque 0x000 → −18.
    protocol->handleFrame(frame(0x181, {0x01, 0xFF, 0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x00}, false));
    EXPECT_FLOAT_EQ(local(0x5008), 12.5f);
    EXPECT_FLOAT_EQ(local(0x5009), 65);
    EXPECT_FLOAT_EQ(local(0x500A), -18);
    // COB-ID 0x182 is another node's, and the 7-byte frame is too short; neither one changes
    // 0x5008.
    protocol->handleFrame(frame(0x182, {0, 0, 0, 0, 0, 0, 0, 0}, false));  // other node
    protocol->handleFrame(frame(0x181, {0, 0, 0, 0, 0, 0, 0}, false));     // 7 bytes
    EXPECT_FLOAT_EQ(local(0x5008), 12.5f);
    // Through the frame callback with the MIT mode as handler.
    CanMessage m{};
    m.id = 0x181;
    m.dlc = 8;
    const uint8_t bytes[8] = {0x01, 0x00, 0x00, 0x7F, 0xF0, 0x00, 0, 0};
    std::copy(bytes, bytes + 8, m.data);
    IDevice::handleCanMessage(&m, false);
    EXPECT_FLOAT_EQ(local(0x5008), -12.5f);
    // Velocity 0x7FF decodes to 2047 / 4095 × 130 − 65 ≈ −0.016, hence the tolerance.
    EXPECT_NEAR(local(0x5009), 0, 0.02f);
}

TEST_F(MitProtocols, ExtendedSendsAndDecodes) {
    // The extended protocol is saved to the configuration and leaves only PDO 3 mapped, whereas
    // CANopen maps PDOs 0 to 3.
    ASSERT_TRUE(workingModes->mitProtocolMgr()->setProtocol(1));
    EXPECT_EQ(config->value(ConfigKey::MitProtocol).toInt(), 1);
    auto protocol = workingModes->mitProtocolMgr()->protocol();
    ASSERT_EQ(protocol->type(), 1);
    EXPECT_EQ(workingModes->currentMode()->pdoMap().keys(), QList<int>{3});

    m_drive->clearFrameLog();
    ASSERT_TRUE(protocol->send(command(0, 0, 9, 250, 5)));
    std::vector<canbus::Frame> frames;
    // The identifier is the same one encode built for this command in the ExtendedFrame test.
    ASSERT_TRUE(waitUntil([&] { return !(frames = received(0x01BFFF01)).empty(); }));
    EXPECT_TRUE(frames[0].extended);
    EXPECT_EQ(std::vector<uint8_t>(frames[0].data, frames[0].data + 8),
              (std::vector<uint8_t>{0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}));

    // From here on the answers are fed by hand: the drive's own answers stay out.
    IDevice::setMsgHandler(nullptr);
    MitRangeValues r;
    r.pMin = -12.5f, r.pMax = 12.5f, r.vMin = -65, r.vMax = 65, r.tMin = -18, r.tMax = 18;
    mitRanges().setValues(r);
    // Bits above 15 may hold anything.
    protocol->handleFrame(frame(0x02800101, {0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x12, 0x34}, true));
    EXPECT_FLOAT_EQ(local(0x5008), 12.5f);
    EXPECT_FLOAT_EQ(local(0x5009), -65);
    EXPECT_NEAR(local(0x500A), 0, 0.001f);
    // Dropped: not extended, byte 0 not 1, another node, and the PC's own command (node 1, torque low
    // byte 1 looks like an answer of node 1).
    protocol->handleFrame(frame(0x101, {0, 0, 0, 0, 0, 0, 0, 0}, false));
    protocol->handleFrame(frame(0x02000102, {0, 0, 0, 0, 0, 0, 0, 0}, true));
    protocol->handleFrame(frame(0x02000201, {0, 0, 0, 0, 0, 0, 0, 0}, true));
    protocol->handleFrame(frame(0x01000101, {0, 0, 0, 0, 0, 0, 0, 0}, true, true));
    EXPECT_FLOAT_EQ(local(0x5008), 12.5f);

    // With all ranges 0 every decoded value is 0.
    mitRanges().setValues(MitRangeValues{});
    protocol->handleFrame(frame(0x02000101, {0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0, 0}, true));
    EXPECT_FLOAT_EQ(local(0x5008), 0);
    EXPECT_FLOAT_EQ(local(0x500A), 0);
}

TEST_F(MitProtocols, SetProtocolReplacesTheObjectAndRefusesUnknownIds) {
    IMitProtocolMgr* mgr = workingModes->mitProtocolMgr();
    // The raw pointer is only compared, never dereferenced after it is replaced.
    IMitProtocol* before = mgr->protocol().data();
    ASSERT_TRUE(mgr->setProtocol(0));
    EXPECT_NE(mgr->protocol().data(), before);  // replaced even for the same id, init run again
    EXPECT_EQ(workingModes->currentMode()->pdoMap().keys(), (QList<int>{0, 1, 2, 3}));
    IMitProtocol* current = mgr->protocol().data();
    // Id 2 names no protocol, so the call fails and the current object stays.
    EXPECT_FALSE(mgr->setProtocol(2));
    EXPECT_EQ(mgr->protocol().data(), current);
}

// The command thread and the frame handler keep working while the GUI thread switches protocols.
TEST_F(MitProtocols, SwitchingWhileSendingAndReceivingIsSafe) {
    IMitProtocolMgr* mgr = workingModes->mitProtocolMgr();
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0}, decoded{0};
    std::thread sender([&] {
        MitCommand c = command(0.1f, 0, 0, 10, 1);
        while (!stop) {
            // Each round holds its own shared pointer, so the object it sends through stays alive
            // for the whole send even if the GUI thread replaces it meanwhile.
            if (QSharedPointer<IMitProtocol> p = mgr->protocol()) {
                if (p->send(c)) ++sent;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::thread answers([&] {
        CanMessage m{};
        m.id = 0x181;
        m.dlc = 8;
        while (!stop) {
            IDevice::handleCanMessage(&m, false);
            // Rewriting the ranges between frames makes decoding read them while this thread
            // writes them.
            MitRangeValues r = mitRanges().values();
            r.pMin = -12.5f;
            mitRanges().setValues(r);
            ++decoded;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The six switches alternate 0, 1, 0, 1, 0, 1, so the final protocol is the extended one
    // checked at the end. processEvents lets this thread's queued events run between switches.
    for (int i = 0; i < 6; ++i) {
        mgr->setProtocol(i % 2);
        QCoreApplication::processEvents();
    }
    // stop ends both loops, and joining before the checks makes the counters final.
    stop = true;
    sender.join();
    answers.join();
    EXPECT_GT(sent.load(), 0);
    EXPECT_GT(decoded.load(), 0);
    EXPECT_EQ(mgr->protocol()->type(), 1);
}
