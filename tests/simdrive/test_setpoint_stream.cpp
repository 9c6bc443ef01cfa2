// The drive's playback of a set-point stream, stepped as the control loop steps it (a quarter millisecond).
// The drive-level stream tests see it only once a millisecond; how fast its rate changes shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "SetpointStream.h"

using namespace simdrive;

namespace {

// A stream at a steady speed (each set-point a step of kSpeed times its period, whatever the period): the
// demand's velocity over kSpeed is the playback's rate. Random schedules: set-points on time, late by up to
// 30 ms, in bursts of up to 40 ms missed, with periods of 1, 2, 4 and 10 ms changed on the way. The rate
// changes by at most its whole in 20 ms, its 3 % of the lead's keeping included, never exceeds 1.03, and the
// demand ends on the last set-point.
TEST(SetpointStream, TheRateChangesNoFasterThanItsRampWhateverTheTiming) {
    constexpr double kSpeed = 100000.0, kDt = 0.00025;
    const uint32_t seed0 = uint32_t(::testing::UnitTest::GetInstance()->random_seed());
    for (uint32_t i = 0; i < 50; ++i) {
        const uint32_t seed = seed0 * 7919u + i;
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const int periods[] = {1, 2, 4, 10};
        SetpointStream stream;
        stream.holdAt(0.0);
        int periodMs = periods[uniform(0, 3)], nextMs = 0, heldUntilMs = 0;
        double planned = 0.0, rate = 0.0, largestChange = 0.0, highest = 0.0;
        for (int ms = 0; ms < 3000; ++ms) {
            if (ms < 2500 && ms >= nextMs && ms >= heldUntilMs) {
                // Every set-point due by now, then perhaps a hold-up before the next.
                for (; nextMs <= ms; nextMs += periodMs) {
                    planned += kSpeed * periodMs * 1e-3;
                    stream.push(planned, periodMs * 1e-3);
                }
                const int roll = uniform(0, 99);
                if (roll < 10) heldUntilMs = ms + uniform(1, 30);
                if (roll >= 10 && roll < 13) heldUntilMs = ms + uniform(1, 40);
                if (roll >= 13 && roll < 16) periodMs = periods[uniform(0, 3)];
            }
            for (int k = 0; k < 4; ++k) {
                stream.step(kDt);
                const double r = stream.velocity() / kSpeed;
                largestChange = std::max(largestChange, std::fabs(r - rate));
                highest = std::max(highest, r);
                rate = r;
            }
        }
        // (The braking curve's slope is the ramp; stepped, it may come out a few parts in 10^7 steeper.)
        EXPECT_LE(largestChange, kDt / 0.020 * 1.0001) << "of the rate in a quarter millisecond";
        EXPECT_LE(highest, 1.03 + 1e-9);
        EXPECT_DOUBLE_EQ(stream.position(), planned);
        EXPECT_EQ(stream.velocity(), 0.0);
    }
}

}  // namespace
