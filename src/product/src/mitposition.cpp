#include "product/src/mitposition.h"

#include "workingmode/src/mit/mitranges.h"

float mitPositionFromAnswerWord(uint32_t word) {
    const uint32_t raw = ((word >> 8) & 0xFF) << 8 | ((word >> 16) & 0xFF);
    const MitRangeValues r = mitRanges().values();
    return static_cast<float>(raw) * (r.pMax - r.pMin) / 65535.0f + r.pMin;
}
