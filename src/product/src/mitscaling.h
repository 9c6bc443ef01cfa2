#pragma once

#include <cstdint>

// Scaling of MIT values into unsigned bit fields and back (single-precision arithmetic).
namespace MitScaling {

constexpr uint32_t K16 = 65535;  // 16-bit field
constexpr uint32_t K12 = 4095;   // 12-bit field

// A usable range: both bounds finite and min < max.
bool validRange(float min, float max);
// raw = (x - min) * K / (max - min), the product formed first, truncated toward zero. x is first clamped
// into [min, max], so the field never exceeds K. False (field untouched) for an unusable range or a
// non-finite x.
bool pack(float x, float min, float max, uint32_t k, uint32_t& field);
// x = raw * (max - min) / K + min.
float unpack(uint32_t field, float min, float max, uint32_t k);

}  // namespace MitScaling
