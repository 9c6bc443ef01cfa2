// One end-to-end run per control mode: the master's frames go out on the bus, the simulated motor moves in
// real time and reaches the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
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
        int stallMs;         // once, at 800 ms, the master sends nothing for this long (less than the 10 ms
                             // the drive's lead has to spare), then catches up
    };
    // At 1 ms a synchronous RPDO needs the mode's own SYNC: with a SYNC only every 3 ms two of three
    // set-points are replaced before any SYNC takes them, and no drive can follow what it never got.
    const Case cases[] = {{10, 255, false, 0}, {10, 1, true, 0},    {10, 1, false, 0}, {1, 255, false, 0},
                          {1, 1, true, 0},     {10, 255, false, 8}, {1, 255, false, 8}};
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

// A stream that came to rest at a 10 ms period, then one at 1 ms from there: the demand starts from rest and
// moves on at the new stream's pace, never more than one of its steps (100 counts) a millisecond.
TEST_F(SteppedStreamTest, AStreamAtAnotherPeriodGoesOnFromRestWithoutAJump) {
    const int32_t start = enableCspAt1ms();
    write(0x60C2, 1, 10, 1);
    for (int i = 1; i <= 5; ++i) {
        sendSetpoint(start + 1000 * i);
        drive->step(10);
    }
    drive->step(200);
    int64_t demand = 0;
    ASSERT_TRUE(drive->readValue(0x6062, 0, demand));
    ASSERT_EQ(demand, start + 5000) << "at rest on the last set-point";
    write(0x60C2, 1, 1, 1);
    int64_t last = demand, first = 0, largest = 0;
    for (int i = 1; i <= 200; ++i) {
        sendSetpoint(start + 5000 + 100 * i);
        drive->step();
        ASSERT_TRUE(drive->readValue(0x6062, 0, demand));
        if (i == 1) first = demand - last;
        largest = std::max(largest, demand - last);
        last = demand;
    }
    EXPECT_LE(first, 10) << "counts: the playback starts from rest";
    EXPECT_LE(largest, 104) << "counts in a millisecond";
    EXPECT_GT(last, start + 5000 + 100 * 150) << "the demand follows the new stream";
    write(0x6040, 0, 0x07, 2);
}

// A master streaming a move in cyclic synchronous (or interpolated) position to the stepped drive, on the
// drive's own clock: set-points every period, its ticks stalled where a schedule says. After a stall it goes
// on as the program's planners do (each passed-over step as a set-point of its own, at most two per tick, and
// at most 20 ms of lag kept in whole periods, at least three, the rest dropped), or sends everything it
// missed at once, or keeps time while the drive's own thread stalls and then runs the missed periods at once.
// Where the schedule changes the period, the master writes the new one to the drive right after a tick and
// plans on at it. The start may lie just below or above the wrap of the 32-bit positions.
class StreamFollowingTest : public SteppedStreamTest {
protected:
    enum class Profile { Trapezoid, Sine };
    enum class Resume { Planner, Burst, DriveStall };
    struct Stall {
        int atMs, lengthMs;
    };
    struct PeriodChange {
        int atMs, periodMs;  // at the master's first tick from atMs on
    };
    struct Run {
        Profile profile = Profile::Trapezoid;
        int periodMs = 1;
        uint32_t quickStopDec = 6553600;
        Resume resume = Resume::Planner;
        std::vector<Stall> stalls;
        double sineEndS = 1.0;  // the sine's master stops sending here (at full speed at whole seconds)
        std::vector<PeriodChange> periodChanges = {};
        bool ip = false;        // interpolated position (0x60C1) instead of cyclic synchronous (0x607A)
        bool nearWrap = false;  // the start lies belowWrap counts below 2^31 (above -2^31 when negative)
        int32_t belowWrap = 0;
    };
    struct Seen {
        std::vector<int32_t> demand, actual;  // every millisecond, from the start position
        std::vector<int> torque;              // every millisecond, per mille
        int offPathMs = -1;     // when the demand first left the path through the set-points received
        int32_t mostBack = 0;   // counts, the most the demand went back along the path
        double pathStep = 0;    // counts, the largest step of the set-points in a millisecond of their period
        double demandStep = 0;  // counts, the largest step of the demand in a millisecond
        int32_t lastSent = 0;
        double peak = 0;                   // counts/s, the plan's highest speed
        double topSpeed = 0;               // counts/s, the motor's highest speed
        int worstTorque = 0;               // per mille
        std::vector<double> speedAtStall;  // the motor's speed where each master stall began
        std::vector<int> planMsAtStall;    // the plan time of the last set-point sent by then
        int32_t restError = 0;             // the motor's position at the end, less the last set-point
        int32_t restVelocity = 0;
        bool enabledThroughout = true;
    };

