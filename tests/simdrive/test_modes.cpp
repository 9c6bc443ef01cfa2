// One end-to-end run per control mode: the master's frames go out on the bus, the simulated motor moves in
// real time and reaches the target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "BusProbe.h"
#include "simdrive/SimDrive.h"

using namespace simdrive_test;
using namespace std::chrono_literals;

namespace {

constexpr uint8_t kNode = 9;
constexpr double kCountsPerRad = 131072.0 / (2 * 3.14159265358979323846);

class ModeTest : public ::testing::Test {
protected:
    // realTime false: the test steps the drive itself (simdrive::Options::realTime).
    explicit ModeTest(bool realTime = true) : bus(canbus::SimBus::get(uniqueBusName())), probe(bus) {
        simdrive::Options o;
        o.realTime = realTime;
        drive = std::make_unique<simdrive::SimDrive>(bus, kNode, o);
        probe.settle();
        probe.clear();
    }

    void write(uint16_t index, uint8_t sub, uint32_t value, int size) {
        ASSERT_TRUE(probe.write(kNode, index, sub, value, size)) << std::hex << index << " sub " << int(sub);
    }
    uint16_t statusword() { return uint16_t(probe.readI32(kNode, 0x6041)); }

    // The set-up of the cyclic modes: RPDO 1 carries the set-point, NMT reset node and start.
    void mapRpdo1(std::vector<uint32_t> mappings, uint8_t tt) {
        write(0x1400, 1, 0x80000200u + kNode, 4);
        write(0x1600, 0, 0, 1);
        write(0x1400, 2, tt, 1);
        for (size_t i = 0; i < mappings.size(); ++i) write(0x1600, uint8_t(i + 1), mappings[i], 4);
        write(0x1600, 0, uint32_t(mappings.size()), 1);
        probe.sendSettled(frame(0x000, {0x81, kNode}));
        probe.sendSettled(frame(0x000, {0x01, kNode}));
        write(0x1400, 1, 0x200u + kNode, 4);
    }

    void enable(uint16_t finalControlword = 0x0F) {
        write(0x6040, 0, 0x06, 2);
        ASSERT_EQ(statusword() & 0x6F, 0x21);
        write(0x6040, 0, 0x07, 2);
        ASSERT_EQ(statusword() & 0x6F, 0x23);
        write(0x6040, 0, 0x0F, 2);
        ASSERT_EQ(statusword() & 0x6F, 0x27);
        if (finalControlword != 0x0F) write(0x6040, 0, finalControlword, 2);
    }

    void rpdo(std::vector<uint8_t> bytes) {
        probe.send(canbus::Frame::make(0x200u + kNode, bytes.data(), uint8_t(bytes.size())));
    }
    static std::vector<uint8_t> le32(int32_t v) {
        return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)};
    }

    // Streams a ramp of position set-points, one per millisecond on absolute deadlines.
    void streamRamp(int32_t from, int32_t to, int steps, bool sync) {
        auto next = std::chrono::steady_clock::now();
        for (int i = 1; i <= steps; ++i) {
            next += 1ms;
            std::this_thread::sleep_until(next);
            rpdo(le32(from + int32_t(int64_t(to - from) * i / steps)));
            if (sync) probe.send(frame(0x080, {0x00}));
        }
    }

    std::shared_ptr<canbus::SimBus> bus;
    BusProbe probe;
    std::unique_ptr<simdrive::SimDrive> drive;
};

TEST_F(ModeTest, ProfilePositionReachesTheTargetWithHandshake) {
    write(0x6060, 0, 1, 1);
    write(0x6081, 0, 262144, 4);
    write(0x6083, 0, 2621440, 4);
    write(0x6084, 0, 2621440, 4);
    enable();
    write(0x607A, 0, 20000, 4);
    write(0x6040, 0, 0x1F, 2);
    EXPECT_TRUE(statusword() & 0x1000) << "set-point acknowledged";
    EXPECT_TRUE(eventually([&] {
        return (statusword() & 0x0400) && std::abs(drive->actualPosition() - 20000) <= 5;
    })) << drive->actualPosition();
    write(0x6040, 0, 0x0F, 2);
    EXPECT_FALSE(statusword() & 0x1000);

    // Relative move of -5000 from the last target.
    write(0x607A, 0, uint32_t(-5000), 4);
    write(0x6040, 0, 0x5F, 2);
    EXPECT_TRUE(eventually([&] {
        return (statusword() & 0x0400) && std::abs(drive->actualPosition() - 15000) <= 5;
    })) << drive->actualPosition();
}

