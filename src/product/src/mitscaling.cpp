#include "product/src/mitscaling.h"

#include <algorithm>
#include <cmath>

namespace MitScaling {

bool validRange(float min, float max) {
    return std::isfinite(min) && std::isfinite(max) && min < max;
}

bool pack(float x, float min, float max, uint32_t k, uint32_t& field) {
    if (!validRange(min, max) || !std::isfinite(x)) return false;
    const float clamped = std::min(std::max(x, min), max);
    const float product = (clamped - min) * static_cast<float>(k);
    const float scaled = product / (max - min);
    const int32_t raw = static_cast<int32_t>(scaled);
    field = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(raw, 0), k));
    return true;
}

float unpack(uint32_t field, float min, float max, uint32_t k) {
    return static_cast<float>(field) * (max - min) / static_cast<float>(k) + min;
}

}  // namespace MitScaling
