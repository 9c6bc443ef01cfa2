// NMT, guarding, heartbeat, PDOs and the keeping of settings, seen on the bus.
#include <gtest/gtest.h>

#include "BusProbe.h"
#include "simdrive/SimDrive.h"

using namespace simdrive_test;

namespace {

constexpr uint8_t kNode = 3;

class NmtPdoTest : public ::testing::Test {
protected:
    NmtPdoTest() : bus(canbus::SimBus::get(uniqueBusName())), probe(bus) {
        simdrive::Options o;
        o.realTime = false;
        drive = std::make_unique<simdrive::SimDrive>(bus, kNode, o);
        probe.settle();
    }

    std::vector<canbus::Frame> stepAndTake(uint32_t periods) {
        drive->step(periods);
        probe.settle();
        return probe.take();
    }

    static std::vector<canbus::Frame> withId(const std::vector<canbus::Frame>& frames, uint32_t id) {
        std::vector<canbus::Frame> out;
        for (const auto& f : frames)
            if (f.id == id) out.push_back(f);
        return out;
    }

    // Maps RPDO n to one object with this transmission type, following the CiA 301 sequence.
    void mapRpdo(int n, uint32_t mapping, uint8_t tt) {
        const uint16_t comm = uint16_t(0x1400 + n), map = uint16_t(0x1600 + n);
        const uint32_t cob = 0x200u + 0x100u * n + kNode;
        ASSERT_TRUE(probe.write(kNode, comm, 1, cob | 0x80000000u, 4));
        ASSERT_TRUE(probe.write(kNode, map, 0, 0, 1));
        ASSERT_TRUE(probe.write(kNode, comm, 2, tt, 1));
        ASSERT_TRUE(probe.write(kNode, map, 1, mapping, 4));
        ASSERT_TRUE(probe.write(kNode, map, 0, 1, 1));
        ASSERT_TRUE(probe.write(kNode, comm, 1, cob, 4));
    }
    void mapTpdo(int n, uint32_t mapping, uint8_t tt, uint16_t eventMs) {
        const uint16_t comm = uint16_t(0x1800 + n), map = uint16_t(0x1A00 + n);
        const uint32_t cob = 0x180u + 0x100u * n + kNode;
        ASSERT_TRUE(probe.write(kNode, comm, 1, cob | 0x80000000u, 4));
        ASSERT_TRUE(probe.write(kNode, map, 0, 0, 1));
        ASSERT_TRUE(probe.write(kNode, comm, 2, tt, 1));
        ASSERT_TRUE(probe.write(kNode, comm, 5, eventMs, 2));
        ASSERT_TRUE(probe.write(kNode, map, 1, mapping, 4));
        ASSERT_TRUE(probe.write(kNode, map, 0, 1, 1));
        ASSERT_TRUE(probe.write(kNode, comm, 1, cob, 4));
    }

    std::shared_ptr<canbus::SimBus> bus;
    BusProbe probe;
    std::unique_ptr<simdrive::SimDrive> drive;
};

TEST_F(NmtPdoTest, BootUpAndNmtCommands) {
    auto frames = probe.take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], frame(0x703, {0x00}));
    EXPECT_EQ(drive->nmtState(), simdrive::NmtState::PreOperational);

    probe.sendSettled(frame(0x000, {0x01, kNode}));
    EXPECT_EQ(drive->nmtState(), simdrive::NmtState::Operational);
    probe.sendSettled(frame(0x000, {0x01, 4}));  // another node
    probe.sendSettled(frame(0x000, {0x02, 0}));  // broadcast stop
    EXPECT_EQ(drive->nmtState(), simdrive::NmtState::Stopped);
    probe.sendSettled(frame(0x000, {0x80, kNode}));
    EXPECT_EQ(drive->nmtState(), simdrive::NmtState::PreOperational);
    probe.take();

    for (uint8_t reset : {uint8_t(0x81), uint8_t(0x82)}) {
        probe.sendSettled(frame(0x000, {0x01, kNode}));
        probe.sendSettled(frame(0x000, {reset, kNode}));
        frames = withId(probe.take(), 0x703);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], frame(0x703, {0x00}));
        EXPECT_EQ(drive->nmtState(), simdrive::NmtState::PreOperational);
    }
}

