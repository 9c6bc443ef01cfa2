#include "product/src/productvz.h"

#include "product/src/mitposition.h"
#include "veltrona/veltrona.h"

void ProductVZ::temperatureObject(int& index, int& subIndex, int& dataType) const {
    boardTemperatureObject(index, subIndex, dataType);
}

bool ProductVZ::readPosition(int deviceIndex, int nodeId, float& position) {
    return readMitPosition(deviceIndex, nodeId, "veltrona_readDirectory", position);
}

bool ProductVZ::saveParameters(int deviceIndex, int nodeId) {
    // The VZ firmware expects the store signature byte-reversed: "evas" on the wire.
    const uint32_t s = VELTRONA_SIGNATURE_SAVE;
    const uint32_t reversed = (s >> 24) | ((s >> 8) & 0xFF00u) | ((s << 8) & 0xFF0000u) | (s << 24);
    return veltrona_writeDirectory(static_cast<uint8_t>(deviceIndex), static_cast<uint8_t>(nodeId), 0x1010, 1,
                                   VELTRONA_UNSIGNED32, &reversed, 100) == 0;
}

bool ProductVZ::setOrigin(int deviceIndex, int nodeId, QString&) {
    const int32_t one = 1;
    return veltrona_writeDirectory(static_cast<uint8_t>(deviceIndex), static_cast<uint8_t>(nodeId), 0x2262, 0,
                                   VELTRONA_INTEGER32, &one, 100) == 0;
}
