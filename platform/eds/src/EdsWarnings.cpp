#include "EdsWarnings.h"

namespace tk_eds {

void EdsWarnings::summarise() {
    for (size_t level = 0; level < kLevels; ++level) {
        if (m_count[level] > kShownPerLevel)
            LOG_Helper("eds", int(level), __FILE__, __LINE__).getSS()
                << m_count[level] - kShownPerLevel
                << " further remarks of this level not logged for this file";
        m_count[level] = 0;
    }
}

size_t EdsWarnings::count(int level) const {
    return level >= 0 && level < int(kLevels) ? m_count[size_t(level)] : 0;
}

}  // namespace tk_eds