TEST_F(NmtPdoTest, GuardingAnswersToggleAndHeartbeatFollowsItsPeriod) {
    probe.take();
    const uint8_t expected[] = {0x7F, 0xFF, 0x7F};
    for (uint8_t e : expected) {
        probe.sendSettled(canbus::Frame::remote(0x703, 1));
        auto frames = probe.take();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], frame(0x703, {e}));
    }
    probe.sendSettled(frame(0x000, {0x01, kNode}));
    probe.sendSettled(canbus::Frame::remote(0x703, 1));
    EXPECT_EQ(withId(probe.take(), 0x703).at(0), frame(0x703, {0x85}));

    ASSERT_TRUE(probe.write(kNode, 0x1017, 0, 10, 2));
    probe.take();
    auto hb = withId(stepAndTake(35), 0x703);
    ASSERT_EQ(hb.size(), 3u);
    for (const auto& f : hb) EXPECT_EQ(f, frame(0x703, {0x05}));
    // A stopped node still beats, with its state.
    probe.sendSettled(frame(0x000, {0x02, kNode}));
    hb = withId(stepAndTake(10), 0x703);
    ASSERT_EQ(hb.size(), 1u);
    EXPECT_EQ(hb[0], frame(0x703, {0x04}));
}

TEST_F(NmtPdoTest, MissingGuardingRequestsRaiseALifeGuardFault) {
    ASSERT_TRUE(probe.write(kNode, 0x100C, 0, 10, 2));
    ASSERT_TRUE(probe.write(kNode, 0x100D, 0, 3, 1));
    probe.sendSettled(canbus::Frame::remote(0x703, 1));
    stepAndTake(20);
    probe.sendSettled(canbus::Frame::remote(0x703, 1));  // in time
    EXPECT_TRUE(withId(stepAndTake(30), 0x83).empty());
    auto emcy = withId(stepAndTake(5), 0x83);
    ASSERT_EQ(emcy.size(), 1u);
    EXPECT_EQ(emcy[0].data[0], 0x30);
    EXPECT_EQ(emcy[0].data[1], 0x81);
    EXPECT_EQ(drive->state(), simdrive::State::Fault);
}