TEST_F(ModeTest, ProfileVelocityReachesTheTargetSpeed) {
    write(0x6060, 0, 3, 1);
    write(0x6083, 0, 1000000, 4);
    write(0x6084, 0, 1000000, 4);
    enable();
    write(0x60FF, 0, 100000, 4);
    EXPECT_TRUE(eventually([&] {
        return (statusword() & 0x0400) && std::abs(drive->actualVelocity() - 100000) < 2000;
    })) << drive->actualVelocity();
    write(0x60FF, 0, 0, 4);
    EXPECT_TRUE(eventually([&] { return std::abs(drive->actualVelocity()) < 500; }));
}

TEST_F(ModeTest, ProfileTorqueReachesTheTargetTorque) {
    write(0x6060, 0, 4, 1);
    write(0x6087, 0, 2000, 4);
    enable();
    write(0x6071, 0, 200, 2);
    EXPECT_TRUE(eventually([&] {
        return (statusword() & 0x0400) && std::abs(drive->actualTorque() - 200) <= 10;
    })) << drive->actualTorque();
    write(0x6040, 0, 0x07, 2);  // stop: switched on
}

TEST_F(ModeTest, InterpolatedPositionFollowsTheStream) {
    write(0x6060, 0, 7, 1);
    write(0x60C2, 1, 1, 1);
    mapRpdo1({0x60C10120}, 255);
    const int32_t start = drive->actualPosition();
    enable(0x1F);
    EXPECT_TRUE(statusword() & 0x1000) << "interpolation active";
    streamRamp(start, start + 5000, 100, false);
    EXPECT_TRUE(eventually([&] { return std::abs(drive->actualPosition() - (start + 5000)) <= 5; }))
        << drive->actualPosition();
}

TEST_F(ModeTest, AStaleInterpolationSetPointDoesNotMoveTheMotorOnEnable) {
    write(0x6060, 0, 7, 1);
    write(0x60C1, 1, 60000, 4);
    const int32_t start = drive->actualPosition();
    enable(0x1F);
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(std::abs(drive->actualPosition() - start), 2);
}

TEST_F(ModeTest, CyclicSynchronousPositionAppliesSetPointsAtSync) {
    write(0x6060, 0, 8, 1);
    write(0x60C2, 1, 1, 1);
    mapRpdo1({0x607A0020}, 1);
    const int32_t start = drive->actualPosition();
    enable();
    streamRamp(start, start - 8000, 100, true);
    EXPECT_TRUE(eventually([&] { return std::abs(drive->actualPosition() - (start - 8000)) <= 5; }))
        << drive->actualPosition();
}

TEST_F(ModeTest, CyclicSynchronousVelocity) {
    write(0x6060, 0, 9, 1);
    mapRpdo1({0x60FF0020}, 255);
    enable();
    rpdo(le32(50000));
    EXPECT_TRUE(eventually([&] { return std::abs(drive->actualVelocity() - 50000) < 1000; }))
        << drive->actualVelocity();
}

TEST_F(ModeTest, CyclicSynchronousTorque) {
    write(0x6060, 0, 10, 1);
    mapRpdo1({0x60710010}, 255);
    enable();
    rpdo({0x96, 0x00});  // 150 per mille
    EXPECT_TRUE(eventually([&] { return std::abs(drive->actualTorque() - 150) <= 5; }))
        << drive->actualTorque();
    rpdo({0x6A, 0xFF});  // -150
    EXPECT_TRUE(eventually([&] { return std::abs(drive->actualTorque() + 150) <= 5; }))
        << drive->actualTorque();
}