    static constexpr double kTrapDistance = 200000, kTrapSpeed = 400000, kTrapAcc = 4000000;
    static constexpr double kSineAmplitude = 65536, kPi = 3.14159265358979323846;
    static constexpr double kTrapBrakingS = 0.5;  // the trapezoid brakes from here to 0.6 s

    static double plan(Profile p, double t) {
        if (p == Profile::Sine) return kSineAmplitude * std::sin(2 * kPi * t);
        const double tAcc = kTrapSpeed / kTrapAcc, dAcc = 0.5 * kTrapAcc * tAcc * tAcc;
        const double tEnd = 2 * tAcc + (kTrapDistance - 2 * dAcc) / kTrapSpeed;
        if (t <= 0) return 0;
        if (t < tAcc) return 0.5 * kTrapAcc * t * t;
        if (t < tEnd - tAcc) return dAcc + kTrapSpeed * (t - tAcc);
        if (t < tEnd) return kTrapDistance - 0.5 * kTrapAcc * (tEnd - t) * (tEnd - t);
        return kTrapDistance;
    }
    // Positions in wrap-around arithmetic, as the drive reports them.
    static int32_t wrapped(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
    static int32_t relative(int64_t v, int32_t start) { return wrapped(v - start); }

    // A fresh drive, so that runs of the same schedule start from the same state.
    void freshDrive() {
        drive.reset();
        simdrive::Options o;
        o.realTime = false;
        drive = std::make_unique<simdrive::SimDrive>(bus, kNode, o);
        probe.settle();
        probe.clear();
    }

    Seen run(const Run& r) {
        freshDrive();
        write(0x6085, 0, r.quickStopDec, 4);
        probe.sendSettled(frame(0x000, {0x81, kNode}));
        write(0x6060, 0, r.ip ? 7 : 8, 1);
        write(0x60C2, 1, uint32_t(r.periodMs), 1);
        mapRpdo1({r.ip ? 0x60C10120u : 0x607A0020u}, 255);
        int64_t value = 0;
        if (r.nearWrap) {
            // The home offset puts the actual position where the run wants it.
            EXPECT_TRUE(drive->readValue(0x6063, 0, value));
            write(0x607C, 0, 0x80000000u - uint32_t(r.belowWrap) - uint32_t(value), 4);
        }
        enable(r.ip ? 0x1F : 0x0F);
        Seen seen;
        EXPECT_TRUE(drive->readValue(0x6062, 0, value));
        const int32_t start = int32_t(value);
        const int endMs = int((r.profile == Profile::Sine ? r.sineEndS : 0.7) * 1000);
        for (int ms = 0; ms <= endMs; ++ms) {
            const double v = (plan(r.profile, (ms + 1) * 1e-3) - plan(r.profile, ms * 1e-3)) * 1e3;
            seen.peak = std::max(seen.peak, std::fabs(v));
        }
        // The demand before the stream and every set-point received, from the start position.
        std::vector<int32_t> path{0};
        int period = r.periodMs, phase = 0;  // the master's period, and the time of its first tick at it
        size_t change = 0;
        int ticks = 0, next = 0, planMs = -period, dropped = 0, missed = 0, doneAt = -1;
        auto send = [&](int upTo) {
            for (; next <= upTo && planMs + period <= endMs; ++next) {
                planMs += period;
                const int32_t sp = int32_t(std::lround(plan(r.profile, planMs * 1e-3)));
                sendSetpoint(wrapped(int64_t(start) + sp));
                seen.pathStep = std::max(seen.pathStep, std::fabs(double(sp - path.back())) / period);
                path.push_back(sp);
                seen.lastSent = sp;
            }
        };
        auto stalledAt = [&](int ms) {
            for (const Stall& s : r.stalls)
                if (ms >= s.atMs && ms < s.atMs + s.lengthMs) return true;
            return false;
        };
        size_t onSegment = 1;  // the demand lies on the path from path[onSegment - 1] to path[onSegment],
        int32_t along = 0;     // here, and moves only on from there
        int32_t lastDemand = 0;
        for (int ms = 0; doneAt < 0 || ms < doneAt + 1500; ++ms) {
            const bool stalled = stalledAt(ms);
            if (stalled && !stalledAt(ms - 1)) {
                seen.speedAtStall.push_back(std::fabs(double(drive->actualVelocity())));
                seen.planMsAtStall.push_back(planMs);
            }
            const bool tick = (ms - phase) % period == 0;
            if (tick) ++ticks;
            if (tick && (!stalled || r.resume == Resume::DriveStall)) {
                int due = ticks - 1 - dropped;
                const int keptLag = (std::max(20, 3 * period) + period - 1) / period;
                if (r.resume == Resume::Planner) {
                    if (due - next > keptLag) {
                        dropped += due - next - keptLag;
                        due = next + keptLag;
                    }
                    due = std::min(due, next + 1);
                }
                send(due);
                if (planMs + period > endMs && doneAt < 0) doneAt = ms;
                if (change < r.periodChanges.size() && ms >= r.periodChanges[change].atMs && doneAt < 0) {
                    period = r.periodChanges[change++].periodMs;
                    write(0x60C2, 1, uint32_t(period), 1);
                    phase = ms;
                }
            }
            if (r.resume == Resume::DriveStall && stalled) {
                ++missed;
                continue;
            }
            drive->step(uint32_t(missed + 1));
            EXPECT_TRUE(drive->readValue(0x6062, 0, value));
            const int32_t demand = relative(value, start);
            seen.demandStep =
                std::max(seen.demandStep, std::fabs(double(demand - lastDemand)) / (missed + 1));
            missed = 0;
            lastDemand = demand;
            // The demand moves on along the path through the set-points received, never back.
            auto between = [&](int32_t a, int32_t b) {
                return demand >= std::min(a, b) - 1 && demand <= std::max(a, b) + 1;
            };
            if (path.size() == 1) {
                if (demand != 0 && seen.offPathMs < 0) seen.offPathMs = ms;
            } else {
                size_t i = onSegment;
                bool on = between(along, path[i]);
                while (!on && ++i < path.size()) on = between(path[i - 1], path[i]);
                if (on) {
                    onSegment = i;
                    along = demand;
                } else if (between(path[onSegment - 1], path[onSegment])) {
                    seen.mostBack = std::max(seen.mostBack, std::abs(demand - along));
                } else if (seen.offPathMs < 0) {
                    seen.offPathMs = ms;
                }
            }
            seen.demand.push_back(demand);
            seen.actual.push_back(relative(drive->actualPosition(), start));
            const double speed = std::fabs(double(drive->actualVelocity()));
            seen.topSpeed = std::max(seen.topSpeed, speed);
            seen.torque.push_back(drive->actualTorque());
            seen.worstTorque = std::max(seen.worstTorque, std::abs(seen.torque.back()));
            if (drive->state() != simdrive::State::OperationEnabled) seen.enabledThroughout = false;
        }
        seen.restError = relative(drive->actualPosition(), start) - seen.lastSent;
        seen.restVelocity = drive->actualVelocity();
        write(0x6040, 0, 0x07, 2);
        return seen;
    }

    // What holds for every stream, whatever its timing.
    static void expectFollowedWithinWhatWasSent(const Seen& s) {
        EXPECT_EQ(s.offPathMs, -1) << "ms: the demand left the path through the set-points received";
        EXPECT_EQ(s.mostBack, 0) << "counts: the demand went back along the path";
        // The playback runs at most 3 % fast to keep its lead.
        EXPECT_LE(s.demandStep, 1.05 * s.pathStep + 2) << "counts in a millisecond";
        ASSERT_FALSE(s.demand.empty());
        EXPECT_EQ(s.demand.back(), s.lastSent) << "the demand holds the last set-point";
        EXPECT_LE(std::abs(s.restError), 20) << "counts: the motor rests on the last set-point";
        EXPECT_LE(std::abs(s.restVelocity), 200);
        EXPECT_TRUE(s.enabledThroughout);
        // Whatever the stalls, no faster than a velocity step from rest to the plan's speed takes the motor
        // (1.3 x for a moment); at long periods the set-points' own steps in speed come close to 1.2 x.
        EXPECT_LE(s.topSpeed, 1.3 * s.peak) << "counts/s, the plan's peak " << s.peak;
    }
};

// Random schedules: up to five master stalls of 1 ms to 1 s at random times, each followed by the
// program's catch-up, a burst of everything missed, or the drive's own thread stalled; periods 1-10 ms
// (and 50 and 255), up to three times changed on the way; trapezoids and sines, in CSP or IP, half of them
// across the wrap of the 32-bit positions; and the same schedule with the quick-stop deceleration at 1,
// 100000 and its default, which must not change the motion at all.
TEST_F(StreamFollowingTest, AnyScheduleIsFollowedOnThePathAndEndsOnTheLastSetPoint) {
    const uint32_t seed0 = uint32_t(::testing::UnitTest::GetInstance()->random_seed());
    for (uint32_t i = 0; i < 100; ++i) {
        const uint32_t seed = seed0 * 7919u + i;
        std::mt19937 rng(seed);
        auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        Run r;
        r.profile = uniform(0, 1) ? Profile::Sine : Profile::Trapezoid;
        const int periods[] = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 50, 255};
        r.periodMs = periods[uniform(0, 12)];
        r.resume = Resume(uniform(0, 2));
        r.sineEndS = 0.8 + 0.05 * uniform(0, 8);
        const int stalls = uniform(0, 5);
        for (int k = 0; k < stalls; ++k) {
            // 1 ms to 1 s, spread evenly over the decades.
            const int length =
                int(std::lround(std::pow(10.0, std::uniform_real_distribution<double>(0, 3)(rng))));
            r.stalls.push_back({uniform(0, r.profile == Profile::Sine ? 900 : 600), length});
        }
        const int changes = uniform(0, 3);
        for (int k = 0; k < changes; ++k)
            r.periodChanges.push_back(
                {uniform(0, r.profile == Profile::Sine ? 900 : 600), periods[uniform(0, 12)]});
        std::sort(r.periodChanges.begin(), r.periodChanges.end(),
                  [](const PeriodChange& a, const PeriodChange& b) { return a.atMs < b.atMs; });
        r.ip = uniform(0, 3) == 0;
        r.nearWrap = uniform(0, 1) == 1;
        r.belowWrap = uniform(-70000, 210000);
        ::testing::Message m;
        m << "seed " << seed << ": " << (r.profile == Profile::Sine ? "sine" : "trapezoid") << ", "
          << (r.ip ? "IP" : "CSP") << ", " << r.periodMs << " ms, resume " << int(r.resume) << ", stalls";
        for (const Stall& s : r.stalls) m << " " << s.lengthMs << " ms at " << s.atMs;
        m << ", periods";
        for (const PeriodChange& c : r.periodChanges) m << " " << c.periodMs << " ms at " << c.atMs;
        if (r.nearWrap) m << ", start " << r.belowWrap << " below the wrap";
        SCOPED_TRACE(m);
        Seen first;
        for (uint32_t dec : {6553600u, 100000u, 1u}) {
            SCOPED_TRACE(::testing::Message() << "0x6085 = " << dec);
            r.quickStopDec = dec;
            const Seen seen = run(r);
            expectFollowedWithinWhatWasSent(seen);
            if (dec == 6553600u) {
                first = seen;
            } else {
                EXPECT_TRUE(seen.demand == first.demand) << "the quick-stop deceleration changed the stream";
                EXPECT_TRUE(seen.actual == first.actual) << "the quick-stop deceleration changed the motion";
            }
        }
    }
}

