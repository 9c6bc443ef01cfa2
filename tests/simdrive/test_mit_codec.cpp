// Scaling of the MIT fields on the drive side.
#include <gtest/gtest.h>

#include "MitCodec.h"

using namespace simdrive;

TEST(MitCodec, ScalesLikeTheMasterAndClampsOutOfRangeValues) {
    const MitRange p{-12.5f, 12.5f};
    EXPECT_EQ(mitPack(0.0f, p, 16), 32767u);
    EXPECT_EQ(mitPack(12.5f, p, 16), 65535u);
    EXPECT_EQ(mitPack(-12.5f, p, 16), 0u);
    EXPECT_FLOAT_EQ(mitUnpack(0, p, 16), -12.5f);
    EXPECT_FLOAT_EQ(mitUnpack(65535, p, 16), 12.5f);
    EXPECT_NEAR(mitUnpack(32768, p, 16), 0.00019f, 0.00001f);
    const MitRange v{-65.0f, 65.0f};
    EXPECT_EQ(mitPack(0.0f, v, 12), 2047u);
    EXPECT_EQ(mitPack(65.0f, v, 12), 4095u);
    EXPECT_FLOAT_EQ(mitUnpack(4095, v, 12), 65.0f);
    // The drive never lets a value spill into the neighbouring field, and an empty range gives 0.
    EXPECT_EQ(mitPack(100.0f, v, 12), 4095u);
    EXPECT_EQ(mitPack(-100.0f, v, 12), 0u);
    EXPECT_EQ(mitPack(1.0f, MitRange{1.0f, 1.0f}, 12), 0u);
}

TEST(MitCodec, CanopenCommandAndAnswerLayout) {
    MitRanges r{{-12.5f, 12.5f}, {-65.0f, 65.0f}, {0.0f, 500.0f}, {0.0f, 5.0f}, {-18.0f, 18.0f}};
    // p = 0xABCD, v = 0x123, kp = 0x456, kd = 0x789, t = 0xABC
    const uint8_t cmd[8] = {0xAB, 0xCD, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const MitSetpoint s = mitDecodeCanopen(cmd, r);
    EXPECT_FLOAT_EQ(s.pos, mitUnpack(0xABCD, r.p, 16));
    EXPECT_FLOAT_EQ(s.vel, mitUnpack(0x123, r.v, 12));
    EXPECT_FLOAT_EQ(s.kp, mitUnpack(0x456, r.kp, 12));
    EXPECT_FLOAT_EQ(s.kd, mitUnpack(0x789, r.kd, 12));
    EXPECT_FLOAT_EQ(s.tor, mitUnpack(0xABC, r.t, 12));

    uint8_t a[8];
    mitEncodeCanopenAnswer(5, 12.5f, 65.0f, -18.0f, 40, 1, r, a);
    EXPECT_EQ(a[0], 5);
    EXPECT_EQ(a[1], 0xFF);
    EXPECT_EQ(a[2], 0xFF);
    EXPECT_EQ(a[3], 0xFF);  // velocity bits 11-4
    EXPECT_EQ(a[4], 0xF0);  // velocity bits 3-0, torque bits 11-8
    EXPECT_EQ(a[5], 0x00);
    EXPECT_EQ(a[6], 40);
    EXPECT_EQ(a[7], 1);
}