TEST_F(NmtPdoTest, RpdoAppliedAtSyncForType1AndAtOnceFor255) {
    mapRpdo(0, 0x607A0020, 1);
    mapRpdo(1, 0x60FF0020, 255);
    probe.sendSettled(frame(0x000, {0x01, kNode}));

    int64_t v = 0;
    probe.sendSettled(frame(0x203, {0xE8, 0x03, 0x00, 0x00}));
    ASSERT_TRUE(drive->readValue(0x607A, 0, v));
    EXPECT_EQ(v, 0) << "a synchronous RPDO waits for SYNC";
    probe.sendSettled(frame(0x080, {}));
    ASSERT_TRUE(drive->readValue(0x607A, 0, v));
    EXPECT_EQ(v, 1000);

    probe.sendSettled(frame(0x303, {0x18, 0xFC, 0xFF, 0xFF}));
    ASSERT_TRUE(drive->readValue(0x60FF, 0, v));
    EXPECT_EQ(v, -1000);

    // A frame shorter than the mapping is not applied and is reported by EMCY 0x8210.
    probe.take();
    probe.sendSettled(frame(0x303, {0x01, 0x02}));
    ASSERT_TRUE(drive->readValue(0x60FF, 0, v));
    EXPECT_EQ(v, -1000);
    auto emcy = withId(probe.take(), 0x083);
    ASSERT_EQ(emcy.size(), 1u);
    EXPECT_EQ(emcy[0].data[0], 0x10);
    EXPECT_EQ(emcy[0].data[1], 0x82);

    // RPDOs are ignored outside operational.
    probe.sendSettled(frame(0x000, {0x80, kNode}));
    probe.sendSettled(frame(0x303, {0x05, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(drive->readValue(0x60FF, 0, v));
    EXPECT_EQ(v, -1000);
}

TEST_F(NmtPdoTest, TpdoOnEverySecondSyncAndOnItsEventTimer) {
    mapTpdo(0, 0x60410010, 2, 0);
    mapTpdo(1, 0x60640020, 255, 10);
    drive->writeValue(0x1800, 1, 0x80000183);  // keep the statusword TPDO quiet until started
    drive->writeValue(0x1800, 1, 0x183);
    probe.sendSettled(frame(0x000, {0x01, kNode}));
    probe.take();

    for (int i = 0; i < 4; ++i) probe.sendSettled(frame(0x080, {}));
    auto sync = withId(probe.take(), 0x183);
    ASSERT_EQ(sync.size(), 2u);
    EXPECT_EQ(sync[0], frame(0x183, {0x40, 0x02}));

    auto timed = withId(stepAndTake(51), 0x283);  // the timer runs from the first period
    EXPECT_EQ(timed.size(), 5u);
    for (const auto& f : timed) EXPECT_EQ(f.dlc, 4);
    // Nothing is sent while pre-operational.
    probe.sendSettled(frame(0x000, {0x80, kNode}));
    EXPECT_TRUE(withId(stepAndTake(30), 0x283).empty());
}

TEST_F(NmtPdoTest, EventDrivenTpdoOnChangeRespectsItsInhibitTime) {
    mapTpdo(2, 0x607A0020, 255, 0);
    ASSERT_TRUE(probe.write(kNode, 0x1802, 1, 0x80000383u, 4));
    ASSERT_TRUE(probe.write(kNode, 0x1802, 3, 100, 2));  // 10 ms
    ASSERT_TRUE(probe.write(kNode, 0x1802, 1, 0x383, 4));
    probe.sendSettled(frame(0x000, {0x01, kNode}));
    auto sent = withId(stepAndTake(1), 0x383);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], frame(0x383, {0, 0, 0, 0}));
    EXPECT_TRUE(withId(stepAndTake(20), 0x383).empty()) << "no change, nothing sent";

    ASSERT_TRUE(drive->writeValue(0x607A, 0, 1));
    sent = withId(stepAndTake(1), 0x383);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(drive->writeValue(0x607A, 0, 2));
    ASSERT_TRUE(drive->writeValue(0x607A, 0, 3));
    EXPECT_TRUE(withId(stepAndTake(8), 0x383).empty()) << "inhibited";
    sent = withId(stepAndTake(3), 0x383);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], frame(0x383, {3, 0, 0, 0}));
}

TEST_F(NmtPdoTest, MappingRules) {
    // The default TPDO 1 is valid: its mapping cannot change.
    EXPECT_EQ(probe.abortOfWrite(kNode, 0x1A00, 0, 0, 1), 0x08000022u);
    EXPECT_EQ(probe.abortOfWrite(kNode, 0x1A00, 1, 0x60640020, 4), 0x08000022u);
    // Its identifier cannot change while it is valid.
    EXPECT_EQ(probe.abortOfWrite(kNode, 0x1800, 1, 0x190, 4), 0x06090030u);
    ASSERT_TRUE(probe.write(kNode, 0x1800, 1, 0x80000183u, 4));
    ASSERT_TRUE(probe.write(kNode, 0x1A00, 0, 0, 1));
    EXPECT_EQ(probe.abortOfWrite(kNode, 0x1A00, 1, 0x12340020, 4), 0x06020000u);
    EXPECT_EQ(probe.abortOfWrite(kNode, 0x1A00, 1, 0x60650020, 4), 0x06040041u);  // not mappable
    EXPECT_EQ(probe.abortOfWrite(kNode, 0x1A00, 1, 0x60640010, 4), 0x06040043u);  // wrong length
    EXPECT_EQ(probe.abortOfWrite(kNode, 0x1600, 1, 0x60410010, 4), 0x08000022u);  // RPDO 1 is valid
    for (uint8_t i = 1; i <= 3; ++i) ASSERT_TRUE(probe.write(kNode, 0x1A00, i, 0x60640020, 4));
    EXPECT_EQ(probe.abortOfWrite(kNode, 0x1A00, 0, 3, 1), 0x06040042u);  // 96 bits
    EXPECT_EQ(probe.abortOfWrite(kNode, 0x1A00, 0, 9, 1), 0x06090031u);
    EXPECT_TRUE(probe.write(kNode, 0x1A00, 0, 2, 1));
    EXPECT_EQ(probe.abortOfWrite(kNode, 0x1800, 2, 245, 1), 0x06090030u);
}

