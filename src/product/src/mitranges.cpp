#include "product/src/mitranges.h"

#include <QCoreApplication>
#include <mutex>

#include "manager/applog.h"
#include "veltrona/veltrona.h"

namespace {

// One range object of the node: the field it fills, the library function a failed read is logged
// under and the text the operator sees then.
struct RangeObject {
    uint16_t index;
    float MitRangeValues::*field;
    const char* function;
    const char* text;
};

const RangeObject kRangeObjects[] = {
    {0x2140, &MitRangeValues::pMin, "veltrona_getMitPMin",
     QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取P_MIN失败")},
    {0x2141, &MitRangeValues::pMax, "veltrona_getMitPMax",
     QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取P_MAX失败")},
    {0x2142, &MitRangeValues::vMin, "veltrona_getMitVMin",
     QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取V_MIN失败")},
    {0x2143, &MitRangeValues::vMax, "veltrona_getMitVMax",
     QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取V_MAX失败")},
    {0x2144, &MitRangeValues::kpMin, "veltrona_getMitKPMin",
     QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取KP_MIN失败")},
    {0x2145, &MitRangeValues::kpMax, "veltrona_getMitKPMax",
     QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取KP_MAX失败")},
    {0x2146, &MitRangeValues::kdMin, "veltrona_getMitKDMin",
     QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取KD_MIN失败")},
    {0x2147, &MitRangeValues::kdMax, "veltrona_getMitKDMax",
     QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取KD_MAX失败")},
    {0x2148, &MitRangeValues::tMin, "veltrona_getMitTMin",
     QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取T_MIN失败")},
    {0x2149, &MitRangeValues::tMax, "veltrona_getMitTMax",
     QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取T_MAX失败")},
};

}  // namespace

MitRanges& mitRanges() {
    static MitRanges table;
    return table;
}

MitRangeValues MitRanges::values() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
}

void MitRanges::setValues(const MitRangeValues& values) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values = values;
}

bool MitRanges::readFromNode(uint8_t deviceIndex, uint8_t nodeId, QString& error) {
    for (const RangeObject& object : kRangeObjects) {
        float value = 0;
        if (veltrona_readDirectory(deviceIndex, nodeId, object.index, 0, VELTRONA_REAL32, &value, 100, 4) !=
            0) {
            APP_LOG(4) << "failed to " << object.function;
            error = QCoreApplication::translate("MitRanges", object.text);
            return false;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.*object.field = value;
    }
    return true;
}
