#include "motor/src/calibrationspread.h"

#include <algorithm>

namespace CalibrationSpread {

int32_t sectorValue(int32_t angle, unsigned polePairs) {
    const uint32_t sector = 65536u / std::max(polePairs, 1u);
    return int32_t(uint32_t(angle) % sector);
}

Verdict judge(const QVector<int32_t>& angles, unsigned polePairs, unsigned threshold) {
    Verdict verdict;
    if (angles.isEmpty()) return verdict;
    int32_t minimum = sectorValue(angles.first(), polePairs);
    int32_t maximum = minimum;
    for (int32_t angle : angles) {
        const int32_t v = sectorValue(angle, polePairs);
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
    }
    verdict.spread = unsigned(maximum - minimum);
    verdict.passed = verdict.spread <= threshold;
    return verdict;
}

}  // namespace CalibrationSpread
