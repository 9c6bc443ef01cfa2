// The CiA 402 state machine: controlwords in, statuswords out, over SDO.
#include <gtest/gtest.h>

#include "BusProbe.h"
#include "simdrive/SimDrive.h"

using namespace simdrive_test;

namespace {

constexpr uint8_t kNode = 7;

class Cia402Test : public ::testing::Test {
protected:
    Cia402Test() : bus(canbus::SimBus::get(uniqueBusName())), probe(bus) {
        simdrive::Options o;
        o.realTime = false;
        drive = std::make_unique<simdrive::SimDrive>(bus, kNode, o);
        probe.settle();
        probe.clear();
    }
    void cw(uint16_t value) { ASSERT_TRUE(probe.write(kNode, 0x6040, 0, value, 2)); }
    uint16_t masked() {
        uint32_t sw = 0;
        EXPECT_TRUE(probe.read(kNode, 0x6041, 0, sw));
        return uint16_t(sw & 0x6F);
    }

    std::shared_ptr<canbus::SimBus> bus;
    BusProbe probe;
    std::unique_ptr<simdrive::SimDrive> drive;
};

struct Transition {
    std::vector<uint16_t> path;  // controlwords from switch on disabled to the starting state
    uint16_t controlword;
    uint16_t expected;  // statusword & 0x6F
};

TEST_F(Cia402Test, TransitionTable) {
    const Transition table[] = {
        {{}, 0x06, 0x21},                  // 2 shutdown
        {{}, 0x07, 0x40},                  // switch on is not allowed from switch on disabled
        {{0x06}, 0x07, 0x23},              // 3 switch on
        {{0x06}, 0x0F, 0x27},              // 3+4 straight to operation enabled
        {{0x06}, 0x00, 0x40},              // 7 disable voltage
        {{0x06}, 0x02, 0x40},              // 7 quick stop
        {{0x06, 0x07}, 0x0F, 0x27},        // 4 enable operation
        {{0x06, 0x07}, 0x06, 0x21},        // 6 shutdown
        {{0x06, 0x07}, 0x00, 0x40},        // 10 disable voltage
        {{0x06, 0x07, 0x0F}, 0x07, 0x23},  // 5 disable operation
        {{0x06, 0x07, 0x0F}, 0x06, 0x21},  // 8 shutdown
        {{0x06, 0x07, 0x0F}, 0x00, 0x40},  // 9 disable voltage
        {{0x06, 0x07, 0x0F}, 0x02, 0x07},  // 11 quick stop
        {{0x06, 0x07, 0x0F}, 0x1F, 0x27},  // bit 4 keeps operation enabled
        {{0x06, 0x07, 0x0F}, 0x6F, 0x27},  // mode bits keep operation enabled
    };
    for (const auto& t : table) {
        cw(0x00);
        ASSERT_EQ(masked(), 0x40);
        for (uint16_t c : t.path) cw(c);
        cw(t.controlword);
        EXPECT_EQ(masked(), t.expected)
            << "controlword 0x" << std::hex << t.controlword << " after " << t.path.size() << " steps";
    }
}

TEST_F(Cia402Test, QuickStopEndsInSwitchOnDisabledOnceStopped) {
    cw(0x06);
    cw(0x0F);
    cw(0x02);
    EXPECT_EQ(masked(), 0x07);
    drive->step(5);
    EXPECT_EQ(masked(), 0x40);
}

TEST_F(Cia402Test, FaultReportsItsCodeAndNeedsAResetEdge) {
    probe.sendSettled(frame(0x000, {0x01, kNode}));
    cw(0x06);
    cw(0x0F);
    probe.clear();
    drive->enterFault(0x7121);
    drive->step(5);
    probe.settle();
    auto frames = probe.take();
    bool emcy = false;
    for (const auto& f : frames)
        if (f.id == 0x87) {
            EXPECT_EQ(f, frame(0x87, {0x21, 0x71, 0x81, 0, 0, 0, 0, 0}));
            emcy = true;
        }
    EXPECT_TRUE(emcy);
    EXPECT_EQ(masked(), 0x08);
    uint32_t code = 0;
    ASSERT_TRUE(probe.read(kNode, 0x603F, 0, code));
    EXPECT_EQ(code, 0x7121u);
    EXPECT_EQ(drive->state(), simdrive::State::Fault);

    cw(0x06);  // no reset edge: still fault
    EXPECT_EQ(masked(), 0x08);
    drive->clearFrameLog();
    cw(0x80);
    // The reset is announced by the error-reset EMCY: code 0000, error register 0.
    int resetEmcys = 0;
    for (const auto& l : drive->frameLog())
        if (l.sent && l.frame == frame(0x87, {0, 0, 0, 0, 0, 0, 0, 0})) ++resetEmcys;
    EXPECT_EQ(resetEmcys, 1) << "one error-reset EMCY";
    EXPECT_EQ(masked(), 0x40);
    ASSERT_TRUE(probe.read(kNode, 0x603F, 0, code));
    EXPECT_EQ(code, 0u);
    cw(0x80);  // a held bit is no new edge, and does nothing outside fault
    EXPECT_EQ(masked(), 0x40);
}

TEST_F(Cia402Test, PositionJumpBeyondTheFollowingErrorWindowFaults) {
    ASSERT_TRUE(probe.write(kNode, 0x6060, 0, 8, 1));
    ASSERT_TRUE(probe.write(kNode, 0x6065, 0, 1000, 4));
    cw(0x06);
    cw(0x0F);
    ASSERT_TRUE(probe.write(kNode, 0x607A, 0, 50000, 4));
    // The set-point is taken after the stream's margin and reached a period later.
    for (int i = 0; i < 50 && drive->state() == simdrive::State::OperationEnabled; ++i) drive->step();
    EXPECT_EQ(drive->state(), simdrive::State::FaultReactionActive);
    drive->step(300);  // braking on the quick-stop ramp, then fault
    EXPECT_EQ(masked(), 0x08);
    uint32_t code = 0;
    ASSERT_TRUE(probe.read(kNode, 0x603F, 0, code));
    EXPECT_EQ(code, 0x8611u);
}

// Profile position set-points: a new one waits for the running move unless "change immediately" is set.
TEST_F(Cia402Test, ProfilePositionBuffersOrReplacesTheRunningMove) {
    ASSERT_TRUE(probe.write(kNode, 0x6060, 0, 1, 1));
    ASSERT_TRUE(probe.write(kNode, 0x6081, 0, 131072, 4));
    cw(0x06);
    cw(0x0F);
    struct Case {
        uint16_t secondWord;
        bool firstTargetReached;
    };
    for (const Case c : {Case{0x1F, true}, Case{0x3F, false}}) {
        const int32_t start = drive->actualPosition();
        ASSERT_TRUE(probe.write(kNode, 0x607A, 0, uint32_t(start + 100000), 4));
        cw(0x1F);
        drive->step(100);
        cw(0x0F);
        ASSERT_TRUE(probe.write(kNode, 0x607A, 0, uint32_t(start), 4));
        cw(c.secondWord);
        int32_t highest = drive->actualPosition();
        for (int i = 0; i < 5000 && !((drive->statusword() & 0x0400) && drive->actualPosition() == start);
             ++i) {
            drive->step();
            highest = std::max(highest, drive->actualPosition());
        }
        EXPECT_EQ(drive->actualPosition(), start);
        EXPECT_EQ(highest >= start + 99990, c.firstTargetReached) << "highest " << highest;
        cw(0x0F);
    }
}

TEST_F(Cia402Test, ErrorRegisterClassifiesTheFaultCode) {
    const struct {
        uint16_t code;
        uint8_t reg;  // 0x1001: generic 0x01, temperature 0x08, communication 0x10, maker (motion) 0x80
    } table[] = {
        {0x8130, 0x11},  // life guard
        {0x8210, 0x11},  // PDO length
        {0x8611, 0x81},  // following error: motion, not communication
        {0x8400, 0x01},  // velocity controller
        {0x4210, 0x09},  // temperature
        {0x7121, 0x81},  // stall
        {0x3210, 0x01},  // voltage
    };
    probe.sendSettled(frame(0x000, {0x01, kNode}));
    for (const auto& t : table) {
        probe.sendSettled(frame(0x000, {0x81, kNode}));  // reset node clears the fault
        probe.sendSettled(frame(0x000, {0x01, kNode}));
        probe.clear();
        drive->enterFault(t.code);
        drive->step(2);
        probe.settle();
        bool emcy = false;
        for (const auto& f : probe.take()) {
            if (f.id != 0x80u + kNode) continue;
            emcy = true;
            EXPECT_EQ(f.data[2], t.reg) << "EMCY of code 0x" << std::hex << t.code;
        }
        EXPECT_TRUE(emcy) << "code 0x" << std::hex << t.code;
        uint32_t reg = 0;
        ASSERT_TRUE(probe.read(kNode, 0x1001, 0, reg));
        EXPECT_EQ(reg, t.reg) << "code 0x" << std::hex << t.code;
    }
}

TEST_F(Cia402Test, ResetNodeSwitchesThePowerStageOffAndClearsAFault) {
    cw(0x06);
    cw(0x0F);
    drive->enterFault(0x3210);
    drive->step(5);
    probe.sendSettled(frame(0x000, {0x81, kNode}));
    EXPECT_EQ(masked(), 0x40);
    uint32_t code = 1;
    ASSERT_TRUE(probe.read(kNode, 0x603F, 0, code));
    EXPECT_EQ(code, 0u);
}

}  // namespace