// Cyclic synchronous position at a steady planned speed, the drive stepped period by period so that the
// master's timing is exact: set-points one interpolation period apart, each sent on time or up to a
// millisecond late, and a sampler's SYNC every 3 ms besides (which takes a synchronous set-point at once when
// the mode sends no SYNC of its own). The drive interpolates over its period: its speed stays within a few
// per cent of the planned one and its torque within the rated torque.
class SteppedStreamTest : public ModeTest {
protected:
    SteppedStreamTest() : ModeTest(false) {}

    // CSP at a 1 ms interpolation period, set-points by an asynchronous RPDO 1, enabled; the start position.
    int32_t enableCspAt1ms() {
        probe.sendSettled(frame(0x000, {0x81, kNode}));
        write(0x6060, 0, 8, 1);
        write(0x60C2, 1, 1, 1);
        mapRpdo1({0x607A0020}, 255);
        const int32_t start = drive->actualPosition();
        enable();
        return start;
    }
    void sendSetpoint(int32_t position) {
        probe.sendSettled(canbus::Frame::make(0x200u + kNode, le32(position).data(), 4));
    }
};

TEST_F(SteppedStreamTest, CyclicPositionKeepsASteadySpeedDespiteJitterAndExtraSyncs) {
    constexpr double kSpeed = 100000.0;  // counts/s
    constexpr double kAcc = 1000000.0;   // counts/s^2: full speed after 100 ms
    struct Case {
        int periodMs;
        uint8_t tt;          // RPDO transmission type
        bool syncAfterEach;  // the mode sends a SYNC after each set-point
        int stallMs;         // once, at 800 ms, the master sends nothing for this long, then catches up
    };
    // At 1 ms a synchronous RPDO needs the mode's own SYNC: with a SYNC only every 3 ms two of three
    // set-points are replaced before any SYNC takes them, and no drive can follow what it never got.
    const Case cases[] = {{10, 255, false, 0}, {10, 1, true, 0},     {10, 1, false, 0},  {1, 255, false, 0},
                          {1, 1, true, 0},     {10, 255, false, 18}, {1, 255, false, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.periodMs << " ms, transmission type " << int(c.tt)
                                          << (c.syncAfterEach ? ", SYNC after each set-point" : "")
                                          << (c.stallMs ? ", a stall" : ""));
        probe.sendSettled(frame(0x000, {0x81, kNode}));
        write(0x6060, 0, 8, 1);
        write(0x60C2, 1, uint32_t(c.periodMs), 1);
        mapRpdo1({0x607A0020}, c.tt);
        const int32_t start = drive->actualPosition();
        enable();
        auto planned = [&](int ms) {
            const double t = ms * 1e-3, tAcc = kSpeed / kAcc;
            return start + int32_t(t < tAcc ? 0.5 * kAcc * t * t : 0.5 * kSpeed * tAcc + kSpeed * (t - tAcc));
        };
        // Each set-point goes out on time or a millisecond late (a fixed sequence), never before the one
        // before it.
        uint32_t lcg = 12345;
        std::vector<int> sendAt;  // the millisecond set-point i goes out
        for (int i = 0; i * c.periodMs < 1500; ++i) {
            lcg = lcg * 1103515245u + 12345u;
            int at = i * c.periodMs + int((lcg >> 16) % 2);
            if (at >= 800 && at < 800 + c.stallMs) at = 800 + c.stallMs;
            sendAt.push_back(std::max(sendAt.empty() ? 0 : sendAt.back(), at));
        }
        double vMin = 1e12, vMax = -1e12;
        int worstTorque = 0;
        for (int ms = 0; ms < 1400; ++ms) {
            for (size_t i = 0; i < sendAt.size(); ++i) {
                if (sendAt[i] != ms) continue;
                probe.sendSettled(
                    canbus::Frame::make(0x200u + kNode, le32(planned(int(i) * c.periodMs)).data(), 4));
                if (c.syncAfterEach) probe.sendSettled(frame(0x080, {0x00}));
            }
            if (ms % 3 == 0) probe.sendSettled(frame(0x080, {0x00}));
            drive->step();
            if (ms >= 400) {
                vMin = std::min(vMin, double(drive->actualVelocity()));
                vMax = std::max(vMax, double(drive->actualVelocity()));
                worstTorque = std::max(worstTorque, std::abs(int(drive->actualTorque())));
            }
        }
        EXPECT_GE(vMin, 0.95 * kSpeed);
        EXPECT_LE(vMax, 1.05 * kSpeed);
        EXPECT_LE(worstTorque, 1000) << "per mille of the rated torque";
        EXPECT_EQ(drive->state(), simdrive::State::OperationEnabled);
        write(0x6040, 0, 0x07, 2);
    }
}