// The communication parameters of the PDOs and the EMCY object: what CiA 301 refuses is answered with its
// abort code and leaves the value as it was; what it allows is kept.
TEST_F(NmtPdoTest, PdoAndEmcyParameterRules) {
    constexpr uint32_t kInvalid = 0x80000000u, kRefused = 0x06090030u, kNoObject = 0x06020000u;
    struct Row {
        uint16_t index;
        uint8_t sub;
        uint32_t value;
        int size;
        bool valid;  // the PDO (or EMCY) exists when the value is written
        uint32_t abort;
    };
    const Row table[] = {
        // COB-IDs on the restricted CAN-IDs, at both ends of each range.
        {0x1800, 1, 0x000, 4, false, kRefused},
        {0x1800, 1, 0x001, 4, false, kRefused},
        {0x1800, 1, 0x07F, 4, false, kRefused},
        {0x1800, 1, 0x101, 4, false, kRefused},
        {0x1800, 1, 0x180, 4, false, kRefused},
        {0x1800, 1, 0x581, 4, false, kRefused},
        {0x1800, 1, 0x5FF, 4, false, kRefused},
        {0x1800, 1, 0x601, 4, false, kRefused},
        {0x1800, 1, 0x67F, 4, false, kRefused},
        {0x1800, 1, 0x6E0, 4, false, kRefused},
        {0x1800, 1, 0x6FF, 4, false, kRefused},
        {0x1800, 1, 0x701, 4, false, kRefused},
        {0x1800, 1, 0x77F, 4, false, kRefused},
        {0x1800, 1, 0x780, 4, false, kRefused},
        {0x1800, 1, 0x7FF, 4, false, kRefused},
        {0x1800, 1, kInvalid | 0x701, 4, false, kRefused},
        {0x1401, 1, 0x601, 4, false, kRefused},
        {0x1401, 1, 0x07F, 4, false, kRefused},
        // Free identifiers next to them.
        {0x1800, 1, 0x080, 4, false, 0},
        {0x1800, 1, 0x100, 4, false, 0},
        {0x1800, 1, 0x181, 4, false, 0},
        {0x1800, 1, 0x580, 4, false, 0},
        {0x1800, 1, 0x600, 4, false, 0},
        {0x1800, 1, 0x680, 4, false, 0},
        {0x1800, 1, 0x6DF, 4, false, 0},
        {0x1800, 1, 0x700, 4, false, 0},
        {0x1401, 1, 0x303, 4, false, 0},
        // The identifier changes only while the PDO does not exist, or in the write that ends it.
        {0x1800, 1, 0x190, 4, true, kRefused},
        {0x1800, 1, kInvalid | 0x190, 4, true, 0},
        // Inhibit time: fixed while the PDO exists.
        {0x1800, 3, 100, 2, true, kRefused},
        {0x1800, 3, 100, 2, false, 0},
        {0x1401, 3, 100, 2, true, kRefused},
        {0x1401, 3, 100, 2, false, 0},
        // SYNC start value: fixed while the PDO exists, 241..255 reserved.
        {0x1800, 6, 5, 1, true, kRefused},
        {0x1800, 6, 5, 1, false, 0},
        {0x1800, 6, 240, 1, false, 0},
        {0x1800, 6, 241, 1, false, kRefused},
        {0x1800, 6, 255, 1, false, kRefused},
        // The event timer may change at any time.
        {0x1800, 5, 20, 2, true, 0},
        // EMCY: the same identifier rules.
        {0x1014, 0, 0x093, 4, true, kRefused},
        {0x1014, 0, kInvalid | 0x093, 4, true, 0},
        {0x1014, 0, 0x093, 4, false, 0},
        {0x1014, 0, 0x701, 4, false, kRefused},
        {0x1014, 0, 0x000, 4, false, kRefused},
        // A mapping that names no object (empty entries) cannot be enabled.
        {0x1A00, 0, 8, 1, false, kNoObject},
        {0x1601, 0, 1, 1, false, kNoObject},
    };
    auto read = [&](uint16_t index, uint8_t sub) {
        uint32_t v = 0;
        EXPECT_TRUE(probe.read(kNode, index, sub, v)) << std::hex << index << " sub " << int(sub);
        return v;
    };
    for (const Row& r : table) {
        SCOPED_TRACE(::testing::Message() << std::hex << "0x" << r.index << " sub " << int(r.sub) << " := 0x"
                                          << r.value << (r.valid ? " (valid)" : " (invalid)"));
        // The object that says whether the PDO or the EMCY exists, and its usual identifier.
        const bool mapping = (r.index & 0xFF00) == 0x1600 || (r.index & 0xFF00) == 0x1A00;
        const uint16_t comm = mapping ? uint16_t(r.index - 0x200) : r.index;
        const uint8_t cobSub = comm == 0x1014 ? 0 : 1;
        uint32_t cob = 0x80u + kNode;
        if (comm != 0x1014)
            cob = ((comm & 0xFF00) == 0x1800 ? 0x180u : 0x200u) + 0x100u * (comm & 0xFF) + kNode;
        ASSERT_TRUE(probe.write(kNode, comm, cobSub, cob | kInvalid, 4));
        if (mapping) {
            ASSERT_TRUE(probe.write(kNode, r.index, 0, 0, 1));
            for (uint8_t i = 1; i <= 8; ++i) ASSERT_TRUE(probe.write(kNode, r.index, i, 0, 4));
        } else if (r.sub != cobSub) {
            ASSERT_TRUE(probe.write(kNode, r.index, r.sub, 0, r.size));
        }
        if (r.valid) {
            ASSERT_TRUE(probe.write(kNode, comm, cobSub, cob, 4));
        }
        const uint32_t before = read(r.index, r.sub);

        EXPECT_EQ(probe.abortOfWrite(kNode, r.index, r.sub, r.value, r.size), r.abort);
        EXPECT_EQ(read(r.index, r.sub), r.abort ? before : r.value);
    }
    // The default identifiers are back, for the drive's own set-up.
    ASSERT_TRUE(probe.write(kNode, 0x1014, 0, 0x80u + kNode, 4));
}

