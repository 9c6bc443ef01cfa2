#include "product/src/productqxw.h"

#include <QElapsedTimer>
#include <QThread>

#include "product/src/mitposition.h"
#include "veltrona/veltrona.h"

void ProductQXW::temperatureObject(int& index, int& subIndex, int& dataType) const {
    boardTemperatureObject(index, subIndex, dataType);
}

bool ProductQXW::readPosition(int deviceIndex, int nodeId, float& position) {
    return readMitPosition(deviceIndex, nodeId, "veltrona_getCobdat", position);
}

bool ProductQXW::saveParameters(int deviceIndex, int nodeId) {
    const uint8_t one = 1;
    return veltrona_writeDirectory(static_cast<uint8_t>(deviceIndex), static_cast<uint8_t>(nodeId), 0x2130, 0,
                                   VELTRONA_UNSIGNED8, &one, 100) == 0;
}

bool ProductQXW::setOrigin(int deviceIndex, int nodeId, QString&) {
    const uint8_t d = static_cast<uint8_t>(deviceIndex), n = static_cast<uint8_t>(nodeId);
    if (veltrona_setControlword(d, n, 6, 100) != 0) return false;
    QThread::msleep(1000);
    int32_t pos = 0;
    if (veltrona_getActualPos(d, n, &pos, 100) != 0) return false;
    uint8_t method = 0;
    if (veltrona_readDirectory(d, n, 0x6098, 0, VELTRONA_UNSIGNED8, &method, 100) != 0) return false;
    if (method != 35) {
        const uint8_t wanted = 35;
        if (veltrona_writeDirectory(d, n, 0x6098, 0, VELTRONA_UNSIGNED8, &wanted, 100) != 0) return false;
    }
    if (veltrona_setOperateMode(d, n, VELTRONA_MODE_HOMING, 100) != 0) return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000) {
        int8_t mode = 0;
        if (veltrona_getOperateMode(d, n, &mode, 100) != 0) return false;
        if (mode == VELTRONA_MODE_HOMING) break;
    }
    if (veltrona_setControlword(d, n, 0x10, 100) != 0) return false;
    return saveParameters(deviceIndex, nodeId);
}
