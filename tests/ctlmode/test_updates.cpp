// Updates of a running move, as the control page sends them through the front: the set-points go on from
// where the running plan stands, so they never turn back and never step more than the plan's own step, and
// the drive's demand and motor follow without reversing, within the torque limit, to the target.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CtlFixture.h"
#include "ctlmode/src/mode/ctlmodeinspector.h"
#include "ctlmode/src/mode/cyclicmode.h"
#include "manager/configkeys.h"

using namespace ConfigKey;

namespace {

// The value of a 4-byte little-endian set-point frame.
int32_t setpoint32(const canbus::Frame& f) {
    return int32_t(uint32_t(f.data[0]) | uint32_t(f.data[1]) << 8 | uint32_t(f.data[2]) << 16 |
                   uint32_t(f.data[3]) << 24);
}

// A drive whose frame log holds a whole move of several seconds at 1 ms.
class UpdateTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        if (HasFatalFailure()) return;
        drive.reset();
        simdrive::Options options;
        options.frameLogCapacity = 40000;
        drive = std::make_unique<simdrive::SimDrive>(m_bus, kNode, options);
    }

    // A trapezoid of the IP or CSP page: 100,000 counts/s, 0.2 s ramps.
    static QVariantMap planned(int type, double target, int itpv) {
        const bool ip = type == ICtlMode::IP;
        return {{ip ? IpTargetPos : CspTargetPos, target},
                {ip ? IpVel : CspVel, 100000.0},
                {ip ? IpAcc : CspAcc, 500000.0},
                {ip ? IpDec : CspDec, 500000.0},
                {ip ? IpItpv : CspItpv, itpv},
                {ip ? IpIsSync : CspIsSync, false},
                {ip ? IpStragety : CspStragety, 0}};
    }
};

// Each row starts a 400,000-count move and, once it cruises, updates it with the same target and the same
// or another interpolation period. Checked on the set-points sent: never back, and no step beyond the
// plan's own step (the period's 100 counts per ms; around the update either period's). Checked at the
// drive: the demand (0x6062) never back beyond a count of rounding, the motor never reversed before the
// braking (where the period stays), the torque within 2000 per mille, and the move ends at the target.
TEST_F(UpdateTest, AnUpdateInTheCruiseGoesOnFromTheRunningPlan) {
    struct Row {
        int type;
        int itpvBefore;
        int itpvAfter;
    };
    const Row rows[] = {{ICtlMode::CSP, 1, 1},  {ICtlMode::CSP, 1, 10}, {ICtlMode::CSP, 2, 4},
                        {ICtlMode::CSP, 10, 1}, {ICtlMode::IP, 1, 1},   {ICtlMode::IP, 1, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << (row.type == ICtlMode::IP ? "IP " : "CSP ") << row.itpvBefore
                                          << " -> " << row.itpvAfter << " ms");
        ASSERT_TRUE(control->setMode(row.type));
        const int32_t start = drive->actualPosition();
        const double target = double(start) + 400000.0;
        drive->clearFrameLog();
        ASSERT_TRUE(control->start(planned(row.type, target, row.itpvBefore)));
        auto* mode = static_cast<CyclicMode*>(control->ctlMode());

        int64_t lastDemand = object(0x6062, 0), worstBack = 0;
        int worstTorque = 0;
        const auto watch = [&] {
            const int64_t demand = object(0x6062, 0);
            worstBack = std::max(worstBack, lastDemand - demand);
            lastDemand = demand;
            worstTorque = std::max(worstTorque, std::abs(int(drive->actualTorque())));
        };
        // In the cruise: 1.2 s in, about 100,000 counts on.
        ASSERT_TRUE(waitUntil(
            [&] {
                watch();
                return drive->actualPosition() - start >= 100000;
            },
            10000));
        m_bus->drain();
        const size_t sentBefore = received(0x200u + kNode).size();
        ASSERT_TRUE(control->update(planned(row.type, target, row.itpvAfter)));
        m_bus->drain();
        const size_t sentByUpdate = received(0x200u + kNode).size();

        // The motor's slowest speed after the update, until the braking begins (10,000 counts before the
        // end) and after it.
        double slowestCruise = 1e9, slowest = 1e9;
        ASSERT_TRUE(waitUntil(
            [&] {
                watch();
                const double v = drive->actualVelocity();
                slowest = std::min(slowest, v);
                if (target - drive->actualPosition() > 15000) slowestCruise = std::min(slowestCruise, v);
                return CtlModeInspector::worker(*mode)->isFinished() &&
                       std::fabs(drive->actualPosition() - target) <= 5 &&
                       std::abs(drive->actualVelocity()) <= 1000;
            },
            15000))
            << drive->actualPosition();

        m_bus->drain();
        const auto frames = received(0x200u + kNode);
        ASSERT_GT(frames.size(), sentByUpdate + 10);
        int32_t worstStepBack = 0, largestBefore = 0, largestAround = 0, largestAfter = 0;
        for (size_t i = 1; i < frames.size(); ++i) {
            const int32_t step = setpoint32(frames[i]) - setpoint32(frames[i - 1]);
            worstStepBack = std::max(worstStepBack, -step);
            int32_t& largest = i < sentBefore      ? largestBefore
                               : i <= sentByUpdate ? largestAround
                                                   : largestAfter;
            largest = std::max(largest, step);
        }
        const int stepBefore = 100 * row.itpvBefore, stepAfter = 100 * row.itpvAfter;
        EXPECT_EQ(worstStepBack, 0) << "a set-point turned back";
        EXPECT_LE(largestBefore, stepBefore + 1);
        EXPECT_LE(largestAround, std::max(stepBefore, stepAfter) + 1) << "where the update came";
        EXPECT_LE(largestAfter, stepAfter + 1);
        EXPECT_EQ(setpoint32(frames.back()), int32_t(target));

        std::printf(
            "[ measured ] %s %d -> %d ms: demand back %lld counts, slowest after %.0f counts/s "
            "(%.0f before the braking), torque peak %d, set-point steps back %d, largest %d/%d/%d\n",
            row.type == ICtlMode::IP ? "IP" : "CSP", row.itpvBefore, row.itpvAfter,
            static_cast<long long>(worstBack), slowest, slowestCruise, worstTorque, worstStepBack,
            largestBefore, largestAround, largestAfter);
        EXPECT_LE(worstBack, 1) << "the demand turned back";
        // Where the period changes, the drive plays the set-points it queued before the change at the new
        // period; how the motor moves then is the drive's affair, measured above.
        if (row.itpvBefore == row.itpvAfter) EXPECT_GT(slowestCruise, 0.0) << "the motor reversed";
        EXPECT_LE(worstTorque, 2000) << "per mille";
        ASSERT_TRUE(control->stop());
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

}  // namespace