// The cases that once moved the motor where the master never sent it. A trapezoid of 200000 counts at
// 400000 counts/s (acceleration and deceleration 4000000, braking from 0.5 s) and a 1 Hz sine of 65536,
// each stall where the row says.
TEST_F(StreamFollowingTest, LateTicksThatOnceOverranTheTarget) {
    struct Case {
        const char* what;
        Run run;
        int stallPlanFromMs, stallPlanToMs;  // the plan time at the stall lies in this range
        double leastSpeedAtStall;            // share of the peak the motor runs at when the stall begins
    };
    const Case cases[] = {
        {"0x6085 100000, 100 ms late in the cruise",
         {Profile::Trapezoid, 2, 100000, Resume::Planner, {{300, 100}}},
         200,
         400,
         0.95},
        {"0x6085 100000, 60 ms late just before braking",
         {Profile::Trapezoid, 2, 100000, Resume::Planner, {{470, 60}}},
         450,
         500,
         0.95},
        {"0x6085 100000, sine, 20 ms late",
         {Profile::Sine, 1, 100000, Resume::Planner, {{490, 20}}},
         450,
         500,
         0.9},
        {"default 0x6085, 60 ms late in the last 50 ms before braking",
         {Profile::Trapezoid, 2, 6553600, Resume::Planner, {{460, 60}}},
         450,
         500,
         0.95},
        {"default 0x6085, 100 ms late in the last 50 ms before braking",
         {Profile::Trapezoid, 2, 6553600, Resume::Planner, {{490, 100}}},
         450,
         500,
         0.95},
        {"default sine at 1 ms, a stall of 0.55 s",
         {Profile::Sine, 1, 6553600, Resume::Planner, {{500, 550}}},
         450,
         500,
         0.9},
        {"default sine at 1 ms, a stall of 0.6 s",
         {Profile::Sine, 1, 6553600, Resume::Planner, {{500, 600}}},
         450,
         500,
         0.9},
        {"the master stops streaming at speed",
         {Profile::Sine, 1, 6553600, Resume::Planner, {}, 1.0},
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Seen seen = run(c.run);
        expectFollowedWithinWhatWasSent(seen);
        ASSERT_EQ(seen.speedAtStall.size(), c.run.stalls.size());
        for (size_t k = 0; k < c.run.stalls.size(); ++k) {
            EXPECT_GE(seen.speedAtStall[k], c.leastSpeedAtStall * seen.peak) << "the stall begins at speed";
            EXPECT_GE(seen.planMsAtStall[k], c.stallPlanFromMs);
            EXPECT_LT(seen.planMsAtStall[k], c.stallPlanToMs);
        }
        if (c.run.profile == Profile::Trapezoid) {
            EXPECT_EQ(*std::max_element(seen.demand.begin(), seen.demand.end()), int32_t(kTrapDistance))
                << "the demand never passes the target";
        }
        // The drive slows down and starts again along its braking curve, within 1.1 x the plan's speed and
        // clear of the torque limit (3000 per mille), as the sine's own start from rest.
        EXPECT_LE(seen.topSpeed, 1.1 * seen.peak) << "counts/s, the plan's peak " << seen.peak;
        EXPECT_LE(seen.worstTorque, 2200) << "per mille";
    }
}

// A trapezoid streamed at one period and, in its cruise at 300 ms, on at another: the master writes 0x60C2
// right after a tick and sends the next set-point one new period later. Each set-point is played over the
// period it was sent with, so the demand never goes back, never steps further in a millisecond than the
// stream's own step (and the 3 % of the lead's keeping), and ends on the last set-point. The motor does not
// turn back either, beyond settling on the target by a few counts; at 50 ms the stream itself stops dead
// from 100000 counts/s at its last set-point, and the motor overshoots it.
TEST_F(StreamFollowingTest, APeriodChangedOnTheWayKeepsTheDemandOnThePath) {
    struct Case {
        int fromMs, toMs;
        int32_t motorBack;  // counts, the most the motor may turn back
    };
    const Case cases[] = {{1, 10, 25}, {10, 1, 25},  {1, 2, 25},   {2, 1, 25},
                          {4, 10, 25}, {10, 20, 25}, {20, 10, 25}, {10, 50, 300}};
    for (const bool ip : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << (ip ? "IP " : "CSP ") << c.fromMs << " -> " << c.toMs << " ms");
            Run r;
            r.periodMs = c.fromMs;
            r.periodChanges = {{300, c.toMs}};
            r.ip = ip;
            const Seen seen = run(r);
            expectFollowedWithinWhatWasSent(seen);
            int32_t most = 0, back = 0;
            for (const int32_t d : seen.demand) {
                back = std::max(back, most - d);
                most = std::max(most, d);
            }
            EXPECT_EQ(back, 0) << "counts the demand went back";
            EXPECT_EQ(seen.lastSent, int32_t(kTrapDistance));
            int32_t motorMost = seen.actual.front(), motorBack = 0;
            for (const int32_t a : seen.actual) {
                motorBack = std::max(motorBack, motorMost - a);
                motorMost = std::max(motorMost, a);
            }
            EXPECT_LE(motorBack, c.motorBack) << "counts the motor turned back";
        }
    }
}