TEST_F(NmtPdoTest, PdoSettingsSurviveResetNode) {
    mapRpdo(0, 0x607A0020, 255);
    probe.sendSettled(frame(0x000, {0x81, kNode}));
    probe.sendSettled(frame(0x000, {0x01, kNode}));
    uint32_t v = 0;
    ASSERT_TRUE(probe.read(kNode, 0x1600, 1, v));
    EXPECT_EQ(v, 0x607A0020u);
    probe.sendSettled(frame(0x203, {0x10, 0x27, 0x00, 0x00}));
    int64_t target = 0;
    ASSERT_TRUE(drive->readValue(0x607A, 0, target));
    EXPECT_EQ(target, 10000);
}

TEST_F(NmtPdoTest, StoreAndRestoreAcrossPowerCycles) {
    auto profileVelocity = [&] {
        uint32_t v = 0;
        EXPECT_TRUE(probe.read(kNode, 0x6081, 0, v));
        return v;
    };
    ASSERT_TRUE(probe.write(kNode, 0x6081, 0, 5000, 4));
    drive->powerCycle();
    probe.settle();
    EXPECT_EQ(profileVelocity(), 131072u) << "not stored: the default comes back";

    ASSERT_TRUE(probe.write(kNode, 0x6081, 0, 5000, 4));
    // The VZ firmware takes the signature with its bytes reversed (e, v, a, s on the bus).
    canbus::Frame r = probe.sdo(kNode, {0x23, 0x10, 0x10, 0x01, 'e', 'v', 'a', 's'});
    EXPECT_EQ(r, frame(0x583, {0x60, 0x10, 0x10, 0x01, 0, 0, 0, 0}));
    drive->powerCycle();
    probe.settle();
    EXPECT_EQ(profileVelocity(), 5000u);
    // The standard order is understood as well.
    r = probe.sdo(kNode, {0x23, 0x10, 0x10, 0x01, 's', 'a', 'v', 'e'});
    EXPECT_EQ(r.data[0], 0x60);

    r = probe.sdo(kNode, {0x23, 0x11, 0x10, 0x01, 'l', 'o', 'a', 'd'});
    EXPECT_EQ(r.data[0], 0x60);
    EXPECT_EQ(profileVelocity(), 5000u) << "defaults come back only after a reset";
    probe.sendSettled(frame(0x000, {0x81, kNode}));
    EXPECT_EQ(profileVelocity(), 131072u);
}

}  // namespace
