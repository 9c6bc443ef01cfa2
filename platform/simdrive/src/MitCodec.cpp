/*
 * Converts MIT set-points and answers between physical floats and packed unsigned fields by linear
 * scaling over each field's range. mitPack and mitUnpack do the scaling. The two decoders cut
 * fields out of a frame: the CANopen variant has a 16-bit position and four 12-bit fields sharing
 * nibbles, while the extended variant takes torque from the identifier and 16-bit big-endian
 * fields from the data. The encoders build the answer bytes in the matching layouts. The functions
 * keep no state.
 */
#include "MitCodec.h"

#include <cmath>

namespace simdrive {

// With range -12.5..12.5 and 16 bits, k is 65535 and x = 0 gives 32767.5, truncated to 32767. A
// NaN or infinite x, or an empty or inverted range, gives 0; other out-of-range values clamp to 0
// or k. The callers here pass bits of 12 or 16.
uint32_t mitPack(float x, const MitRange& r, int bits) {
    const float k = float((1u << bits) - 1);
    const float span = r.max - r.min;
    if (!(span > 0.0f) || !std::isfinite(x)) return 0;
    float raw = (x - r.min) * k / span;
    if (raw < 0.0f) raw = 0.0f;
    if (raw > k) raw = k;
    return uint32_t(raw);
}

// Inverse scaling with no clamping. Because mitPack truncates, a round trip is not exact: 32767 in
// the range above gives about -0.00019, not 0.
float mitUnpack(uint32_t raw, const MitRange& r, int bits) {
    const float k = float((1u << bits) - 1);
    return float(raw) * (r.max - r.min) / k + r.min;
}

MitSetpoint mitDecodeCanopen(const uint8_t d[8], const MitRanges& r) {
    MitSetpoint s;
    // Layout: bytes 0-1 hold position; byte 2 plus the high nibble of byte 3 hold velocity; the
    // low nibble of byte 3 plus byte 4 hold kp; byte 5 plus the high nibble of byte 6 hold kd; the
    // low nibble of byte 6 plus byte 7 hold torque.
    s.pos = mitUnpack(uint32_t(d[0] << 8 | d[1]), r.p, 16);
    s.vel = mitUnpack(uint32_t(d[2] << 4 | d[3] >> 4), r.v, 12);
    s.kp = mitUnpack(uint32_t((d[3] & 0x0F) << 8 | d[4]), r.kp, 12);
    s.kd = mitUnpack(uint32_t(d[5] << 4 | d[6] >> 4), r.kd, 12);
    s.tor = mitUnpack(uint32_t((d[6] & 0x0F) << 8 | d[7]), r.t, 12);
    return s;
}

MitSetpoint mitDecodeExtended(uint32_t id, const uint8_t d[8], const MitRanges& r) {
    MitSetpoint s;
    s.tor = mitUnpack((id >> 8) & 0xFFFF, r.t, 16);
    s.pos = mitUnpack(uint32_t(d[0] << 8 | d[1]), r.p, 16);
    s.vel = mitUnpack(uint32_t(d[2] << 8 | d[3]), r.v, 16);
    s.kp = mitUnpack(uint32_t(d[4] << 8 | d[5]), r.kp, 16);
    s.kd = mitUnpack(uint32_t(d[6] << 8 | d[7]), r.kd, 16);
    return s;
}

// Byte 4 holds the low nibble of velocity in its high half and the high nibble of torque in its
// low half. Temperature is clamped to 0..255.
void mitEncodeCanopenAnswer(uint8_t nodeId, float pos, float vel, float tor, int temperature, uint8_t state,
                            const MitRanges& r, uint8_t out[8]) {
    const uint32_t p = mitPack(pos, r.p, 16);
    const uint32_t v = mitPack(vel, r.v, 12);
    const uint32_t t = mitPack(tor, r.t, 12);
    out[0] = nodeId;
    out[1] = uint8_t(p >> 8);
    out[2] = uint8_t(p);
    out[3] = uint8_t(v >> 4);
    out[4] = uint8_t(((v & 0x0F) << 4) | ((t >> 8) & 0x0F));
    out[5] = uint8_t(t);
    out[6] = uint8_t(temperature < 0 ? 0 : temperature > 255 ? 255 : temperature);
    out[7] = state;
}

void mitEncodeExtendedAnswer(float pos, float vel, float tor, int temperature, const MitRanges& r,
                             uint8_t out[8]) {
    const uint32_t p = mitPack(pos, r.p, 16);
    const uint32_t v = mitPack(vel, r.v, 16);
    const uint32_t t = mitPack(tor, r.t, 16);
    // Temperature in tenths of a degree, clamped to 0..65535: 36 becomes 360, sent as 0x01 0x68.
    const int temp10 = temperature * 10;
    const uint32_t tc = uint32_t(temp10 < 0 ? 0 : temp10 > 0xFFFF ? 0xFFFF : temp10);
    out[0] = uint8_t(p >> 8);
    out[1] = uint8_t(p);
    out[2] = uint8_t(v >> 8);
    out[3] = uint8_t(v);
    out[4] = uint8_t(t >> 8);
    out[5] = uint8_t(t);
    out[6] = uint8_t(tc >> 8);
    out[7] = uint8_t(tc);
}

}  // namespace simdrive