// A monotonic run of position set-points (a ramp up to 400000 counts/s, about the speed of a 1 Hz sine of
// amplitude 65536 at its centre, or the same ramp slowing down from 400 ms on to rest at 600 ms like a sine
// near its peak, then holding) with one interruption, the drive stepped period by period. The master stops
// sending for a while and then catches up: all missed set-points at once, or two per period; or it drops
// what it missed beyond 20 ms and goes on from where it stopped, two per period until it is back on its
// shifted schedule; or the drive's own thread stalls and then runs the missed periods at once. Whatever
// the interruption, the demand position (0x6062) never moves backwards, the speed never rises above the
// planned one by more than 10 per cent, the torque stays far from its limit and the demand ends on the
// run's last set-point.
TEST_F(SteppedStreamTest, AMonotonicRunWithAGapNeverTurnsTheDemandBack) {
    constexpr double kSpeed = 400000.0;  // counts/s
    constexpr double kAcc = 4000000.0;   // counts/s^2: full speed after 100 ms
    constexpr double kDec = 2000000.0;   // counts/s^2 of the slowing run: at rest 200 ms after 400 ms
    enum Resume { Burst, TwoPerPeriod, Shifted, DriveStall };
    struct Case {
        int gapMs;
        Resume resume;
        double leastSpeed;  // share of kSpeed the motor keeps throughout
        bool slowing;       // the run slows down to rest from 400 ms on; the gap starts at 450 ms
    };
    // Up to 60 ms (the 10 ms margin and 50 ms more) the drive goes on at the stream's speed; a longer
    // silence is a stopped stream, and the drive brakes until the set-points resume.
    const Case cases[] = {
        {5, Burst, 0.9, false},         {12, Burst, 0.9, false},        {25, Burst, 0.9, false},
        {50, Burst, 0.9, false},        {90, Burst, 0.4, false},        {12, TwoPerPeriod, 0.9, false},
        {25, TwoPerPeriod, 0.9, false}, {50, TwoPerPeriod, 0.9, false}, {12, DriveStall, 0.9, false},
        {30, DriveStall, 0.9, false},   {150, Shifted, 0, false},       {250, Shifted, 0, false},
        {150, Shifted, 0, true},        {250, Shifted, 0, true},        {400, Shifted, 0, true},
        {150, TwoPerPeriod, 0, true},   {250, Burst, 0, true},          {400, Burst, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gap " << c.gapMs << " ms, "
                                          << (c.resume == Burst          ? "burst"
                                              : c.resume == TwoPerPeriod ? "two per period"
                                              : c.resume == Shifted      ? "shifted"
                                                                         : "drive stall")
                                          << (c.slowing ? ", slowing run" : ""));
        const int32_t start = enableCspAt1ms();
        auto planned = [&](int i) {
            const double tAcc = kSpeed / kAcc, tSlow = 0.4;
            double t = i * 1e-3, extra = 0;
            if (c.slowing && t > tSlow) {
                const double s = std::min(t - tSlow, kSpeed / kDec);
                extra = kSpeed * s - 0.5 * kDec * s * s;
                t = tSlow;
            }
            return start +
                   int32_t(t < tAcc ? 0.5 * kAcc * t * t : 0.5 * kSpeed * tAcc + kSpeed * (t - tAcc) + extra);
        };
        const int kGapAt = c.slowing ? 450 : 600;
        int next = 0;  // the next set-point to send
        auto sendUpTo = [&](int last) {
            for (; next <= last; ++next) sendSetpoint(planned(next));
        };
        int dropped = 0;  // Shifted: the master's schedule time dropped
        int64_t lastDemand = 0;
        double vMax = 0, vMin = 1e12;
        int worstTorque = 0, backSteps = 0;
        auto observe = [&](int ms) {
            int64_t demand = 0;
            ASSERT_TRUE(drive->readValue(0x6062, 0, demand));
            if (ms > 300) {
                if (int32_t(demand) < int32_t(lastDemand)) ++backSteps;
                vMax = std::max(vMax, double(drive->actualVelocity()));
                if (c.leastSpeed > 0) vMin = std::min(vMin, double(drive->actualVelocity()));
                worstTorque = std::max(worstTorque, std::abs(int(drive->actualTorque())));
            }
            lastDemand = demand;
        };
        for (int ms = 0; ms < (c.slowing ? 2000 : 1500); ++ms) {
            const bool silent = ms >= kGapAt && ms < kGapAt + c.gapMs;
            if (c.resume == DriveStall || !silent) {
                if (c.resume == Shifted && ms >= kGapAt) {
                    const int last = std::min(ms - dropped, next + 1);
                    dropped += std::max(0, ms - dropped - last - 20);
                    sendUpTo(last);
                } else if (c.resume == TwoPerPeriod && ms >= kGapAt)
                    sendUpTo(std::min(ms, next + 1));
                else
                    sendUpTo(ms);
            }
            if (c.resume == DriveStall && silent) continue;  // the drive's thread does not run
            const uint32_t periods =
                c.resume == DriveStall && ms == kGapAt + c.gapMs ? uint32_t(c.gapMs) + 1 : 1;
            drive->step(periods);
            observe(ms);
        }
        EXPECT_EQ(backSteps, 0) << "the demand moved backwards";
        EXPECT_LE(vMax, 1.1 * kSpeed);
        if (c.leastSpeed > 0) {
            EXPECT_GE(vMin, c.leastSpeed * kSpeed);
        }
        // After a long silence the drive stops and starts again with the quick-stop deceleration.
        EXPECT_LE(worstTorque, c.gapMs >= 150 ? 800 : 500) << "per mille of the rated torque";
        if (c.slowing) {
            EXPECT_EQ(lastDemand, planned(1000)) << "the demand ends on the last set-point";
        }
        EXPECT_EQ(drive->state(), simdrive::State::OperationEnabled);
        write(0x6040, 0, 0x07, 2);
    }
}

