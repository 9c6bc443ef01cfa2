// The test hooks of the simulated drive and its life cycle on a shared bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "BusProbe.h"
#include "simdrive/SimDrive.h"

using namespace simdrive_test;

namespace {

TEST(SimDriveHooks, NodesOnTheBusFollowTheDrivesLifetime) {
    auto bus = canbus::SimBus::get(uniqueBusName());
    EXPECT_TRUE(simdrive::nodesOnBus(bus).empty());
    {
        simdrive::SimDrive a(bus, 5), b(bus, 2);
        // The drives are built as 5 then 2 but listed as {2, 5}, so the list comes back in
        // ascending order.
        EXPECT_EQ(simdrive::nodesOnBus(bus), (std::vector<uint8_t>{2, 5}));
        auto other = canbus::SimBus::get(uniqueBusName());
        EXPECT_TRUE(simdrive::nodesOnBus(other).empty());
    }
    // Leaving the scope destroys both drives, and each one removes its node from the bus's list.
    EXPECT_TRUE(simdrive::nodesOnBus(bus).empty());
    // Nodes 0 and 128 are rejected in the constructor, and a rejected drive leaves no entry on the
    // bus.
    EXPECT_THROW(simdrive::SimDrive(bus, 0), std::invalid_argument);
    EXPECT_THROW(simdrive::SimDrive(bus, 128), std::invalid_argument);
    EXPECT_TRUE(simdrive::nodesOnBus(bus).empty());
}

TEST(SimDriveHooks, FrameLogObjectValuesAndFaults) {
    auto bus = canbus::SimBus::get(uniqueBusName());
    BusProbe probe(bus);
    simdrive::Options o;
    o.realTime = false;
    simdrive::SimDrive drive(bus, 6, o);
    probe.settle();

    // After settling, the only frame is the boot-up message on 0x700 + 6 with data 0x00.
    auto log = drive.frameLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].sent);
    EXPECT_EQ(log[0].frame, frame(0x706, {0x00}));
    drive.clearFrameLog();
    // The request on 0x606 is logged as received (sent false), and then the reply on 0x586 is
    // logged as sent.
    probe.sdo(6, {0x40, 0x41, 0x60, 0x00, 0, 0, 0, 0});
    log = drive.frameLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].sent);
    EXPECT_EQ(log[0].frame.id, 0x606u);
    EXPECT_TRUE(log[1].sent);
    EXPECT_EQ(log[1].frame.id, 0x586u);
    EXPECT_LE(log[0].timeUs, log[1].timeUs);

    // Direct access keeps the entry's size and ignores access rights.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(drive.readObject(0x1008, 0, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "TkVZ71M305");
    EXPECT_TRUE(drive.writeObject(0x1008, 0, {'T', 'k', 'Q', 'X'}));
    // 0x6041 is a two-byte entry (its upload reply is 0x4B), so a four-byte write is refused even
    // though the hook ignores access rights.
    EXPECT_FALSE(drive.writeObject(0x6041, 0, {1, 2, 3, 4}));
    // An index the table does not have is refused.
    EXPECT_FALSE(drive.writeObject(0x1234, 0, {1}));
    EXPECT_TRUE(drive.writeValue(0x2000, 0, 1251214));
    int64_t v = 0;
    ASSERT_TRUE(drive.readValue(0x2000, 0, v));
    EXPECT_EQ(v, 1251214);
    ASSERT_TRUE(drive.readValue(0x2148, 0, v));  // REAL32 -18.0f as its bit pattern
    // readValue returns the raw 32 bits in the int64, so only the low word is compared.
    EXPECT_EQ(uint32_t(v), 0xC1900000u);
    EXPECT_TRUE(drive.hasObject(0x60C2, 2));
    EXPECT_FALSE(drive.hasObject(0x60C2, 3));

    // A controlword written through the hook acts like one from the bus.
    ASSERT_TRUE(drive.writeValue(0x6040, 0, 0x06));
    EXPECT_EQ(drive.state(), simdrive::State::ReadyToSwitchOn);
    drive.enterFault(0x4210);
    EXPECT_EQ(drive.state(), simdrive::State::Fault);
    // Masking with 0x6F leaves the fault bit 0x08 set and the enable and switched-on bits clear.
    EXPECT_EQ(drive.statusword() & 0x6F, 0x08);
}

