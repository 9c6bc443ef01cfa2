#include "workingmode/src/mit/mitranges.h"

#include <QCoreApplication>
#include <mutex>

#include "manager/applog.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/mit/mitcommand.h"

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

bool MitRanges::setObjectValue(uint16_t objectIndex, float value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (objectIndex) {
        case 0x2140:
            m_values.pMin = value;
            return true;
        case 0x2141:
            m_values.pMax = value;
            return true;
        case 0x2142:
            m_values.vMin = value;
            return true;
        case 0x2143:
            m_values.vMax = value;
            return true;
        case 0x2144:
            m_values.kpMin = value;
            return true;
        case 0x2145:
            m_values.kpMax = value;
            return true;
        case 0x2146:
            m_values.kdMin = value;
            return true;
        case 0x2147:
            m_values.kdMax = value;
            return true;
        case 0x2148:
            m_values.tMin = value;
            return true;
        case 0x2149:
            m_values.tMax = value;
            return true;
        default:
            return false;
    }
}

void MitRanges::fillCommand(MitCommand& command) const {
    const MitRangeValues v = values();
    command.pMin = v.pMin;
    command.pMax = v.pMax;
    command.vMin = v.vMin;
    command.vMax = v.vMax;
    command.tMin = v.tMin;
    command.tMax = v.tMax;
    command.kpMin = v.kpMin;
    command.kpMax = v.kpMax;
    command.kdMin = v.kdMin;
    command.kdMax = v.kdMax;
}

bool MitRanges::readFromNode(uint8_t deviceIndex, uint8_t nodeId, QString& error) {
    struct Item {
        uint16_t index;
        const char* function;
        const char* text;
    };
    static const Item items[] = {
        {0x2140, "veltrona_getMitPMin",
         QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取P_MIN失败")},
        {0x2141, "veltrona_getMitPMax",
         QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取P_MAX失败")},
        {0x2142, "veltrona_getMitVMin",
         QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取V_MIN失败")},
        {0x2143, "veltrona_getMitVMax",
         QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取V_MAX失败")},
        {0x2144, "veltrona_getMitKPMin",
         QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取KP_MIN失败")},
        {0x2145, "veltrona_getMitKPMax",
         QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取KP_MAX失败")},
        {0x2146, "veltrona_getMitKDMin",
         QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取KD_MIN失败")},
        {0x2147, "veltrona_getMitKDMax",
         QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取KD_MAX失败")},
        {0x2148, "veltrona_getMitTMin",
         QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取T_MIN失败")},
        {0x2149, "veltrona_getMitTMax",
         QT_TRANSLATE_NOOP("MitRanges", "力位混合模式初始化失败，获取T_MAX失败")},
    };
    for (const Item& item : items) {
        float value = 0;
        if (veltrona_readDirectory(deviceIndex, nodeId, item.index, 0, VELTRONA_REAL32, &value, 100, 4) !=
            0) {
            APP_LOG(4) << "failed to " << item.function;
            error = QCoreApplication::translate("MitRanges", item.text);
            return false;
        }
        setObjectValue(item.index, value);
    }
    return true;
}
