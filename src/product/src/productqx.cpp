#include "product/src/productqx.h"

#include <cmath>

#include "manager/applog.h"
#include "veltrona/veltrona.h"

void ProductQX::temperatureObject(int& index, int& subIndex, int& dataType) const {
    index = 0x2016;
    subIndex = 1;
    dataType = VELTRONA_INTEGER8;
}

bool ProductQX::readPosition(int deviceIndex, int nodeId, float& position) {
    const uint8_t d = static_cast<uint8_t>(deviceIndex), n = static_cast<uint8_t>(nodeId);
    int32_t count = 0;
    if (veltrona_getActualPos(d, n, &count, 100) != 0) {
        APP_LOG(4) << "failed to veltrona_getActualPos";
        return false;
    }
    uint32_t shaft = 0;
    if (veltrona_getGearRatioShaftRevolutions(d, n, &shaft, 100) != 0) {
        APP_LOG(4) << "failed to veltrona_getGearRatioShaftRevolutions";
        return false;
    }
    const float turns = static_cast<float>(count) / static_cast<float>(shaft);
    position = static_cast<float>(turns * 360.0 * M_PI / 180.0);
    return true;
}

bool ProductQX::saveParameters(int deviceIndex, int nodeId) {
    return veltrona_setStoreParameters(static_cast<uint8_t>(deviceIndex), static_cast<uint8_t>(nodeId),
                                       VELTRONA_SIGNATURE_SAVE, 100) == 0;
}

int32_t ProductQX::originOffset(int32_t p, uint32_t r, bool& wrapped) {
    wrapped = false;
    const int64_t range = r;
    const int64_t h = range / 2;
    int64_t pos = p;
    if (range > 0 && (pos > h || pos < -h)) {
        pos = pos % range;  // keeps the sign of p
        if (pos > h)
            pos -= range;
        else if (pos < -h)
            pos += range;
        wrapped = true;
    }
    return static_cast<int32_t>(-pos);
}

bool ProductQX::setOrigin(int deviceIndex, int nodeId, QString& note) {
    const uint8_t d = static_cast<uint8_t>(deviceIndex), n = static_cast<uint8_t>(nodeId);
    if (veltrona_setHomeOffset(d, n, 0, 100) != 0) return false;
    uint32_t productCode = 0;
    if (veltrona_getProductCode(d, n, &productCode, 100) != 0) return false;
    uint32_t r = 0;
    if (veltrona_getGearRatioShaftRevolutions(d, n, &r, 100) != 0) return false;
    int32_t p = 0;
    if (veltrona_getActualPos(d, n, &p, 100) != 0) return false;
    int32_t offset = 0;
    if (productCode == 0x240802) {
        offset = static_cast<int32_t>(-static_cast<int64_t>(p));
    } else {
        bool wrapped = false;
        offset = originOffset(p, r, wrapped);
        if (wrapped) note = tr("分辨率超过编码器范围，电机重新上电后变为零点");
    }
    if (veltrona_setHomeOffset(d, n, offset, 100) != 0) return false;
    return saveParameters(deviceIndex, nodeId);
}