// After a gap that widened the drive's margin, a steady stream at 100000 counts/s: within 2 s the demand's
// lag behind the newest set-point is back near what it was before the gap (the base margin of 10 ms and
// one period), not the widened margin for ever.
TEST_F(SteppedStreamTest, AWidenedMarginShrinksBackWhileTheStreamRunsSteadily) {
    constexpr double kSpeed = 100000.0;  // counts/s
    const int32_t start = enableCspAt1ms();
    auto planned = [&](int i) { return start + int32_t(kSpeed * i * 1e-3); };
    constexpr int kGapAt = 500, kGapMs = 60, kEnd = kGapAt + kGapMs + 2000;
    auto lag = [&](int ms) {
        int64_t demand = 0;
        EXPECT_TRUE(drive->readValue(0x6062, 0, demand));
        return double(planned(ms) - demand) / kSpeed * 1e3;  // ms
    };
    double before = 0, widened = 0;
    for (int ms = 0; ms <= kEnd; ++ms) {
        // Silent for the gap, then all the set-points it missed at once.
        if (ms < kGapAt || ms >= kGapAt + kGapMs)
            for (int i = ms == kGapAt + kGapMs ? kGapAt : ms; i <= ms; ++i) sendSetpoint(planned(i));
        drive->step();
        if (ms == kGapAt - 1) before = lag(ms);
        if (ms > kGapAt + kGapMs) widened = std::max(widened, lag(ms));
    }
    const double after = lag(kEnd);
    EXPECT_GT(widened, before + 10) << "ms: the gap widened the margin";
    EXPECT_LT(after, before + 5) << "ms: the lag before the gap was " << before;
    write(0x6040, 0, 0x07, 2);
}

