/*
 * Builds the CAN payloads byte by byte, lowest byte first, after casting to unsigned. For example,
 * -2 goes out as FE FF FF FF, and node 5's set-point uses identifier 0x205. Each function returns
 * veltrona_writeCanData's result.
 */
#include "ctlmode/src/mode/setpointframe.h"

#include "veltrona/veltrona.h"

int sendSetpoint32(int deviceIndex, int nodeId, int32_t value) {
    const uint32_t v = uint32_t(value);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return veltrona_writeCanData(uint8_t(deviceIndex), 0x200u + uint32_t(nodeId), bytes, 4);
}

int sendSetpoint16(int deviceIndex, int nodeId, int16_t value) {
    const uint16_t v = uint16_t(value);
    const uint8_t bytes[2] = {uint8_t(v), uint8_t(v >> 8)};
    return veltrona_writeCanData(uint8_t(deviceIndex), 0x200u + uint32_t(nodeId), bytes, 2);
}

int sendSync(int deviceIndex) {
    const uint8_t zero = 0;
    return veltrona_writeCanData(uint8_t(deviceIndex), 0x80, &zero, 1);
}