// Emergency frames on demand and at a rate, without a change of state; SDO answers of one object held
// back for a while or for good, the others answered at once.
TEST(SimDriveHooks, EmergencyFramesAndLateSdoAnswers) {
    auto bus = canbus::SimBus::get(uniqueBusName());
    BusProbe probe(bus);
    simdrive::Options o;
    o.realTime = false;
    simdrive::SimDrive drive(bus, 6, o);
    probe.settle();
    probe.clear();
    // Drains the probe and keeps only frames on 0x80 + 6. The error code is read little-endian
    // from bytes 0-1.
    auto emcys = [&] {
        std::vector<uint16_t> codes;
        for (const auto& f : probe.take())
            if (f.id == 0x86u) codes.push_back(uint16_t(f.data[0] | f.data[1] << 8));
        return codes;
    };

    drive.sendEmcy(0xFF01);
    probe.settle();
    EXPECT_EQ(emcys(), std::vector<uint16_t>{0xFF01});
    EXPECT_EQ(drive.state(), simdrive::State::SwitchOnDisabled);
    EXPECT_EQ(probe.readI32(6, 0x603F), 0) << "a warning is not the drive's error code";

    drive.setEmcyFlood(0xFF02, 2500);  // 2.5 frames a period: 250 in 100 periods
    drive.step(100);
    probe.settle();
    const auto flood = emcys();
    EXPECT_EQ(flood.size(), 250u);
    EXPECT_TRUE(std::all_of(flood.begin(), flood.end(), [](uint16_t c) { return c == 0xFF02; }));
    // A rate of 0 stops the flood; the next 100 periods bring no frames.
    drive.setEmcyFlood(0, 0);
    drive.step(100);
    probe.settle();
    EXPECT_TRUE(emcys().empty());

    // A fault, then a follow-on frame: 0x603F keeps the fault's code.
    drive.enterFault(0x8611);
    drive.sendEmcy(0xFF00);
    probe.settle();
    // enterFault sends its own frame with the fault's code before the one sent on demand.
    EXPECT_EQ(emcys(), (std::vector<uint16_t>{0x8611, 0xFF00}));
    EXPECT_EQ(probe.readI32(6, 0x603F), 0x8611);

    struct Case {
        const char* name;
        uint16_t index;
        uint8_t sub;  // of the delay
        int ms;
        int answeredAfter;  // periods, -1: never
    };
    // Sub 0xFF delays every subindex of the object. A delay of -1 holds the answer back for good.
    // A delay on 0x6064 must leave the 0x6041 upload unaffected.
    const Case cases[] = {
        {"50 ms", 0x6041, 0, 50, 50},
        {"every subindex", 0x6041, 0xFF, 20, 20},
        {"never", 0x6041, 0, -1, -1},
        {"another object", 0x6064, 0, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive.delaySdoAnswers(c.index, c.sub, c.ms);
        probe.clear();
        probe.sendSettled(frame(0x606, {0x40, 0x41, 0x60, 0x00, 0, 0, 0, 0}));
        int periods = 0;
        auto answered = [&] {
            for (const auto& f : probe.take())
                if (f.id == 0x586u) {
                    EXPECT_EQ(f.data[0], 0x4B);
                    EXPECT_EQ(uint16_t(f.data[4] | f.data[5] << 8), drive.statusword());
                    return true;
                }
            return false;
        };
        // Stops at 200 periods, so the case that is never answered ends with periods equal to 200.
        while (!answered() && periods < 200) {
            drive.step();
            probe.settle();
            ++periods;
        }
        EXPECT_EQ(periods, c.answeredAfter < 0 ? 200 : c.answeredAfter);
        // A delay of 0 clears the setting, so the next case starts from undelayed answers.
        drive.delaySdoAnswers(c.index, c.sub, 0);
    }
    // Cleared: answered at once again.
    EXPECT_EQ(uint32_t(probe.readI32(6, 0x6041)), drive.statusword());
}

TEST(SimDriveHooks, DestructionIsSafeWhileFramesFlow) {
    auto bus = canbus::SimBus::get(uniqueBusName());
    BusProbe probe(bus);
    for (int round = 0; round < 20; ++round) {
        auto drive = std::make_unique<simdrive::SimDrive>(bus, 8);
        // Each round sends an NMT start for node 8 and 20 uploads of 0x6064. The drive is
        // destroyed while they may still be handled. Odd rounds wait 2 ms so that some frames have
        // been handled by then.
        probe.send(frame(0x000, {0x01, 8}));
        for (int i = 0; i < 20; ++i) probe.send(frame(0x608, {0x40, 0x64, 0x60, 0x00, 0, 0, 0, 0}));
        if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        drive.reset();
    }
    probe.settle();
    EXPECT_TRUE(simdrive::nodesOnBus(bus).empty());
}

TEST(SimDriveHooks, SetOriginAndProductionDataObjects) {
    auto bus = canbus::SimBus::get(uniqueBusName());
    BusProbe probe(bus);
    simdrive::Options o;
    o.realTime = false;
    simdrive::SimDrive drive(bus, 4, o);
    probe.settle();

    // The production date needs the write permission first, and it is used up by one write.
    EXPECT_EQ(probe.abortOfWrite(4, 0x2000, 0, 1251214, 4), 0x08000022u);
    // 0x210C refuses the value 1 with 0x06090030. Only kWriteEnableValue grants the permission.
    EXPECT_EQ(probe.abortOfWrite(4, 0x210C, 0, 1, 4), 0x06090030u);
    ASSERT_TRUE(probe.write(4, 0x210C, 0, simdrive::kWriteEnableValue, 4));
    ASSERT_TRUE(probe.write(4, 0x2000, 0, 1251214, 4));
    // The permission is used up by the one write, so a second write is refused with the same abort
    // as at first.
    EXPECT_EQ(probe.abortOfWrite(4, 0x2000, 0, 1251215, 4), 0x08000022u);
    drive.powerCycle();
    probe.settle();
    EXPECT_EQ(probe.readI32(4, 0x2000), 1251214) << "production data are kept without a store";
    // An expedited four-byte download of "load" to 0x1011 sub 1 restores the factory parameters.
    // 0x60 confirms the download.
    canbus::Frame r = probe.sdo(4, {0x23, 0x11, 0x10, 0x01, 'l', 'o', 'a', 'd'});
    EXPECT_EQ(r.data[0], 0x60);
    drive.powerCycle();
    probe.settle();
    EXPECT_EQ(probe.readI32(4, 0x2000), 1251214) << "restoring the factory parameters keeps production data";

    // Set origin: the present position becomes zero, also after a power cycle.
    EXPECT_EQ(probe.abortOfWrite(4, 0x2262, 0, 2, 4), 0x06090030u);
    ASSERT_TRUE(probe.write(4, 0x2262, 0, 1, 4));
    EXPECT_EQ(probe.readI32(4, 0x6064), 0);
    drive.powerCycle();
    probe.settle();
    EXPECT_EQ(probe.readI32(4, 0x6064), 0);

    // Encoder alignment command and its marker, and the clear command.
    ASSERT_TRUE(probe.write(4, 0x210D, 0, simdrive::kAlignCommand, 4));
    // After the align command, the upper 16 bits of 0x210D hold the marker.
    EXPECT_EQ(uint32_t(probe.readI32(4, 0x210D)) & 0xFFFF0000u, simdrive::kAlignedMarker);
    ASSERT_TRUE(probe.write(4, 0x210D, 0, simdrive::kAlignClearCommand, 4));
    EXPECT_EQ(probe.readI32(4, 0x210D), 0);

    // Angle learning: accepted while the power stage is off, the angle appears a moment later.
    EXPECT_EQ(probe.abortOfWrite(4, 0x2104, 0, 1, 4), 0x06090030u);
    ASSERT_TRUE(probe.write(4, 0x2104, 0, simdrive::kCalibrationCommand, 4));
    // The angle is not ready at once. After 250 periods, 0x202C holds a value from 0 to 65535.
    drive.step(250);
    const int32_t angle = probe.readI32(4, 0x202C);
    EXPECT_GE(angle, 0);
    EXPECT_LT(angle, 65536);
}

TEST(SimDriveHooks, BrakeOpensByCommandOrWithThePowerStage) {
    auto bus = canbus::SimBus::get(uniqueBusName());
    BusProbe probe(bus);
    simdrive::Options o;
    o.realTime = false;
    simdrive::SimDrive drive(bus, 4, o);
    probe.settle();
    // Steps the drive once so a command can take effect, then reads the brake state from sub 2.
    // Sub 1 takes the command.
    auto released = [&] {
        drive.step();
        return probe.readI32(4, 0x2014, 2);
    };
    EXPECT_EQ(released(), 0);
    ASSERT_TRUE(probe.write(4, 0x2014, 1, 1, 1));
    EXPECT_EQ(released(), 1);
    ASSERT_TRUE(probe.write(4, 0x2014, 1, 0, 1));
    EXPECT_EQ(released(), 0);
    // The command accepts only 0 and 1; the value 2 is refused with 0x06090031.
    EXPECT_EQ(probe.abortOfWrite(4, 0x2014, 1, 2, 1), 0x06090031u);
    // The brake command was last set to 0, so the release that follows comes from enabling the
    // power stage (0x06, then 0x0F).
    ASSERT_TRUE(probe.write(4, 0x6040, 0, 0x06, 2));
    ASSERT_TRUE(probe.write(4, 0x6040, 0, 0x0F, 2));
    EXPECT_EQ(released(), 1);
}

}  // namespace