// Positions wrap around at 32 bits, as 0x6064 reports them: streams across the wrap, up and down, in CSP and
// IP, are followed as any other.
TEST_F(StreamFollowingTest, AStreamAcrossTheWrapOfThePositionsIsFollowed) {
    struct Case {
        const char* what;
        Profile profile;
        bool ip;
        int32_t belowWrap;
    };
    const Case cases[] = {
        {"CSP trapezoid up across 2^31", Profile::Trapezoid, false, 100000},
        {"IP trapezoid up across 2^31", Profile::Trapezoid, true, 1},
        {"CSP sine down across -2^31", Profile::Sine, false, -30000},
        {"IP sine up and down across 2^31", Profile::Sine, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run r;
        r.profile = c.profile;
        r.ip = c.ip;
        r.nearWrap = true;
        r.belowWrap = c.belowWrap;
        const Seen seen = run(r);
        expectFollowedWithinWhatWasSent(seen);
    }
}

// The sine of the cyclic modes' defaults (1 Hz, 65536 counts) streamed at periods of 1 to 10 ms. A stream's
// speed is a staircase, a step at every set-point; those steps must not show as torque spikes. From 0.5 s on
// (after the start from rest at full speed) the torque stays within 600 per mille and the motor well within
// the following-error window (0x6065) of the demand.
TEST_F(StreamFollowingTest, ASineStreamedAtAnyPeriodRunsWithoutTorqueSpikes) {
    const int64_t window = probe.readI32(kNode, 0x6065);
    for (int period = 1; period <= 10; ++period) {
        SCOPED_TRACE(::testing::Message() << period << " ms");
        Run r;
        r.profile = Profile::Sine;
        r.periodMs = period;
        r.sineEndS = 2.0;
        const Seen seen = run(r);
        expectFollowedWithinWhatWasSent(seen);
        int torque = 0;
        int64_t following = 0;
        for (size_t ms = 500; ms < 2000; ++ms) {
            torque = std::max(torque, std::abs(seen.torque[ms]));
            following = std::max(following, std::abs(int64_t(seen.demand[ms]) - seen.actual[ms]));
        }
        EXPECT_LE(torque, 600) << "per mille";
        EXPECT_LE(following, window / 100) << "counts";
    }
}

// A drive whose position ran past 2^31 in PV, then held in CSP at the 0x6064 it reports, as a master starting
// the mode does: it stays where it is.
TEST_F(SteppedStreamTest, CyclicPositionHoldsAPositionThatRanPastTheWrap) {
    probe.sendSettled(frame(0x000, {0x01, kNode}));
    int64_t raw = 0;
    ASSERT_TRUE(drive->readValue(0x6063, 0, raw));
    write(0x607C, 0, 0x80000000u - 20000u - uint32_t(raw), 4);  // 20000 counts below 2^31
    write(0x6060, 0, 3, 1);
    write(0x6083, 0, 10000000, 4);
    write(0x6084, 0, 10000000, 4);
    enable();
    write(0x60FF, 0, 200000, 4);
    drive->step(300);
    write(0x60FF, 0, 0, 4);
    drive->step(200);
    const int32_t held = drive->actualPosition();
    ASSERT_LT(held, -2147483648LL + 100000) << "the position wrapped";
    write(0x6040, 0, 0x07, 2);
    write(0x6060, 0, 8, 1);
    write(0x60C2, 1, 1, 1);
    mapRpdo1({0x607A0020}, 255);
    write(0x607A, 0, uint32_t(held), 4);
    enable();
    int worst = 0;
    for (int ms = 0; ms < 200; ++ms) {
        sendSetpoint(held);
        drive->step();
        worst = std::max(worst, std::abs(drive->actualPosition() - held));
    }
    EXPECT_EQ(drive->state(), simdrive::State::OperationEnabled) << std::hex << probe.readI32(kNode, 0x603F);
    EXPECT_LE(worst, 5) << "counts off the position held";
    write(0x6040, 0, 0x07, 2);
}

// A stream sent ten times faster than its period for a second: 10 s of set-points. At most 2 s of them
// wait, the oldest dropped, never the newest: the demand moves on, never back, and ends on the last
// set-point sent within 2.5 s.
TEST_F(SteppedStreamTest, AStreamSentFasterThanItsPeriodDropsItsOldestSetPoints) {
    const int32_t start = enableCspAt1ms();
    write(0x60C2, 1, 10, 1);
    int64_t demand = 0;
    int64_t before = start, mostBack = 0;
    auto follow = [&] {
        drive->step();
        ASSERT_TRUE(drive->readValue(0x6062, 0, demand));
        mostBack = std::max(mostBack, before - demand);
        before = demand;
    };
    const int32_t last = start + 20 * 1000;
    for (int i = 1; i <= 1000; ++i) {
        sendSetpoint(start + 20 * i);
        follow();
    }
    for (int ms = 0; ms < 2500 && demand != last; ++ms) follow();
    EXPECT_EQ(demand, last) << "counts: the demand ends on the last set-point sent";
    EXPECT_EQ(mostBack, 0);
    EXPECT_EQ(drive->state(), simdrive::State::OperationEnabled);
    write(0x6040, 0, 0x07, 2);
}

// An interpolation period of 0 is refused: the stream goes on at the period it had.
TEST_F(SteppedStreamTest, AnInterpolationPeriodOfZeroIsRefused) {
    const int32_t start = enableCspAt1ms();
    EXPECT_EQ(probe.abortOfWrite(kNode, 0x60C2, 1, 0, 1), 0x06090032u) << "value too low";
    EXPECT_EQ(probe.readI32(kNode, 0x60C2, 1), 1);
    int64_t demand = 0, before = start, largest = 0;
    for (int i = 1; i <= 100; ++i) {
        sendSetpoint(start + 100 * i);
        drive->step();
        ASSERT_TRUE(drive->readValue(0x6062, 0, demand));
        largest = std::max(largest, std::abs(demand - before));
        before = demand;
    }
    drive->step(50);
    ASSERT_TRUE(drive->readValue(0x6062, 0, demand));
    EXPECT_EQ(demand, start + 10000);
    EXPECT_LE(largest, 104) << "counts in a millisecond";
    write(0x6040, 0, 0x07, 2);
}

// The velocity loop's integral stops growing at the torque limit. A motor stopped hard, at the torque limit,
// from full speed in PV (a deceleration no motor can follow) comes to rest without swinging back; one started
// hard reaches its speed without overshooting it.
TEST_F(SteppedStreamTest, AMotorDrivenAtTheTorqueLimitDoesNotSwingBackWhenReleased) {
    struct Case {
        const char* what;
        int32_t from, to;  // counts/s
    };
    const Case cases[] = {{"stopped from +600000", 600000, 0},
                          {"stopped from -600000", -600000, 0},
                          {"started to +600000", 0, 600000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        probe.sendSettled(frame(0x000, {0x01, kNode}));
        write(0x6060, 0, 3, 1);
        write(0x6083, 0, 1000000, 4);
        write(0x6084, 0, 1000000, 4);
        enable();
        write(0x60FF, 0, uint32_t(c.from), 4);
        drive->step(1000);
        ASSERT_NEAR(drive->actualVelocity(), c.from, 1000);
        write(0x6072, 0, 300, 2);
        write(0x6083, 0, 0xFFFFFFFFu, 4);
        write(0x6084, 0, 0xFFFFFFFFu, 4);
        write(0x60FF, 0, uint32_t(c.to), 4);
        int limited = 0;
        double beyond = 0;  // counts/s past the target speed, against the change
        const double dir = c.to > c.from ? 1.0 : -1.0;
        for (int ms = 0; ms < 300; ++ms) {
            drive->step();
            if (std::abs(drive->actualTorque()) >= 297) ++limited;
            beyond = std::max(beyond, dir * (double(drive->actualVelocity()) - c.to));
        }
        EXPECT_GE(limited, 5) << "ms at the torque limit";
        EXPECT_LE(beyond, 0.01 * std::abs(c.to - c.from)) << "counts/s past the target speed";
        write(0x6040, 0, 0x07, 2);
        write(0x6072, 0, 3000, 2);
    }
}

// After a gap that the master makes up with a burst, a steady stream at 100000 counts/s: within 2 s the
// demand's lag behind the newest set-point is back near what it was before the gap (the drive's lead of a
// period and 20 ms), not the gap's lag for ever.
TEST_F(SteppedStreamTest, TheLagComesBackAfterAGapWhileTheStreamRunsSteadily) {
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
    EXPECT_GT(widened, before + 10) << "ms: the gap left the demand behind";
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
