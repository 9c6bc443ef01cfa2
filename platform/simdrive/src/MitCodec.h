#pragma once
// Packing of the maker's MIT command and answer fields: a value x in the range (min, max) becomes the
// unsigned field (x - min) * K / (max - min), K = 2^bits - 1, clamped to 0..K on the drive side.

#include <cstdint>

namespace simdrive {

struct MitRange {
    float min = 0.0f;
    float max = 0.0f;
};

// The ten range objects 0x2140..0x2149 (order on the drive: P, V, KP, KD, T).
struct MitRanges {
    MitRange p, v, kp, kd, t;
};

struct MitSetpoint {
    float pos = 0.0f, vel = 0.0f, kp = 0.0f, kd = 0.0f, tor = 0.0f;
};

uint32_t mitPack(float x, const MitRange& r, int bits);
float mitUnpack(uint32_t raw, const MitRange& r, int bits);

// CANopen variant: the eight command bytes (RPDO 1 carrying 0x2130 and 0x2131).
MitSetpoint mitDecodeCanopen(const uint8_t d[8], const MitRanges& r);
// Extended variant: torque from identifier bits 8-23, the rest from the data (16-bit fields, high byte
// first).
MitSetpoint mitDecodeExtended(uint32_t id, const uint8_t d[8], const MitRanges& r);

// CANopen variant answer: byte 0 node id, bytes 1-2 position (16 bit), bytes 3-4 velocity (12 bit) and
// torque (12 bit), byte 6 temperature in degrees C, byte 7 the drive state (bit 0 enabled, bit 1 fault).
void mitEncodeCanopenAnswer(uint8_t nodeId, float pos, float vel, float tor, int temperature, uint8_t state,
                            const MitRanges& r, uint8_t out[8]);
// Extended variant answer data: position, velocity, torque (16 bit each, high byte first), temperature x 10.
void mitEncodeExtendedAnswer(float pos, float vel, float tor, int temperature, const MitRanges& r,
                             uint8_t out[8]);

}  // namespace simdrive