// The master's packing of MIT set-points: (x - min) * K / (max - min), truncated.
uint32_t pack(float x, float min, float max, int bits) {
    return uint32_t(int32_t((x - min) * float((1u << bits) - 1) / (max - min)));
}

TEST_F(ModeTest, MitCanopenVariantHoldsTheCommandedPositionAndAnswers) {
    write(0x6060, 0, 11, 1);
    // Answer words on TPDO 1, event-driven.
    write(0x1800, 1, 0x80000180u + kNode, 4);
    write(0x1A00, 0, 0, 1);
    write(0x1800, 2, 255, 1);
    write(0x1A00, 1, 0x21320020, 4);
    write(0x1A00, 2, 0x21330020, 4);
    write(0x1A00, 0, 2, 1);
    write(0x1800, 1, 0x180u + kNode, 4);
    mapRpdo1({0x21300020, 0x21310020}, 255);
    enable(0x1F);

    const float target = 0.5f;
    const uint32_t p = pack(target, -12.5f, 12.5f, 16), v = pack(0, -65, 65, 12), kp = pack(40, 0, 500, 12),
                   kd = pack(1, 0, 5, 12), t = pack(0, -18, 18, 12);
    const std::vector<uint8_t> cmd = {uint8_t(p >> 8),
                                      uint8_t(p),
                                      uint8_t(v >> 4),
                                      uint8_t(((v & 0xF) << 4) | (kp >> 8)),
                                      uint8_t(kp),
                                      uint8_t(kd >> 4),
                                      uint8_t(((kd & 0xF) << 4) | (t >> 8)),
                                      uint8_t(t)};
    const int32_t expected = int32_t(std::lround(target * kCountsPerRad));
    bool reached = false;
    for (int i = 0; i < 3000 && !reached; ++i) {
        probe.clear();
        rpdo(cmd);
        canbus::Frame answer;
        ASSERT_TRUE(probe.waitForId(0x180u + kNode, &answer)) << "every command is answered";
        ASSERT_EQ(answer.dlc, 8);
        EXPECT_EQ(answer.data[0], kNode);
        const float pos = float(answer.data[1] << 8 | answer.data[2]) * 25.0f / 65535.0f - 12.5f;
        reached = std::fabs(pos - target) < 0.002f && std::abs(drive->actualPosition() - expected) < 60;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(reached) << drive->actualPosition() << " vs " << expected;
}

TEST_F(ModeTest, MitExtendedVariantHoldsTheCommandedPositionAndAnswers) {
    write(0x6060, 0, 11, 1);
    probe.sendSettled(frame(0x000, {0x01, kNode}));
    enable(0x1F);
    const float target = -0.3f;
    const uint32_t p = pack(target, -12.5f, 12.5f, 16), v = pack(0, -65, 65, 16), kp = pack(40, 0, 500, 16),
                   kd = pack(1, 0, 5, 16), t = pack(0, -18, 18, 16);
    canbus::Frame cmd;
    cmd.extended = true;
    cmd.id = (1u << 24) | (t << 8) | kNode;
    cmd.dlc = 8;
    const uint8_t d[8] = {uint8_t(p >> 8),  uint8_t(p),  uint8_t(v >> 8),  uint8_t(v),
                          uint8_t(kp >> 8), uint8_t(kp), uint8_t(kd >> 8), uint8_t(kd)};
    std::memcpy(cmd.data, d, 8);
    const int32_t expected = int32_t(std::lround(target * kCountsPerRad));
    bool reached = false;
    for (int i = 0; i < 3000 && !reached; ++i) {
        probe.clear();
        probe.send(cmd);
        canbus::Frame answer;
        ASSERT_TRUE(probe.waitFor([](const canbus::Frame& f) { return f.extended; }, &answer));
        EXPECT_EQ(answer.id & 0xFF, 1u);
        EXPECT_EQ((answer.id >> 8) & 0xFF, kNode);
        const float pos = float(answer.data[0] << 8 | answer.data[1]) * 25.0f / 65535.0f - 12.5f;
        reached = std::fabs(pos - target) < 0.002f && std::abs(drive->actualPosition() - expected) < 60;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(reached) << drive->actualPosition() << " vs " << expected;
}

}  // namespace
